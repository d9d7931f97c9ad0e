/*
 * Supplies the main window's toolbar with its actions and works out the details drawer's offset
 * from the window height. setup() hands this object to the toolbar as its delegate, and the
 * toolbar then asks it for identifier lists and for the action behind an identifier. Commands are
 * the shared actions of WindowActions, so an icon or tool tip set here changes the action the
 * menus show too; the status item is created anew on each request. The public pointers have to be
 * filled in before setup(), because items are built from them while the toolbar fills.
 */
#include "ui/ToolbarController.h"

#include <QApplication>
#include <QFile>
#include <QAction>
#include <QMainWindow>

#include "ui/DetailsDrawer.h"
#include "ui/WindowActions.h"

namespace tw {
namespace {

QString id(const char* s) { return QString::fromLatin1(s); }

// Theme names of the freedesktop icon naming scheme for our images.
QString themeName(const QString& name) {
  if (name == QLatin1String("save")) return QStringLiteral("document-save");
  if (name == QLatin1String("openlog")) return QStringLiteral("document-open");
  if (name == QLatin1String("closelog")) return QStringLiteral("edit-clear");
  if (name == QLatin1String("prefs")) return QStringLiteral("preferences-system");
  return {};  // "etrex" is our own
}

}  // namespace

QIcon toolbarImage(const QString& name) {
  QIcon own(QStringLiteral(":/icons/%1.svg").arg(name));
  QString theme = themeName(name);
  // A name without a theme counterpart, such as "etrex", gives an empty theme name and takes our
  // own artwork, as does one the current theme lacks.
  if (theme.isEmpty() || !QIcon::hasThemeIcon(theme)) return own;
  return QIcon::fromTheme(theme, own);
}

void ToolbarController::setup() {
  loaded = false;
  auto* tb = new Toolbar(id(MyDocumentToolbarIdentifier), mainWindow);
  tb->setAllowsUserCustomization(true);
  // Has to come before setDelegate(), which fills the toolbar and by then needs the store to find
  // a saved arrangement.
  tb->setAutosavesConfiguration(true, settings);
  // The toolbar is filled here, before toolbar_ is assigned, so the delegate methods must work
  // from the toolbar passed to them.
  tb->setDelegate(this);
  if (mainWindow) mainWindow->addToolBar(Qt::TopToolBarArea, tb);
  toolbar_ = tb;
  if (detailDrawer) {
    detailDrawer->setMinContentSize(QSize(kDrawerContentWidth, kDrawerContentHeight));
    // At least that size; the user may widen it for long names.
    detailDrawer->setMaxContentSize(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
  }
  loaded = true;
}

QAction* ToolbarController::itemForItemIdentifier(Toolbar* toolbar, const QString& identifier, bool) {
  if (identifier == QLatin1String(StatusToolbarItemIdentifier)) {
    auto* item = new ToolbarItem(identifier, toolbar);
    item->setLabel(QStringLiteral("Status"));
    item->setPaletteLabel(QStringLiteral("Status"));
    if (statusView) {
      item->setView(statusView);
      // The view's size at this moment becomes both minimum and maximum; a later resize of the
      // view does not change the item's limits.
      QSize s = statusView->size();
      item->setMinSize(s);
      item->setMaxSize(s);
    }
    return item;
  }
  if (!actions) return nullptr;
  struct Command {
    const char* identifier;
    // A pointer to member lets the static table be built once, while the action itself is read
    // from the current WindowActions on each call.
    QAction* WindowActions::*action;
    const char* label;
    const char* toolTip;
    const char* image;  // null: the action's own
  };
  static const Command commands[] = {
      {SaveToolbarItemIdentifier, &WindowActions::save, "Save", "Save Log", "save"},
      {OpenToolbarItemIdentifier, &WindowActions::open, "Open", "Open Log", "openlog"},
      {ClearToolbarItemIdentifier, &WindowActions::clear, "Clear", "Clear Log", "closelog"},
      {PrefsToolbarItemIdentifier, &WindowActions::prefs, "Prefs", "Prefs", "prefs"},
      {DetailToolbarItemIdentifier, &WindowActions::details, "Details", "Show Network Details", "etrex"},
      {CustomizeToolbarItemIdentifier, &WindowActions::customizeToolbar, "Customize", "Customize Toolbar", nullptr},
      {GraphsToolbarItemIdentifier, &WindowActions::graphs, "Graphs", "Show Signal and Channel Graphs", nullptr},
      {FilterToolbarItemIdentifier, &WindowActions::filter, "Filter", "Filter the Tables", nullptr},
      {PauseToolbarItemIdentifier, &WindowActions::pause, nullptr, "Pause or Resume Scanning", nullptr},
  };
  for (const Command& c : commands) {
    if (identifier != QLatin1String(c.identifier)) continue;
    QAction* a = actions->*c.action;
    if (!a) return nullptr;
    // The toolbar button shows the icon text; the menu keeps the action's text.
    if (c.label) a->setIconText(QString::fromLatin1(c.label));  // null: the action keeps its own
    a->setToolTip(QString::fromLatin1(c.toolTip));
    if (c.image) a->setIcon(toolbarImage(QString::fromLatin1(c.image)));
    return a;
  }
  return nullptr;
}

QStringList ToolbarController::toolbarDefaultItemIdentifiers(Toolbar*) {
  return {id(SaveToolbarItemIdentifier),   id(OpenToolbarItemIdentifier),
          id(ClearToolbarItemIdentifier),  id(FlexibleSpaceToolbarItemIdentifier),
          id(StatusToolbarItemIdentifier), id(FlexibleSpaceToolbarItemIdentifier),
          id(PrefsToolbarItemIdentifier),  id(DetailToolbarItemIdentifier)};
}

QStringList ToolbarController::toolbarAllowedItemIdentifiers(Toolbar*) {
  return {id(SaveToolbarItemIdentifier),      id(OpenToolbarItemIdentifier),
          id(ClearToolbarItemIdentifier),     id(PrefsToolbarItemIdentifier),
          id(StatusToolbarItemIdentifier),    id(CustomizeToolbarItemIdentifier),
          id(FlexibleSpaceToolbarItemIdentifier), id(DetailToolbarItemIdentifier),
          id(GraphsToolbarItemIdentifier),    id(FilterToolbarItemIdentifier),
          id(PauseToolbarItemIdentifier)};
}

int ToolbarController::trailingOffsetFor(double windowHeight, double drawerHeight) {
  // Each height is truncated before subtracting: 700.2 and 247.9 give 700 - 247 - 50 = 403, where
  // truncating only the result would give 402. Heights of 280 and 247 give -17, which is raised to
  // 0.
  int offset = static_cast<int>(windowHeight) - static_cast<int>(drawerHeight) - kDrawerAllowance;
  return offset < 0 ? 0 : offset;
}

void ToolbarController::onWindowResized() {
  if (!detailDrawer) return;
  QWidget* win = detailDrawer->parentWindow();
  if (!win) return;
  // The frame height counts the title bar as well as the client area. A frame of 600 with a
  // minimum content height of 247 gives an offset of 303.
  winHeight = win->frameGeometry().height();
  // The height the content keeps at least: it may grow, the offset then gives way.
  drawerHeight = detailDrawer->minContentSize().height();
  detailDrawer->setTrailingOffset(trailingOffsetFor(winHeight, drawerHeight));
}

void ToolbarController::onWindowClosed() { QCoreApplication::quit(); }

}  // namespace tw
