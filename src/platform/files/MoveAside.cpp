#include "platform/files/MoveAside.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/PrivateFiles.h"

namespace tw {
namespace {

// lstat sees a dangling link too, and an error other than ENOENT counts as taken, so a doubtful
// name is not used.
bool taken(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 || errno != ENOENT;
}

}  // namespace

std::optional<std::string> moveAside(const std::string& path, std::string* error) {
  std::string aside = path + ".bad";
  for (int n = 1; taken(aside) && n < 1000; ++n) aside = path + ".bad." + std::to_string(n);
  if (taken(aside)) {
    if (error) *error = "no free name";
    return std::nullopt;
  }
  if (std::rename(path.c_str(), aside.c_str()) != 0) {
    if (error) *error = std::strerror(errno);
    return std::nullopt;
  }
  makeOwnerOnly(aside);  // a log or preferences set aside stay the user's alone
  return aside;
}

}  // namespace tw
