#pragma once
// A customizable toolbar over QToolBar: a delegate gives the action for
// each string identifier (a command's own action, which the menus share, or
// an item made for the toolbar), the user can rearrange them in a palette,
// and the arrangement is kept in the settings store under the toolbar's
// identifier.
#include <QDialog>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QToolBar>
#include <QWidgetAction>

class QListWidget;
class QPushButton;

namespace tw {

class SettingsStore;
class Toolbar;

// The two items every toolbar knows by itself.
inline constexpr char FlexibleSpaceToolbarItemIdentifier[] = "FlexibleSpace ToolbarItem";
inline constexpr char CustomizeToolbarItemIdentifier[] = "Customize ToolbarItem";

// Key of the identifier list inside the saved arrangement.
inline constexpr char ToolbarItemIdentifiersKey[] = "TB Item Identifiers";

// A toolbar item that is no command: a view of its own shown at a fixed
// size, with a label for the palette.
class ToolbarItem : public QWidgetAction {
  Q_OBJECT
 public:
  ToolbarItem(const QString& itemIdentifier, QObject* parent);
  ~ToolbarItem() override;

  const QString& itemIdentifier() const { return identifier_; }
  void setLabel(const QString& label) { setText(label); }
  QString label() const { return text(); }
  void setPaletteLabel(const QString& label) { paletteLabel_ = label; }
  const QString& paletteLabel() const { return paletteLabel_; }

  // The view is lent, not owned: it goes back to its former parent when the
  // item leaves the toolbar, so the same view can serve the next item.
  void setView(QWidget* view);
  QWidget* view() const { return view_; }
  void setMinSize(QSize s) { minSize_ = s; }
  void setMaxSize(QSize s) { maxSize_ = s; }

 protected:
  QWidget* createWidget(QWidget* parent) override;
  void deleteWidget(QWidget* widget) override;

 private:
  void returnView();

  QString identifier_;
  QString paletteLabel_;
  QPointer<QWidget> view_;
  QPointer<QWidget> viewHome_;
  QPointer<QWidget> holder_;
  QSize minSize_, maxSize_;
};

// What the toolbar asks of its delegate.
class ToolbarDelegate {
 public:
  virtual ~ToolbarDelegate() = default;
  // The action for the identifier, or null: a command's own action (shared
  // with the menus; the toolbar only shows it), or a new item parented to
  // the toolbar, which the toolbar then owns. The customize identifier may
  // be answered too; without an answer the toolbar makes its own.
  virtual QAction* itemForItemIdentifier(Toolbar* toolbar, const QString& identifier,
                                         bool willBeInsertedIntoToolbar) = 0;
  virtual QStringList toolbarDefaultItemIdentifiers(Toolbar* toolbar) = 0;
  virtual QStringList toolbarAllowedItemIdentifiers(Toolbar* toolbar) = 0;
  virtual void toolbarWillAddItem(QAction*) {}
  virtual void toolbarDidRemoveItem(QAction*) {}
  virtual bool validateToolbarItem(QAction*) { return true; }
};

class Toolbar : public QToolBar {
  Q_OBJECT
 public:
  explicit Toolbar(const QString& identifier, QWidget* parent = nullptr);
  ~Toolbar() override;

  const QString& identifier() const { return identifier_; }
  void setAllowsUserCustomization(bool on) { customizable_ = on; }
  // Saves every change of arrangement into the store (may be null) and
  // takes the saved one, when valid, when the delegate is set.
  void setAutosavesConfiguration(bool on, SettingsStore* store);
  // Fills the toolbar: the saved arrangement or the delegate's default set.
  void setDelegate(ToolbarDelegate* delegate);
  ToolbarDelegate* delegate() const { return delegate_; }

  QStringList itemIdentifiers() const { return identifiers_; }
  // The action shown for the identifier (the first, for a repeated one), or null.
  QAction* itemAction(const QString& identifier) const;
  // Rebuilds the toolbar from the list (unknown identifiers are dropped) and saves it.
  void setItemIdentifiers(const QStringList& identifiers);
  QList<QAction*> itemActions() const;

  // Asks the delegate to validate each item and enables it accordingly.
  void validateVisibleItems();

  // The customization palette, modal.
  void runCustomizationPalette();

  // Keeps only allowed identifiers; the flexible space may repeat, every
  // other item appears once.
  static QStringList sanitized(const QStringList& identifiers, const QStringList& allowed);

  // What the palette shows for an identifier: its label and image.
  QString paletteLabel(const QString& identifier, QIcon* icon = nullptr);

 private:
  QAction* makeItem(const QString& identifier);
  QAction* actionFor(const QString& identifier, bool willBeInserted);  // the delegate's, or our own customize item
  void rebuild(const QStringList& identifiers);  // replaces every item
  void clearItems();
  void save();

  QString identifier_;
  bool customizable_ = false;
  bool autosave_ = false;
  SettingsStore* store_ = nullptr;
  ToolbarDelegate* delegate_ = nullptr;
  QStringList identifiers_;
  // A command's action may go before the toolbar does (the window deletes
  // its children in order): the toolbar then forgets it.
  QList<QPointer<QAction>> items_;
};

// The palette: the allowed items on the left, the toolbar's on the right.
class ToolbarCustomizeDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ToolbarCustomizeDialog(Toolbar* toolbar, QWidget* parent = nullptr);

  QStringList arrangement() const;
  QListWidget* paletteList() const { return palette_; }
  QListWidget* toolbarList() const { return current_; }

  // Each acts on the selected row of its list; tests call them directly.
  void addSelected();
  void removeSelected();
  void moveSelected(int by);
  void useDefaultSet();

 private:
  void addRow(QListWidget* list, const QString& identifier);
  void refreshButtons();

  Toolbar* toolbar_;
  QListWidget* palette_;
  QListWidget* current_;
  QPushButton* add_;
  QPushButton* remove_;
  QPushButton* up_;
  QPushButton* down_;
};

}  // namespace tw
