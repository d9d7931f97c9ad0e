/*
 * Runs modal file dialogs and message boxes and turns each outcome into a plain value: a path, a
 * button index or nothing. The save and open panels share one remembered folder, read from the
 * settings before the dialog is built and written back only after a file was chosen; the save
 * panel also carries its format from one call to the next. Alerts and questions are put together
 * in a fixed order: texts first, then the plain-text pass over the labels, then the buttons and
 * the width, and exec last.
 */
#include "ui/FilePanels.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>

#include "core/Services.h"

namespace tw {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// With the suffix ".plist" and the name "Property list log" this gives "Property list log
// (*.plist)". runSavePanel finds the chosen format by comparing these strings, so list and
// selection must both be built here.
QString filterOf(const SaveFormat& f) {
  return QStringLiteral("%1 (*%2)").arg(QString::fromLatin1(f.filterName), QString::fromLatin1(f.suffix));
}

void chooseDialog(QFileDialog& dialog) {
  // Qt's dialog froze on typed names like /proc/: only where nothing else can show.
  dialog.setOption(QFileDialog::DontUseNativeDialog, useQtFileDialog());
}

// A message box wide enough for its title: window managers cut a title
// wider than the box.
void fitTitle(QMessageBox& box, const QString& title) {
  // The spacer needs the box's layout to be a grid; if the cast fails the box just keeps its own
  // width.
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!grid) return;
  QFont bold = box.font();
  bold.setBold(true);
  const int width = QFontMetrics(bold).horizontalAdvance(title) + 160;
  // An empty extra row across all columns forces the width: a bold title 200 pixels wide makes the
  // box's grid at least 360 wide.
  grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(), 0, 1,
                grid->columnCount());
}

// Call this after setInformativeText: Qt creates the informative label only then, and findChildren
// would miss it earlier.
void plainTexts(QMessageBox& box) {
  box.setTextFormat(Qt::PlainText);
  // setTextFormat covers the main text only; the informative label guesses otherwise.
  for (QLabel* l : box.findChildren<QLabel*>()) l->setTextFormat(Qt::PlainText);
}

}  // namespace

bool useQtFileDialog() { return QGuiApplication::platformName() == QLatin1String("offscreen"); }

QStringList FilePanels::nameFilters() {
  QStringList out;
  for (const SaveFormat& f : kSaveFormats) out << filterOf(f);
  return out;
}

QString FilePanels::startFolder(const std::string& directory) const {
  // Without settings, with a value that is not a string, or with a folder that has since gone, the
  // caller's directory is used.
  if (settings_) {
    if (auto v = settings_->objectForKey(kFolderKey); v && v->isString()) {
      const QString folder = QString::fromUtf8(v->asString().data(), static_cast<qsizetype>(v->asString().size()));
      if (QFileInfo(folder).isDir()) return folder;
    }
  }
  return q(directory);
}

void FilePanels::rememberFolder(const QString& file) {
  if (!settings_) return;
  // The folder is stored, not the file: /data/logs/a.plist leaves /data/logs.
  settings_->setObject(kFolderKey, Value::string(QFileInfo(file).absolutePath().toStdString()));
}

std::optional<SaveChoice> FilePanels::runSavePanel(const std::string& directory) {
  QFileDialog dialog(parent_, QObject::tr("Save Log"), startFolder(directory));
  dialog.setObjectName(QStringLiteral("savePanel"));
  chooseDialog(dialog);
  // The suffix is added afterwards and the replace question asked for the final name.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  const QStringList filters = nameFilters();
  dialog.setNameFilters(filters);
  if (const SaveFormat* f = saveFormat(format_.toStdString())) dialog.selectNameFilter(filterOf(*f));
  dialog.selectFile(QString());
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
  // nameFilters() keeps the order of kSaveFormats, so an index in one is valid in the other: the
  // third filter gives i = 2 and kSaveFormats[2]. A filter not in the list gives -1 and leaves
  // format_ as it was.
  const qsizetype i = filters.indexOf(dialog.selectedNameFilter());
  if (i >= 0) format_ = QString::fromLatin1(kSaveFormats[i].title);
  rememberFolder(chosen.front());
  return SaveChoice{chosen.front().toStdString(), format_.toStdString()};
}

std::optional<std::string> FilePanels::runOpenPanel(const std::string& directory) {
  QFileDialog dialog(parent_, QObject::tr("Open Log"), startFolder(directory));
  dialog.setObjectName(QStringLiteral("openPanel"));
  chooseDialog(dialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  // The dereference relies on kFormatPlist being among the known formats.
  dialog.setNameFilters({filterOf(*saveFormat(kFormatPlist)), QObject::tr("All files (*)")});
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
  rememberFolder(chosen.front());
  return chosen.front().toStdString();
}

void FilePanels::runAlert(const std::string& title, const std::string& message, const std::string& button) {
  runPlainAlert(parent_, q(title), q(message), q(button));
}

bool FilePanels::confirmReplace(const std::string& path) {
  const QFileInfo f(q(path));
  // Only index 0, Replace, counts as consent; Cancel (1) and a box closed otherwise (-1) both give
  // false. Both texts go into one arg() call, so a "%2" inside a file name is not taken for a
  // placeholder.
  return runQuestion(parent_, QObject::tr("Replace file?"),
                     QObject::tr("“%1” already exists in %2. Do you want to replace it?").arg(f.fileName(), f.absolutePath()),
                     {QObject::tr("Replace"), QObject::tr("Cancel")}, 1, QStringLiteral("replaceQuestion")) == 0;
}

void runPlainAlert(QWidget* parent, const QString& title, const QString& message, const QString& button,
                   const QString& detail) {
  QMessageBox box(parent);
  box.setObjectName(QStringLiteral("alert"));
  box.setIcon(QMessageBox::Information);
  box.setWindowTitle(title);
  // The title goes in the box too: some window managers show no title bar for dialogs.
  box.setText(title);
  box.setInformativeText(detail.isEmpty() ? message : message + QStringLiteral("\n\n") + detail);
  plainTexts(box);
  QPushButton* ok = box.addButton(button.isEmpty() ? QStringLiteral("OK") : button, QMessageBox::AcceptRole);
  box.setDefaultButton(ok);
  // The single button serves both Enter and Escape, so either key ends the alert.
  box.setEscapeButton(ok);
  fitTitle(box, title);
  box.exec();
}

int runQuestion(QWidget* parent, const QString& title, const QString& message, const QStringList& buttons, int cancel,
                const QString& objectName) {
  QMessageBox box(parent);
  box.setObjectName(objectName);
  box.setIcon(QMessageBox::Question);
  box.setWindowTitle(title);
  box.setText(title);
  box.setInformativeText(message);
  plainTexts(box);
  QList<QPushButton*> made;
  // The desktop's style may order buttons by role, so `made` keeps the caller's order for the
  // result. Three buttons with cancel = 2 become accept, destructive, reject; index 0 is accept
  // even if it is also `cancel`.
  for (int i = 0; i < buttons.size(); ++i)
    made << box.addButton(buttons[i], i == 0        ? QMessageBox::AcceptRole
                                      : i == cancel ? QMessageBox::RejectRole
                                                    : QMessageBox::DestructiveRole);
  if (!made.isEmpty()) box.setDefaultButton(made.front());
  if (cancel >= 0 && cancel < made.size()) box.setEscapeButton(made[cancel]);
  fitTitle(box, title);
  box.exec();
  // clickedButton() is null when no button ended the box; null is not in `made`, so indexOf gives
  // -1. Escape counts as a press of the escape button and returns its index.
  return static_cast<int>(made.indexOf(qobject_cast<QPushButton*>(box.clickedButton())));
}

}  // namespace tw
