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
    errno = ENOTDIR;
    return fail(path);
  }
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
  if (::fstat(fd, &st) == 0 && (st.st_mode & 07777) != 0600) ::fchmod(fd, 0600);
  return fd;
}

bool makeOwnerOnly(const std::string& path, std::string* error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || (st.st_mode & 077) == 0) return true;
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

}  // namespace tw
