#pragma once
// The details drawer: a panel docked at the main window's trailing edge,
// showing one network. Its content has a fixed size; the space below it is
// the trailing offset, set on every resize of the window.
#include <QDockWidget>
#include <QSize>
#include <string>
#include <utility>
#include <vector>

class QFormLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QSpacerItem;
class QVBoxLayout;

namespace tw {

class DetailsDrawer : public QDockWidget {
  Q_OBJECT
 public:
  explicit DetailsDrawer(QWidget* parent = nullptr);

  void setMinContentSize(QSize s);
  void setMaxContentSize(QSize s);
  QSize minContentSize() const;
  QSize maxContentSize() const;
  QWidget* contentView() const { return content_; }

  void setTrailingOffset(int offset);
  int trailingOffset() const { return trailingOffset_; }
  QWidget* parentWindow() const { return parentWidget() ? parentWidget()->window() : nullptr; }

  bool isOpen() const { return !isHidden(); }
  void open() { show(); }
  void close() { hide(); }
  // Opens the drawer when it is closed, closes it when it is open.
  void toggle();

  // The record's other values, (title, text) each, below the fixed fields.
  void setFields(const std::vector<std::pair<std::string, std::string>>& fields);
  // The value shown under a title among those fields, empty when absent.
  QString fieldText(const QString& title) const;

  QLabel* detailName;
  QLabel* detailMAC;
  QLabel* detailVendor;
  QLabel* detailType;
  QLabel* detailLat;
  QLabel* detailLon;
  QLineEdit* detailComments;
  QLabel* detailGPSText;
  QLabel* detailWireless;  // several lines

 private:
  void keepContentWidth();

  QScrollArea* scroll_;
  QWidget* content_;
  QVBoxLayout* outer_;
  QSpacerItem* trailing_;
  QFormLayout* fields_;
  int trailingOffset_ = 0;
};

}  // namespace tw
