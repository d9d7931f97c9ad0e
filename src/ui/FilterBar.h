#pragma once
// The filter bar above the tables: a text field and quick toggles for
// security and band. None of a group's toggles on: that group lets all through.
#include <QWidget>

#include "ui/NetworkFilterProxy.h"

class QHBoxLayout;
class QLineEdit;
class QToolButton;

namespace tw {

class FilterBar : public QWidget {
  Q_OBJECT
 public:
  explicit FilterBar(QWidget* parent = nullptr);

  FilterState state() const;
  // The toggles only: the text is not kept from one run to the next.
  void setToggles(unsigned security, unsigned bands);
  QLineEdit* field() const { return field_; }
  QToolButton* toggle(const QString& label) const;
  // Shows the bar and puts the cursor in its field.
  void open();
  void close();

 signals:
  void changed(const FilterState& state);
  void togglesChanged(unsigned security, unsigned bands);
  // The bar was opened or closed by the user (a closed bar filters nothing).
  void shownChanged(bool shown);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  struct Toggle {
    QToolButton* button;
    unsigned bit;
    bool band;
  };
  void emitChanged(bool toggles);
  QLineEdit* field_;
  QWidget* toggleBox_;
  QHBoxLayout* first_;
  QHBoxLayout* second_;
  std::vector<Toggle> toggles_;
};

}  // namespace tw
