#pragma once
// The save and open panels of the main window and its alerts, as the log
// commands ask for them.
#include <QString>
#include <QStringList>

#include "scan/LogCommands.h"

class QWidget;
class QFileDialog;
class QMessageBox;

namespace tw {

class FilePanels : public LogPanels {
 public:
  explicit FilePanels(QWidget* parent = nullptr) : parent_(parent) {}

  // A file dialog with a "Format:" pop-up holding "wiscan" and "plist". The
  // choice is kept for the next save of this run; "plist" at first.
  std::optional<SaveChoice> runSavePanel(const std::string& directory) override;
  std::optional<std::string> runOpenPanel(const std::string& directory) override;
  void runAlert(const std::string& title, const std::string& message, const std::string& button) override;

  static QStringList formatTitles() {
    QStringList titles;
    for (const auto& f : logFormats()) titles << QString::fromLatin1(f.title);
    return titles;
  }
  const QString& selectedFormat() const { return format_; }

 private:
  QWidget* parent_;
  QString format_ = QString::fromLatin1(kFormatPlist);
};

// A modal informational alert with a single button; texts are never markup.
void runPlainAlert(QWidget* parent, const QString& title, const QString& message, const QString& button);

}  // namespace tw
