#pragma once
// The Save and Open commands of the main window, and the import alert, over
// panels the window supplies. Plain C++: tests drive it with a fake panel.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/NetworkLog.h"

namespace tw {

// Titles of the save panel's format pop-up, compared letter for letter.
inline constexpr char kFormatWiScan[] = "wiscan";
inline constexpr char kFormatPlist[] = "plist";
inline constexpr char kFormatWigle[] = "WiGLE CSV";
inline constexpr char kFormatKml[] = "KML";
inline constexpr char kFormatGpx[] = "GPX";

// Every file the log can be written as: the pop-up's title, the word
// --format takes, and the suffix Save appends (and --export recognises).
enum class LogFormat { Plist, WiScan, Wigle, Kml, Gpx };
struct LogFormatInfo {
  LogFormat format;
  const char* title;
  const char* name;
  const char* suffix;
  const char* filterName;  // the save panel's file filter, before its "(*.suffix)"
  // Writes a snapshot as this format (now: the time a summary is dated);
  // false with the reason when the file could not be written.
  bool (*write)(const LogSnapshot& entries, const std::string& path, double now, std::string* why);
};
const std::vector<LogFormatInfo>& logFormats();  // in pop-up order
const LogFormatInfo& logFormat(LogFormat format);
const LogFormatInfo* logFormatTitled(std::string_view title);
const LogFormatInfo* logFormatNamed(std::string_view name);
const LogFormatInfo* logFormatForPath(std::string_view path);  // by suffix, any case; null when none fits


// path with suffix appended, unless it ends in it already (in any case).
std::string withSuffix(const std::string& path, const std::string& suffix);

struct SaveChoice {
  std::string path;    // the chosen full path, as typed (no suffix added)
  std::string format;  // title of the selected format item
};

class LogPanels {
 public:
  virtual ~LogPanels() = default;
  // Modal save panel with the format pop-up, starting in directory with an
  // empty file name; nothing when the user cancels.
  virtual std::optional<SaveChoice> runSavePanel(const std::string& directory) = 0;
  // Modal open panel starting in directory; nothing when the user cancels.
  virtual std::optional<std::string> runOpenPanel(const std::string& directory) = 0;
  // Informational alert with one button; returns when it is pressed. Texts are plain.
  virtual void runAlert(const std::string& title, const std::string& message, const std::string& button) = 0;
  // The file the save is about to write exists: true to replace it.
  virtual bool confirmReplace(const std::string& /*path*/) { return true; }
  // A save to path, or an open of it, succeeded: the next panel may start in
  // its folder. Called only then: a folder that failed is never offered again.
  virtual void fileUsed(const std::string& /*path*/) {}
};

// The user's home folder: $HOME, else the password entry, else "/".
std::string homeDirectory();

// What the commands do with the file names they got.
struct LogFileActions {
  std::function<void(const std::string&)> saveXmlLog, saveWiScanLog, openXmlLog;
};

class LogCommands {
 public:
  // The files are written and read at once, on this log.
  LogCommands(NetworkLog& log, LogPanels& panels, std::function<void()> reloadLogTable,
              std::string startDirectory = homeDirectory());
  LogCommands(LogPanels& panels, LogFileActions actions, std::string startDirectory = homeDirectory());

  // Save: the chosen path with the format's suffix (".txt" for wiscan,
  // ".plist", ".csv", ".kml", ".gpx") unless it has it; an existing file is
  // replaced only when the user agrees, else the panel comes back.
  void saveLogAction();
  // The formats other tools read; without this, Save ignores those items.
  LogCommands& exportingWith(std::function<void(LogFormat, const std::string&)> exportAs) {
    exportAs_ = std::move(exportAs);
    return *this;
  }
  // Open: whatever file is chosen is merged into the log; what it is comes
  // from its content, and what cannot be read is alerted by the opener.
  void openLogAction();

  // The property-list log at a path, as Save and Open use it.
  void saveXmlLog(const std::string& path) { actions_.saveXmlLog(path); }
  void openXmlLog(const std::string& path) { actions_.openXmlLog(path); }

 private:
  LogPanels& panels_;
  LogFileActions actions_;
  std::function<void(LogFormat, const std::string&)> exportAs_;
  std::string startDirectory_;
};

}  // namespace tw
