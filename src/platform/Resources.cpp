/*
 * Finds the resource folder: a non-empty environment value first, then the first existing folder
 * near the executable, then a fallback that is returned without a check that it exists.
 */
#include "platform/Resources.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tw {
namespace {

bool isDir(const std::string& p) {
  std::error_code ec;
  return std::filesystem::is_directory(p, ec);
}

std::string exeDir() {
  char buf[4096];
  // readlink adds no terminating zero, so the text is built from the returned length.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string p(buf, static_cast<size_t>(n));
  auto slash = p.find_last_of('/');
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

}  // namespace

std::string resourceDir() {
  if (const char* env = std::getenv("TARNWICK_RESOURCES"); env && *env) return env;
  std::string dir = exeDir();
  for (const char* rel : {"/../share/tarnwick", "/../../share/tarnwick", "/../../../share/tarnwick"}) {
    // For a binary in /opt/t/bin the first candidate comes to /opt/t/share/tarnwick.
    std::string cand = dir + rel;
    if (isDir(cand)) return cand;
  }
#ifdef TARNWICK_INSTALL_DATADIR
  return TARNWICK_INSTALL_DATADIR "/tarnwick";
#else
  return dir + "/../share/tarnwick";
#endif
}

}  // namespace tw
