#include "ui/FilePanels.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace tw {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

std::optional<SaveChoice> FilePanels::runSavePanel(const std::string& directory) {
  QFileDialog dialog(parent_, QObject::tr("Save Log"), q(directory));
  dialog.setObjectName(QStringLiteral("savePanel"));
  // The accessory pop-up needs the dialog's own widgets, so never the native one.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  // The format's suffix is appended afterwards, so the name typed here is not the file written.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.selectFile(QString());

  auto* formatMenu = new QComboBox(&dialog);
  formatMenu->setObjectName(QStringLiteral("formatMenu"));
  formatMenu->addItems(formatTitles());
  formatMenu->setCurrentText(format_);
  auto* label = new QLabel(QObject::tr("Format:"), &dialog);
  label->setTextFormat(Qt::PlainText);
  if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
    int row = grid->rowCount();
    grid->addWidget(label, row, 0);
    grid->addWidget(formatMenu, row, 1, 1, grid->columnCount() - 1);
  }
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
  format_ = formatMenu->currentText();
  return SaveChoice{chosen.front().toStdString(), format_.toStdString()};
}

std::optional<std::string> FilePanels::runOpenPanel(const std::string& directory) {
  QFileDialog dialog(parent_, QObject::tr("Open Log"), q(directory));
  dialog.setObjectName(QStringLiteral("openPanel"));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
  return chosen.front().toStdString();
}

void FilePanels::runAlert(const std::string& title, const std::string& message, const std::string& button) {
  runPlainAlert(parent_, q(title), q(message), q(button));
}

void runPlainAlert(QWidget* parent, const QString& title, const QString& message, const QString& button) {
  QMessageBox box(parent);
  box.setObjectName(QStringLiteral("alert"));
  box.setIcon(QMessageBox::Information);
  box.setWindowTitle(title);
  box.setTextFormat(Qt::PlainText);
  // The title goes in the box too: some window managers show no title bar for dialogs.
  box.setText(title);
  box.setInformativeText(message);
  // setTextFormat covers the main text only; the informative label guesses otherwise.
  for (QLabel* l : box.findChildren<QLabel*>()) l->setTextFormat(Qt::PlainText);
  QPushButton* ok = box.addButton(button.isEmpty() ? QStringLiteral("OK") : button, QMessageBox::AcceptRole);
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  box.exec();
}

}  // namespace tw
