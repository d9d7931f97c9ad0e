#include "scan/LogCommands.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "formats/WiScanLog.h"
#include "formats/XmlLog.h"

namespace tw {

std::string homeDirectory() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir && *found->pw_dir)
    return found->pw_dir;
  return "/";
}

LogCommands::LogCommands(NetworkLog& log, LogPanels& panels, std::function<void()> reloadLogTable,
                         std::string startDirectory)
    : LogCommands(panels,
                  {[&log](const std::string& path) { tw::saveXmlLog(log, path); },
                   [&log](const std::string& path) { tw::saveWiScanLog(log, path); },
                   [&log, reload = std::move(reloadLogTable)](const std::string& path) {
                     tw::openXmlLog(log, path);
                     if (reload) reload();
                   }},
                  std::move(startDirectory)) {}

LogCommands::LogCommands(LogPanels& panels, LogFileActions actions, std::string startDirectory)
    : panels_(panels), actions_(std::move(actions)), startDirectory_(std::move(startDirectory)) {}

void LogCommands::saveLogAction() {
  auto choice = panels_.runSavePanel(startDirectory_);
  if (!choice) return;
  if (choice->format == kFormatWiScan) actions_.saveWiScanLog(choice->path + ".txt");
  else if (choice->format == kFormatPlist) actions_.saveXmlLog(choice->path + ".plist");
}

void LogCommands::openLogAction() {
  auto path = panels_.runOpenPanel(startDirectory_);
  if (!path) return;
  constexpr std::string_view suffix = ".plist";
  if (path->size() >= suffix.size() && path->compare(path->size() - suffix.size(), suffix.size(), suffix) == 0)
    openXmlLog(*path);
  else
    openWiScanLog(*path);
}

void LogCommands::openWiScanLog(const std::string&) {
  panels_.runAlert("Error opening log",
                   "Sorry, importing wi-scan format is not implemented yet. If you were trying to open a log file "
                   "from Tarnwick 0.6b, that file format is no longer supported.",
                   "OK");
}

}  // namespace tw
