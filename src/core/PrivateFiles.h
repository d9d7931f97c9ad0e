#pragma once
// What the program keeps about a user is theirs alone: the folders it makes
// are 0700 and the files it keeps for itself 0600, whatever the umask. Secrets
// it is handed are refused when others may read them, as ssh does.
#include <sys/types.h>

#include <string>

namespace tw {

// Makes path and any missing parent 0700. A folder that exists keeps its
// mode: the user may have chosen it. False with the reason in *error.
bool makePrivateFolder(const std::string& path, std::string* error = nullptr);

// open(2) of one of the program's own files (O_CREAT and O_CLOEXEC added),
// made 0600 whether it is new or left more open by an earlier version. The
// descriptor, or -1 with the reason in *error.
int openPrivateFile(const std::string& path, int flags, std::string* error = nullptr);

// One of the program's own files, if it exists, loses what group and others
// may do with it. False only when it exists and cannot be changed.
bool makeOwnerOnly(const std::string& path, std::string* error = nullptr);

// A password, key or token file of ours that group or others may use is
// refused, with the chmod that mends it in *error; so is one that cannot be
// read. A file of another owner (root's key in a group-readable folder)
// is left to that owner.
bool checkSecretFile(const std::string& path, std::string* error = nullptr);

// What kind of file a mode is, for messages: "a FIFO", "a folder"...
std::string fileKind(mode_t mode);

// openat(2) of one of the program's own files below dirFd: never through a
// symbolic link, only ever a regular file, checked before anything is read or
// written (opening a FIFO must not wait for a writer), and made 0600. The
// descriptor, or -1 with the reason in *why and errno in *err.
int openPrivateFileAt(int dirFd, const std::string& name, int flags, std::string* why, int* err = nullptr);

}  // namespace tw
