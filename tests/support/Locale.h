#pragma once
// A locale whose numbers differ from C's (decimal comma, dot grouping), for
// tests that our files ignore the process locale. Machines often have none
// installed: then one is compiled with localedef into a folder of the
// test's own, which LOCPATH points at (glibc reads it at every setlocale).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "support/TempDir.h"

extern char** environ;

namespace tw::test {

// Sets LC_ALL to such a locale and returns its name; nullptr when none can be had.
inline const char* setCommaLocale() {
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
    if (std::setlocale(LC_ALL, name)) return name;
  static TempDir dir;
  static const bool built = [] {
    const std::string out = dir.file("de_DE.UTF-8");
    const char* argv[] = {"localedef", "-i", "de_DE", "-f", "UTF-8", out.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "localedef", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return false;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) > 1) return false;
    return ::setenv("LOCPATH", dir.path().c_str(), 1) == 0;
  }();
  if (built && std::setlocale(LC_ALL, "de_DE.UTF-8")) return "de_DE.UTF-8";
  return nullptr;
}

}  // namespace tw::test
