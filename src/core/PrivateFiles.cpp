/*
 * Creates folders and opens files for their owner alone, and judges the mode of files that hold
 * secrets. A mode given at creation is cut by the umask and ignored for a file that already
 * exists, so the open functions look at the mode afterwards and correct it. Once open, a file is
 * checked and changed through its descriptor, so the file judged is the file used even if its name
 * is given to another meanwhile.
 */
#include "core/PrivateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace tw {

namespace fs = std::filesystem;

bool makePrivateFolder(const std::string& path, std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error) *error = "cannot make " + what + ": " + std::strerror(errno);
    return false;
  };
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) == 0) {
    if (path.empty() || S_ISDIR(st.st_mode)) return true;
    // stat succeeded, so errno must be set by hand for fail to word.
    errno = ENOTDIR;
    return fail(path);
  }
  // Missing parents are made first, by recursion, and so get 0700 too. The comparison ends it at
  // "/", whose parent is itself. For "a/b/" the parent is "a/b", which the recursion makes; mkdir
  // then reports EEXIST, which counts as success.
  const fs::path parent = fs::path(path).parent_path();
  if (!parent.empty() && parent != fs::path(path) && !makePrivateFolder(parent.string(), error)) return false;
  if (::mkdir(path.c_str(), 0700) != 0) {
    if (errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;  // made beside us
    return fail(path);
  }
  ::chmod(path.c_str(), 0700);  // a umask that takes away the owner's bits too
  return true;
}

int openPrivateFile(const std::string& path, int flags, std::string* error) {
  int fd = ::open(path.c_str(), flags | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
    return -1;
  }
  struct stat st {};
  // The 0600 given to open counts only for a file it creates; one that was there keeps its mode
  // until this.
  if (::fstat(fd, &st) == 0 && (st.st_mode & 07777) != 0600) ::fchmod(fd, 0600);
  return fd;
}

bool makeOwnerOnly(const std::string& path, std::string* error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || (st.st_mode & 077) == 0) return true;
  // Only the bits of group and others go: 0644 becomes 0600, 0750 becomes 0700.
  if (::chmod(path.c_str(), st.st_mode & 07700) == 0) return true;
  if (error) *error = "cannot make " + path + " private: " + std::strerror(errno);
  return false;
}

bool checkSecretFile(const std::string& path, std::string* error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || ::access(path.c_str(), R_OK) != 0) {
    if (error) *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) == 0) return true;
  if (error) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    *error = std::string("permissions ") + mode + " for '" + path +
             "' are too open, others may read it; run chmod 600 '" + path + "'";
  }
  return false;
}

std::string fileKind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "a regular file";
}

// Unlike openPrivateFile this adds no O_CREAT: a caller that wants the file made passes it in
// flags. why is written without a null test; err may be null.
int openPrivateFileAt(int dirFd, const std::string& name, int flags, std::string* why, int* err) {
  // O_NOFOLLOW refuses a link only as the last part of name.
  int fd = ::openat(dirFd, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (err) *err = fd < 0 ? errno : 0;
  if (fd < 0) {
    // Saved because fstatat may overwrite errno. That call does not follow links, so the message
    // speaks of the link and not of its target.
    const int e = errno;
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
      *why = "is " + fileKind(st.st_mode) + ", not a regular file";
    else
      *why = std::strerror(e);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = "is " + fileKind(st.st_mode) + ", not a regular file";
    ::close(fd);
    return -1;
  }
  if ((st.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0) {
    *why = std::string("cannot make it private: ") + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace tw
