/*
 * Builds a toolbar from a list of identifiers and lets the user rearrange it. The delegate says
 * which identifiers are allowed and supplies actions; Toolbar keeps the built ones in items_ and
 * identifiers_, two lists in step, and rebuilds both when the arrangement changes. Setting the
 * delegate starts this and reads a saved arrangement, so autosaving has to be switched on before.
 * The dialog edits rows of its own, and only an accepted result goes back through
 * setItemIdentifiers(), which builds and saves. Actions whose parent is the toolbar are deleted by
 * it; others stay with their owners.
 */
#include "ui/Toolbar.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "core/Log.h"
#include "core/Services.h"
#include "core/Value.h"

namespace tw {

// ---- ToolbarItem ----

ToolbarItem::ToolbarItem(const QString& itemIdentifier, QObject* parent)
    : QWidgetAction(parent), identifier_(itemIdentifier) {}

// The view goes home before the base class destroys the holders, which would take it along as
// their child.
ToolbarItem::~ToolbarItem() { returnView(); }

void ToolbarItem::setView(QWidget* view) {
  view_ = view;
  // Remembers where the view lives now; called once the view sits in a holder, this would take the
  // holder for its home.
  viewHome_ = view ? view->parentWidget() : nullptr;
}

QWidget* ToolbarItem::createWidget(QWidget* parent) {
  if (!view_) return nullptr;  // a plain button
  // One view can't be in two places: a second toolbar or menu takes it over, and the earlier
  // holder stays behind empty.
  returnView();
  auto* holder = new QWidget(parent);
  auto* layout = new QHBoxLayout(holder);
  layout->setContentsMargins(0, 0, 0, 0);
  view_->setParent(holder);
  layout->addWidget(view_);
  view_->show();
  // The toolbar may not stretch or squeeze the view.
  if (minSize_.isValid()) holder->setMinimumSize(minSize_);
  if (maxSize_.isValid()) holder->setMaximumSize(maxSize_);
  holder_ = holder;
  return holder;
}

void ToolbarItem::deleteWidget(QWidget* widget) {
  if (widget == holder_) returnView();
  QWidgetAction::deleteWidget(widget);
}

void ToolbarItem::returnView() {
  // Leaves the view alone if it has been moved out of the holder since.
  if (view_ && holder_ && view_->parentWidget() == holder_) {
    view_->hide();
    view_->setParent(viewHome_);
  }
}

// ---- Toolbar ----

Toolbar::Toolbar(const QString& identifier, QWidget* parent) : QToolBar(parent), identifier_(identifier) {
  setObjectName(identifier);
  setWindowTitle(tr("Toolbar"));
  setMovable(false);
  setFloatable(false);
  setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  setIconSize(QSize(32, 32));
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this, [this] {
    if (customizable_) runCustomizationPalette();
  });
}

// The delegate is a sibling that the window may already have destroyed.
Toolbar::~Toolbar() {
  delegate_ = nullptr;
  clearItems();
}

void Toolbar::setAutosavesConfiguration(bool on, SettingsStore* store) {
  autosave_ = on;
  store_ = store;
}

// The default set stands unless a usable arrangement was saved. Saved identifiers are checked
// against the allowed ones, and a single entry that isn't a string discards the whole list; an
// empty list is valid and gives an empty toolbar. Nothing is written to the store here. A null
// delegate empties the toolbar.
void Toolbar::setDelegate(ToolbarDelegate* delegate) {
  delegate_ = delegate;
  if (!delegate_) {
    clearItems();
    identifiers_.clear();
    return;
  }
  QStringList chosen = delegate_->toolbarDefaultItemIdentifiers(this);
  if (autosave_ && store_) {
    const std::string key = identifier_.toStdString();
    if (std::optional<Value> saved = store_->objectForKey(key)) {
      const Value* ids = saved->find(ToolbarItemIdentifiersKey);
      bool ok = ids && ids->isArray();
      QStringList list;
      if (ok) {
        for (const Value& v : ids->asArray()) {
          if (!v.isString()) {
            ok = false;
            break;
          }
          list << QString::fromUtf8(v.asString().data(), static_cast<qsizetype>(v.asString().size()));
        }
      }
      if (ok) {
        chosen = sanitized(list, delegate_->toolbarAllowedItemIdentifiers(this));
      } else {
        logf("Toolbar arrangement under \"%s\" is not a list of identifiers; using the default set", key.c_str());
      }
    }
  }
  rebuild(chosen);
}

// An identifier that yields no action is left out of both lists, so index i means the same item in
// each, and save() stores what was really built.
void Toolbar::rebuild(const QStringList& identifiers) {
  clearItems();
  identifiers_.clear();
  for (const QString& id : identifiers) {
    if (QAction* a = makeItem(id)) {
      items_ << a;
      identifiers_ << id;
    }
  }
  validateVisibleItems();
}

void Toolbar::setItemIdentifiers(const QStringList& identifiers) {
  if (!delegate_) return;
  rebuild(sanitized(identifiers, delegate_->toolbarAllowedItemIdentifiers(this)));
  save();
}

// With a, b and the flexible space allowed, the list a, space, a, x, space comes out as a, space,
// space: x is unknown, the second a is a repeat, and only spaces may recur.
QStringList Toolbar::sanitized(const QStringList& identifiers, const QStringList& allowed) {
  QStringList out;
  for (const QString& id : identifiers) {
    if (!allowed.contains(id)) {
      logf("Toolbar item \"%s\" is not offered; left out", id.toUtf8().constData());
      continue;
    }
    if (id != QLatin1String(FlexibleSpaceToolbarItemIdentifier) && out.contains(id)) continue;
    out << id;
  }
  return out;
}

QAction* Toolbar::actionFor(const QString& id, bool willBeInserted) {
  // The delegate is asked first and may supply its own customize item; the one made here is the
  // fallback, owned by the toolbar.
  QAction* a = delegate_ ? delegate_->itemForItemIdentifier(this, id, willBeInserted) : nullptr;
  if (a || id != QLatin1String(CustomizeToolbarItemIdentifier)) return a;
  a = new QAction(QIcon::fromTheme(QStringLiteral("configure"), QIcon::fromTheme(QStringLiteral("preferences-desktop"))),
                  tr("Customize Toolbar..."), this);
  a->setIconText(tr("Customize"));
  a->setToolTip(tr("Customize Toolbar"));
  connect(a, &QAction::triggered, this, &Toolbar::runCustomizationPalette);
  return a;
}

QAction* Toolbar::makeItem(const QString& id) {
  if (id == QLatin1String(FlexibleSpaceToolbarItemIdentifier)) {
    // Made here and not by the delegate, one for each space; the toolbar is the parent of the
    // action addWidget() returns, so clearItems() deletes it.
    auto* space = new QWidget(this);
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    QAction* a = addWidget(space);
    a->setObjectName(id);
    return a;
  }
  QAction* item = actionFor(id, true);
  if (!item) return nullptr;
  if (item->parent() == this) item->setObjectName(id);  // a shared action keeps its own name
  // Told before addAction(), which is when a ToolbarItem's widget gets made.
  if (delegate_) delegate_->toolbarWillAddItem(item);
  addAction(item);
  return item;
}

QAction* Toolbar::itemAction(const QString& identifier) const {
  // A repeated flexible space finds the first one; an action deleted elsewhere gives null, as
  // items_ holds guarded pointers.
  const qsizetype i = identifiers_.indexOf(identifier);
  return i < 0 ? nullptr : items_.value(i).data();
}

QList<QAction*> Toolbar::itemActions() const {
  QList<QAction*> out;
  for (const QPointer<QAction>& a : items_)
    if (a) out << a.data();
  return out;
}

QString Toolbar::paletteLabel(const QString& id, QIcon* icon) {
  if (icon) *icon = QIcon();
  if (id == QLatin1String(FlexibleSpaceToolbarItemIdentifier)) return tr("Flexible Space");
  // Asking with false means the action isn't going into the toolbar, and one parented to the
  // toolbar is deleted below. The delegate therefore must not answer with an item already in
  // place, unless that has another parent.
  QAction* a = actionFor(id, false);
  if (!a) return id;
  auto* item = qobject_cast<ToolbarItem*>(a);
  const QString label = item ? item->paletteLabel() : a->iconText();
  if (icon) *icon = a->icon();
  if (a->parent() == this) delete a;  // made for the palette alone
  return label.isEmpty() ? id : label;
}

void Toolbar::clearItems() {
  // The list is emptied first, so a callback that looks at the toolbar's items finds none half
  // removed. The pointers are guarded, and an action already deleted reads as null.
  const QList<QPointer<QAction>> old = std::exchange(items_, {});
  for (QAction* a : old) {
    if (!a) continue;
    removeAction(a);
    if (delegate_) delegate_->toolbarDidRemoveItem(a);
    // Our own items go; a command's action stays with its owner and its menu.
    if (a->parent() == this) delete a;
  }
}

void Toolbar::validateVisibleItems() {
  for (qsizetype i = 0; i < items_.size(); ++i) {
    if (identifiers_.value(i) == QLatin1String(FlexibleSpaceToolbarItemIdentifier)) continue;
    if (QAction* a = items_[i]) a->setEnabled(delegate_ ? delegate_->validateToolbarItem(a) : true);
  }
}

void Toolbar::save() {
  if (!autosave_ || !store_) return;
  Array ids;
  for (const QString& id : identifiers_) ids.push_back(Value::string(id.toStdString()));
  // One dictionary under the toolbar's identifier, in the form setDelegate() reads back.
  store_->setObject(identifier_.toStdString(), Value::dict({{ToolbarItemIdentifiersKey, Value::array(std::move(ids))}}));
}

void Toolbar::runCustomizationPalette() {
  if (!delegate_) return;
  ToolbarCustomizeDialog dialog(this, window());
  if (dialog.exec() == QDialog::Accepted) setItemIdentifiers(dialog.arrangement());
}

// ---- ToolbarCustomizeDialog ----

ToolbarCustomizeDialog::ToolbarCustomizeDialog(Toolbar* toolbar, QWidget* parent)
    : QDialog(parent), toolbar_(toolbar) {
  setWindowTitle(tr("Customize Toolbar"));
  setModal(true);
  palette_ = new QListWidget(this);
  current_ = new QListWidget(this);
  current_->setDragDropMode(QAbstractItemView::InternalMove);
  for (QListWidget* l : {palette_, current_}) {
    l->setSelectionMode(QAbstractItemView::SingleSelection);
    l->setIconSize(QSize(24, 24));
  }
  add_ = new QPushButton(tr("Add"), this);
  remove_ = new QPushButton(tr("Remove"), this);
  up_ = new QPushButton(tr("Move Up"), this);
  down_ = new QPushButton(tr("Move Down"), this);
  auto* defaults = new QPushButton(tr("Default Set"), this);

  ToolbarDelegate* d = toolbar_->delegate();
  if (d) {
    for (const QString& id : d->toolbarAllowedItemIdentifiers(toolbar_)) addRow(palette_, id);
  }
  for (const QString& id : toolbar_->itemIdentifiers()) addRow(current_, id);

  auto* middle = new QVBoxLayout;
  middle->addStretch();
  for (QPushButton* b : {add_, remove_, up_, down_, defaults}) middle->addWidget(b);
  middle->addStretch();

  auto* left = new QVBoxLayout;
  auto* leftTitle = new QLabel(tr("Available items"), this);
  leftTitle->setTextFormat(Qt::PlainText);
  left->addWidget(leftTitle);
  left->addWidget(palette_);
  auto* right = new QVBoxLayout;
  auto* rightTitle = new QLabel(tr("Toolbar, left to right"), this);
  rightTitle->setTextFormat(Qt::PlainText);
  right->addWidget(rightTitle);
  right->addWidget(current_);

  auto* lists = new QHBoxLayout;
  lists->addLayout(left);
  lists->addLayout(middle);
  lists->addLayout(right);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* top = new QVBoxLayout(this);
  top->addLayout(lists);
  top->addWidget(buttons);

  connect(add_, &QPushButton::clicked, this, &ToolbarCustomizeDialog::addSelected);
  connect(remove_, &QPushButton::clicked, this, &ToolbarCustomizeDialog::removeSelected);
  connect(up_, &QPushButton::clicked, this, [this] { moveSelected(-1); });
  connect(down_, &QPushButton::clicked, this, [this] { moveSelected(1); });
  connect(defaults, &QPushButton::clicked, this, &ToolbarCustomizeDialog::useDefaultSet);
  connect(palette_, &QListWidget::itemDoubleClicked, this, &ToolbarCustomizeDialog::addSelected);
  connect(palette_, &QListWidget::currentRowChanged, this, &ToolbarCustomizeDialog::refreshButtons);
  connect(current_, &QListWidget::currentRowChanged, this, &ToolbarCustomizeDialog::refreshButtons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  refreshButtons();
}

// Given the list as its parent, the new item appends itself. The identifier travels with the row,
// since labels are translated and may repeat.
void ToolbarCustomizeDialog::addRow(QListWidget* list, const QString& id) {
  QIcon icon;
  const QString label = toolbar_->paletteLabel(id, &icon);
  auto* row = new QListWidgetItem(icon, label, list);
  row->setData(Qt::UserRole, id);
}

QStringList ToolbarCustomizeDialog::arrangement() const {
  QStringList out;
  for (int i = 0; i < current_->count(); ++i) out << current_->item(i)->data(Qt::UserRole).toString();
  return out;
}

void ToolbarCustomizeDialog::addSelected() {
  QListWidgetItem* from = palette_->currentItem();
  if (!from) return;
  const QString id = from->data(Qt::UserRole).toString();
  // Checked again although the button is disabled for it, since a double click also comes here.
  if (id != QLatin1String(FlexibleSpaceToolbarItemIdentifier) && arrangement().contains(id)) return;
  // The new row goes behind the current one, or to the end without one. addRow() can only append,
  // so the row is taken off and put in again: with 5 rows and row 1 current, it arrives as row 5
  // and ends as row 2.
  int at = current_->currentRow() < 0 ? current_->count() : current_->currentRow() + 1;
  addRow(current_, id);
  QListWidgetItem* row = current_->takeItem(current_->count() - 1);
  current_->insertItem(at, row);
  current_->setCurrentRow(at);
  refreshButtons();
}

void ToolbarCustomizeDialog::removeSelected() {
  int row = current_->currentRow();
  if (row < 0) return;
  delete current_->takeItem(row);
  refreshButtons();
}

void ToolbarCustomizeDialog::moveSelected(int by) {
  int row = current_->currentRow();
  int to = row + by;
  if (row < 0 || to < 0 || to >= current_->count()) return;
  QListWidgetItem* item = current_->takeItem(row);
  // After the removal `to` is still right in both directions: in A, B, C, moving B down leaves A,
  // C and puts it back at 2, giving A, C, B.
  current_->insertItem(to, item);
  current_->setCurrentRow(to);
  refreshButtons();
}

void ToolbarCustomizeDialog::useDefaultSet() {
  // Changes the dialog's list only; the toolbar follows when OK is pressed, and Cancel drops it.
  current_->clear();
  if (ToolbarDelegate* d = toolbar_->delegate())
    for (const QString& id : d->toolbarDefaultItemIdentifiers(toolbar_)) addRow(current_, id);
  refreshButtons();
}

void ToolbarCustomizeDialog::refreshButtons() {
  QListWidgetItem* from = palette_->currentItem();
  bool canAdd = false;
  if (from) {
    const QString id = from->data(Qt::UserRole).toString();
    canAdd = id == QLatin1String(FlexibleSpaceToolbarItemIdentifier) || !arrangement().contains(id);
  }
  add_->setEnabled(canAdd);
  int row = current_->currentRow();
  remove_->setEnabled(row >= 0);
  up_->setEnabled(row > 0);
  down_->setEnabled(row >= 0 && row + 1 < current_->count());
}

}  // namespace tw
