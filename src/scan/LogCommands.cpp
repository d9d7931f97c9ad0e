#include "scan/LogCommands.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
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

const SaveFormat* saveFormat(const std::string& title) {
  for (const SaveFormat& f : kSaveFormats)
    if (title == f.title) return &f;
  return nullptr;
}

std::string withSuffix(const std::string& path, const std::string& suffix) {
  if (path.size() >= suffix.size() &&
      std::equal(suffix.begin(), suffix.end(), path.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                 [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                             std::tolower(static_cast<unsigned char>(b)); }))
    return path;
  return path + suffix;
}

void LogCommands::saveLogAction() {
  for (;;) {
    auto choice = panels_.runSavePanel(startDirectory_);
    if (!choice) return;
    const SaveFormat* format = saveFormat(choice->format);
    if (!format) return;
    const std::string path = withSuffix(choice->path, format->suffix);
    std::error_code ec;
    if (std::filesystem::exists(path, ec) && !panels_.confirmReplace(path)) continue;
    if (choice->format == kFormatWiScan) actions_.saveWiScanLog(path);
    else if (choice->format == kFormatPlist) actions_.saveXmlLog(path);
    return;
  }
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
