#pragma once
// The save and open panels of the main window and its alerts, as the log
// commands ask for them.
#include <QString>
#include <QStringList>
#include <set>
#include <vector>

#include "scan/LogCommands.h"

class QWidget;
class QFileDialog;
class QMessageBox;
class QAbstractFileIconProvider;

namespace tw {

class SettingsStore;

class FilePanels : public LogPanels {
 public:
  explicit FilePanels(QWidget* parent = nullptr, SettingsStore* settings = nullptr)
      : parent_(parent), settings_(settings) {}

  // The desktop's file dialog with one name filter per format, "Property list
  // log (*.plist)" first chosen; the chosen filter gives the format, and is
  // kept for the next save of this run. Both panels open in the folder of the
  // last save or open that succeeded, kept in the preferences, else in
  // `directory`; never in /proc, /sys or /dev, whose files may block a read.
  std::optional<SaveChoice> runSavePanel(const std::string& directory) override;
  std::optional<std::string> runOpenPanel(const std::string& directory) override;
  void runAlert(const std::string& title, const std::string& message, const std::string& button) override;
  bool confirmReplace(const std::string& path) override;
  void fileUsed(const std::string& path) override;

  // "wi-scan summary (*.txt)" and the others, in the panel's order.
  static QStringList nameFilters();
  // The preferences key of the folder last used.
  static constexpr char kFolderKey[] = "LastLogFolder";
  // In /proc, /sys or /dev, or below them, the links resolved.
  static bool isSystemFolder(const QString& folder);
  // What the Qt dialog names and draws its files with: from their names and
  // kinds, never from what they hold (reading /proc/kmsg blocks for good).
  static QAbstractFileIconProvider* iconsFromNames();

 private:
  QString startFolder(const std::string& directory) const;

  QWidget* parent_;
  SettingsStore* settings_;
  QString format_ = QString::fromLatin1(kFormatPlist);
  std::set<QString> chosenFolders_;  // the panels' choices whose save or open has not been told yet
};

// A modal informational alert with a single button; texts are never markup.
// detail, when given, is the informative text below the message.
void runPlainAlert(QWidget* parent, const QString& title, const QString& message, const QString& button,
                   const QString& detail = QString());

// A modal question; returns the index of the button pressed, or -1 when the
// box was closed otherwise. defaultButton (an index) is what Enter presses,
// `cancel` (an index) what Escape presses.
int runQuestion(QWidget* parent, const QString& title, const QString& message, const QStringList& buttons,
                int cancel, const QString& objectName = QStringLiteral("question"), int defaultButton = 0);

// Qt's own file dialog where no desktop dialog can be shown (the offscreen
// platform of the tests); the desktop's, native or portal, everywhere else.
bool useQtFileDialog();

}  // namespace tw
