#include "ui/FilePanels.h"

#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <QSpacerItem>

#include "core/Services.h"

namespace tw {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

QString filterOf(const LogFormatInfo& f) {
  return QStringLiteral("%1 (*%2)").arg(QString::fromLatin1(f.filterName), QString::fromLatin1(f.suffix));
}

// Qt's own provider asks the MIME database for each file's type, and the
// database reads a file whose name says nothing: that read, of /proc/kmsg,
// blocked the GUI thread (Qt fetches the typed path's nodes there). Names
// and the file's kind only. Qt's workers call it too: it keeps no state.
class IconsFromNames : public QFileIconProvider {
 public:
  IconsFromNames() { setOptions(DontUseCustomDirectoryIcons); }
  QIcon icon(IconType type) const override { return QFileIconProvider::icon(type); }
  QIcon icon(const QFileInfo& info) const override {
    if (info.isDir()) return QFileIconProvider::icon(info.isRoot() ? Drive : Folder);
    if (const QMimeType t = byName(info); t.isValid()) return QIcon::fromTheme(t.iconName(), icon(File));
    return icon(File);
  }
  QString type(const QFileInfo& info) const override {
    if (!info.isFile()) return QFileIconProvider::type(info);  // folders, links, devices: no read
    const QMimeType t = byName(info);
    if (!t.isValid()) return QObject::tr("File");
    return t.comment().isEmpty() ? t.name() : t.comment();
  }

 private:
  static QMimeType byName(const QFileInfo& info) {
    const QList<QMimeType> found = QMimeDatabase().mimeTypesForFileName(info.fileName());
    return found.isEmpty() ? QMimeType() : found.front();
  }
};

void chooseDialog(QFileDialog& dialog) {
  // The desktop's dialog, native or the portal's, lists files in its own
  // threads or process; Qt's lists them with the provider above.
  dialog.setOption(QFileDialog::DontUseNativeDialog, useQtFileDialog());
  dialog.setIconProvider(FilePanels::iconsFromNames());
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
  for (const LogFormatInfo& f : logFormats()) out << filterOf(f);
  return out;
}

QAbstractFileIconProvider* FilePanels::iconsFromNames() {
  // Never freed: the dialogs' workers may still hold it as the program ends.
  static auto* icons = new IconsFromNames;
  return icons;
}

bool FilePanels::isSystemFolder(const QString& folder) {
  const QFileInfo info(folder);
  QString path = info.canonicalFilePath();
  if (path.isEmpty()) path = QDir::cleanPath(info.absoluteFilePath());
  for (const char* top : {"/proc", "/sys", "/dev"}) {
    const QLatin1String t(top);
    if (path == t || path.startsWith(t + QLatin1Char('/'))) return true;
  }
  return false;
}

QString FilePanels::startFolder(const std::string& directory) const {
  if (settings_) {
    if (auto v = settings_->objectForKey(kFolderKey); v && v->isString()) {
      const QString folder = QString::fromUtf8(v->asString().data(), static_cast<qsizetype>(v->asString().size()));
      if (QFileInfo(folder).isDir() && !isSystemFolder(folder)) return folder;
    }
  }
  if (!isSystemFolder(q(directory))) return q(directory);
  const QString home = q(homeDirectory());
  return isSystemFolder(home) ? QDir::rootPath() : home;
}

void FilePanels::fileUsed(const std::string& path) {
  if (!settings_) return;
  const QString folder = QFileInfo(q(path)).absolutePath();
  // Only a folder a panel was pointed at: a file named on the command line is no choice of a folder.
  if (chosenFolders_.erase(folder) == 0 || isSystemFolder(folder)) return;
  settings_->setObject(kFolderKey, Value::string(folder.toStdString()));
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
  if (const LogFormatInfo* f = logFormatTitled(format_.toStdString())) dialog.selectNameFilter(filterOf(*f));
  dialog.selectFile(QString());
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
  const qsizetype i = filters.indexOf(dialog.selectedNameFilter());
  if (i >= 0) format_ = QString::fromLatin1(logFormats()[static_cast<size_t>(i)].title);
  chosenFolders_.insert(QFileInfo(chosen.front()).absolutePath());
  return SaveChoice{chosen.front().toStdString(), format_.toStdString()};
}

std::optional<std::string> FilePanels::runOpenPanel(const std::string& directory) {
  QFileDialog dialog(parent_, QObject::tr("Open Log"), startFolder(directory));
  dialog.setObjectName(QStringLiteral("openPanel"));
  chooseDialog(dialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  // Open reads by content; the filters only narrow what the panel lists.
  dialog.setNameFilters({QObject::tr("Logs and surveys (*.plist *.csv *.txt)"),
                         filterOf(*logFormatTitled(kFormatPlist)), filterOf(*logFormatTitled(kFormatWigle)),
                         filterOf(*logFormatTitled(kFormatWiScan)), QObject::tr("All files (*)")});
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
  chosenFolders_.insert(QFileInfo(chosen.front()).absolutePath());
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
                const QString& objectName, int defaultButton) {
  QMessageBox box(parent);
  box.setObjectName(objectName);
  box.setIcon(QMessageBox::Question);
  box.setWindowTitle(title);
  box.setText(title);
  box.setInformativeText(message);
  plainTexts(box);
  QList<QPushButton*> made;
  for (int i = 0; i < buttons.size(); ++i)
    made << box.addButton(buttons[i], i == 0        ? QMessageBox::AcceptRole
                                      : i == cancel ? QMessageBox::RejectRole
                                                    : QMessageBox::DestructiveRole);
  if (defaultButton >= 0 && defaultButton < made.size()) box.setDefaultButton(made[defaultButton]);
  if (cancel >= 0 && cancel < made.size()) box.setEscapeButton(made[cancel]);
  fitTitle(box, title);
  box.exec();
  return static_cast<int>(made.indexOf(qobject_cast<QPushButton*>(box.clickedButton())));
}

}  // namespace tw
