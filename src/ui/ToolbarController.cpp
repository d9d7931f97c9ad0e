#include "ui/ToolbarController.h"

#include <QApplication>
#include <QFile>
#include <QMainWindow>

#include "scan/ScanController.h"
#include "ui/DetailsDrawer.h"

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
  if (theme.isEmpty() || !QIcon::hasThemeIcon(theme)) return own;
  return QIcon::fromTheme(theme, own);
}

void ToolbarController::setup() {
  loaded = false;
  auto* tb = new Toolbar(id(MyDocumentToolbarIdentifier), mainWindow);
  tb->setAllowsUserCustomization(true);
  tb->setAutosavesConfiguration(true, settings);
  tb->setDelegate(this);
  if (mainWindow) mainWindow->addToolBar(Qt::TopToolBarArea, tb);
  toolbar_ = tb;
  if (detailDrawer) {
    detailDrawer->setMinContentSize(QSize(kDrawerContentWidth, kDrawerContentHeight));
    detailDrawer->setMaxContentSize(QSize(kDrawerContentWidth, kDrawerContentHeight));
  }
  loaded = true;
}

ToolbarItem* ToolbarController::itemForItemIdentifier(Toolbar* toolbar, const QString& identifier, bool) {
  struct Button {
    const char* identifier;
    const char* label;
    const char* toolTip;  // null: none
    const char* image;
  };
  static const Button buttons[] = {
      {SaveToolbarItemIdentifier, "Save", "Save Log", "save"},
      {OpenToolbarItemIdentifier, "Open", "Open Log", "openlog"},
      {ClearToolbarItemIdentifier, "Clear", "Clear Log", "closelog"},
      {PrefsToolbarItemIdentifier, "Prefs", "Prefs", "prefs"},
      {StatusToolbarItemIdentifier, "Status", nullptr, nullptr},
      {DetailToolbarItemIdentifier, "Details", "Show Network Details", "etrex"},
  };
  for (const Button& b : buttons) {
    if (identifier != QLatin1String(b.identifier)) continue;
    auto* item = new ToolbarItem(identifier, toolbar);
    item->setLabel(QString::fromLatin1(b.label));
    item->setPaletteLabel(QString::fromLatin1(b.label));
    if (b.toolTip) item->setToolTip(QString::fromLatin1(b.toolTip));
    if (b.image) item->setImage(toolbarImage(QString::fromLatin1(b.image)));
    if (identifier == QLatin1String(SaveToolbarItemIdentifier)) {
      item->setCommand([this] {
        if (scanControl) scanControl->saveLogAction();
      });
    } else if (identifier == QLatin1String(OpenToolbarItemIdentifier)) {
      item->setCommand([this] {
        if (scanControl) scanControl->openLogAction();
      });
    } else if (identifier == QLatin1String(ClearToolbarItemIdentifier)) {
      item->setCommand([this] {
        if (scanControl) scanControl->clearLog();
      });
    } else if (identifier == QLatin1String(PrefsToolbarItemIdentifier)) {
      item->setCommand([this] {
        if (prefs) prefs();
      });
    } else if (identifier == QLatin1String(DetailToolbarItemIdentifier)) {
      item->setCommand([this] {
        if (detailDrawer) detailDrawer->toggle();
      });
    } else if (statusView) {  // Status
      item->setView(statusView);
      QSize s = statusView->size();
      item->setMinSize(s);
      item->setMaxSize(s);
    }
    return item;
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
          id(FlexibleSpaceToolbarItemIdentifier), id(DetailToolbarItemIdentifier)};
}

int ToolbarController::trailingOffsetFor(double windowHeight, double drawerHeight) {
  int offset = static_cast<int>(windowHeight) - static_cast<int>(drawerHeight) - kDrawerAllowance;
  return offset < 0 ? 0 : offset;
}

void ToolbarController::onWindowResized() {
  if (!detailDrawer) return;
  QWidget* win = detailDrawer->parentWindow();
  if (!win) return;
  winHeight = win->frameGeometry().height();
  drawerHeight = detailDrawer->maxContentSize().height();
  detailDrawer->setTrailingOffset(trailingOffsetFor(winHeight, drawerHeight));
}

void ToolbarController::onWindowClosed() { QCoreApplication::quit(); }

}  // namespace tw
