// Saves generation after generation until it is killed:
//   hardening_saver log FILE FIRST     saveXmlLog of each log generation to FILE
//   hardening_saver prefs FILE FIRST   one PreferencesStore::setObject per generation
// Before each save it writes "saving G\n" to stdout and after it "saved G\n",
// unbuffered, so whoever kills it knows which two generations the file may hold.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Generations.h"
#include "core/Log.h"
#include "platform/files/LogFile.h"
#include "platform/prefstore/PreferencesStore.h"

namespace {

void say(const char* what, int gen) {
  char line[64];
  int n = std::snprintf(line, sizeof line, "%s %d\n", what, gen);
  if (::write(STDOUT_FILENO, line, static_cast<size_t>(n)) != n) std::_Exit(3);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s log|prefs FILE FIRST\n", argv[0]);
    return 2;
  }
  std::string mode = argv[1], path = argv[2];
  int gen = std::atoi(argv[3]);
  // A failed save is logged: any line ends the run as a failure.
  static bool logged = false;
  tw::setLogSink([](std::string_view line) {
    logged = true;
    std::fwrite(line.data(), 1, line.size(), stderr);
  });
  if (mode == "log") {
    for (;; ++gen) {
      auto entries = tw::hardening::logGeneration(gen);
      say("saving", gen);
      if (!tw::saveXmlLog(entries, path)) return 1;
      say("saved", gen);
    }
  }
  if (mode == "prefs") {
    tw::PreferencesStore store(path);
    for (;; ++gen) {
      // Each step is one setObject, so the file holds one state or the next.
      tw::Dict d;
      d.emplace_back(tw::hardening::kGenerationKey, tw::Value::integer(gen));
      d.emplace_back("items", tw::hardening::prefsPayload(gen));
      say("saving", gen);
      store.setObject(tw::hardening::kPayloadKey, tw::Value::dict(std::move(d)));
      if (logged) return 1;
      say("saved", gen);
    }
  }
  return 2;
}
