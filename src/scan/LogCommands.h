#pragma once
// The Save and Open commands of the main window, and the import alert, over
// panels the window supplies. Plain C++: tests drive it with a fake panel.
#include <functional>
#include <optional>
#include <string>

#include "core/NetworkLog.h"

namespace tw {

// Titles of the save panel's format pop-up, compared letter for letter.
inline constexpr char kFormatWiScan[] = "wiscan";
inline constexpr char kFormatPlist[] = "plist";

// The formats Save offers, in the panel's order: the title the commands
// know it by, the name of its file filter, and its file-name suffix.
struct SaveFormat {
  const char* title;
  const char* filterName;
  const char* suffix;
};
inline constexpr SaveFormat kSaveFormats[] = {
    {kFormatWiScan, "wi-scan summary", ".txt"},
    {kFormatPlist, "Property list log", ".plist"},
};
const SaveFormat* saveFormat(const std::string& title);  // null when unknown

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

  // Save: the chosen path with the format's suffix, ".txt" (wiscan) or
  // ".plist" (plist), unless it has it; an existing file is replaced only
  // when the user agrees, else the panel comes back.
  void saveLogAction();
  // Open: a chosen name ending in ".plist" is merged into the log; any other
  // name gets the import alert.
  void openLogAction();
  // The alert saying wi-scan files and old logs cannot be imported; path is not read.
  void openWiScanLog(const std::string& path);

  // The property-list log at a path, as Save and Open use it.
  void saveXmlLog(const std::string& path) { actions_.saveXmlLog(path); }
  void openXmlLog(const std::string& path) { actions_.openXmlLog(path); }

 private:
  LogPanels& panels_;
  LogFileActions actions_;
  std::string startDirectory_;
};

}  // namespace tw
