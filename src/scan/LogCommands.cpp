/*
 * Carries out the save and open commands: the panels supply a path, and the actions given at
 * construction do the reading or writing. One table of formats ties each title, short name and
 * suffix to its writer, and the lookups search it by one of these. Saving finds its format by the
 * title the panel returns, completes the path with that format's suffix, then picks the action.
 */
#include "scan/LogCommands.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/files/ExportFiles.h"
#include "platform/files/ImportFile.h"
#include "platform/files/LogFile.h"

namespace tw {

// An unset or empty HOME falls through to the user's password entry, and then to "/", so the
// result is never empty.
std::string homeDirectory() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  // getpwuid_r also returns 0 when the user has no entry, leaving found null, so both are tested.
  // The directory text lies in buf and is copied into the result before buf goes.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir && *found->pw_dir)
    return found->pw_dir;
  return "/";
}

// The actions hold log and panels by reference, so both must outlive this object.
LogCommands::LogCommands(NetworkLog& log, LogPanels& panels, std::function<void()> reloadLogTable,
                         std::string startDirectory)
    : LogCommands(panels,
                  {[&log](const std::string& path) { tw::saveXmlLog(log, path); },
                   [&log](const std::string& path) { tw::saveWiScanLog(log, path); },
                   [&log, &panels, reload = std::move(reloadLogTable)](const std::string& path) {
                     std::string why;
                     if (auto got = readAnyLog(path, &why)) {
                       // Merging comes before the report, so what could be read is already in the
                       // log when the alert appears.
                       for (RecordPtr& r : got->records) mergeLoaded(log, std::move(r));
                       if (std::string report = importReport(path, *got); !report.empty())
                         panels.runAlert("Log opened in part", "Not everything in the file was taken. " + report,
                                         "OK");
                     } else {
                       panels.runAlert("Error opening log", "Nothing was taken from " + path + ": " + why + ".", "OK");
                     }
                     if (reload) reload();
                   }},
                  std::move(startDirectory)) {}

LogCommands::LogCommands(LogPanels& panels, LogFileActions actions, std::string startDirectory)
    : panels_(panels), actions_(std::move(actions)), startDirectory_(std::move(startDirectory)) {}

const std::vector<LogFormatInfo>& logFormats() {
  using Snap = const LogSnapshot&;
  using Path = const std::string&;
  // Static, because the lookups hand out pointers and references into it that must stay valid. The
  // first entry is also logFormat's fallback.
  static const std::vector<LogFormatInfo> formats = {
      {LogFormat::WiScan, kFormatWiScan, "wiscan", ".txt", "wi-scan summary",
       [](Snap s, Path p, double now, std::string* why) { return saveWiScanLog(s, p, now, why); }},
      {LogFormat::Plist, kFormatPlist, "plist", ".plist", "Property list log",
       [](Snap s, Path p, double, std::string* why) { return saveXmlLog(s, p, why); }},
      {LogFormat::Wigle, kFormatWigle, "wigle", ".csv", "WiGLE CSV",
       [](Snap s, Path p, double, std::string* why) { return saveWigleCsv(s, p, why); }},
      {LogFormat::Kml, kFormatKml, "kml", ".kml", "KML map",
       [](Snap s, Path p, double, std::string* why) { return saveKml(s, p, why); }},
      {LogFormat::Gpx, kFormatGpx, "gpx", ".gpx", "GPX waypoints",
       [](Snap s, Path p, double, std::string* why) { return saveGpx(s, p, why); }}};
  return formats;
}

const LogFormatInfo& logFormat(LogFormat format) {
  for (const auto& f : logFormats())
    if (f.format == format) return f;
  return logFormats().front();  // every format is listed
}

const LogFormatInfo* logFormatTitled(std::string_view title) {
  for (const auto& f : logFormats())
    if (title == f.title) return &f;
  return nullptr;
}

// The length test comes first, as stepping back from the end would otherwise pass the beginning.
// With ".plist", "walk.PLIST" stays and "walk.csv" becomes "walk.csv.plist".
std::string withSuffix(const std::string& path, const std::string& suffix) {
  if (path.size() >= suffix.size() &&
      std::equal(suffix.begin(), suffix.end(), path.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                 [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                             std::tolower(static_cast<unsigned char>(b)); }))
    return path;
  return path + suffix;
}

const LogFormatInfo* logFormatNamed(std::string_view name) {
  for (const auto& f : logFormats())
    if (name == f.name) return &f;
  return nullptr;
}

const LogFormatInfo* logFormatForPath(std::string_view path) {
  std::string lower(path);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const auto& f : logFormats()) {
    std::string_view suffix = f.suffix;
    // Strictly longer: "walk.KML" finds the KML entry, while a bare ".kml" finds none.
    if (lower.size() > suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0)
      return &f;
  }
  return nullptr;
}

// Declining to replace a file shows the panel again; cancelling the panel ends the command with
// nothing written.
void LogCommands::saveLogAction() {
  for (;;) {
    auto choice = panels_.runSavePanel(startDirectory_);
    if (!choice) return;
    const LogFormatInfo* f = logFormatTitled(choice->format);
    if (!f) return;
    // Completed before the existence check, so that the question is about the file really written:
    // "walk" saved as a property list asks about "walk.plist".
    const std::string path = withSuffix(choice->path, f->suffix);
    std::error_code ec;
    if (std::filesystem::exists(path, ec) && !panels_.confirmReplace(path)) continue;
    if (f->format == LogFormat::WiScan) actions_.saveWiScanLog(path);
    else if (f->format == LogFormat::Plist) actions_.saveXmlLog(path);
    else if (exportAs_) exportAs_(f->format, path);
    return;
  }
}

// The chosen path is passed on as it is, with no look at its suffix.
void LogCommands::openLogAction() {
  auto path = panels_.runOpenPanel(startDirectory_);
  if (!path) return;
  openXmlLog(*path);
}

}  // namespace tw
