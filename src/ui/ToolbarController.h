#pragma once
// The main window's toolbar, and the window's resize and close behaviour.
#include <QIcon>
#include <QObject>
#include <QStringList>

#include "ui/Toolbar.h"

class QMainWindow;

namespace tw {

class DetailsDrawer;
class SettingsStore;
struct WindowActions;

inline constexpr char MyDocumentToolbarIdentifier[] = "MyDocument Toolbar";
inline constexpr char SaveToolbarItemIdentifier[] = "Save ToolbarItem";
inline constexpr char OpenToolbarItemIdentifier[] = "Open ToolbarItem";
inline constexpr char ClearToolbarItemIdentifier[] = "Clear ToolbarItem";
inline constexpr char StatusToolbarItemIdentifier[] = "Status ToolbarItem";
inline constexpr char DetailToolbarItemIdentifier[] = "Detail ToolbarItem";
inline constexpr char PrefsToolbarItemIdentifier[] = "Prefs ToolbarItem";
inline constexpr char GraphsToolbarItemIdentifier[] = "Graphs ToolbarItem";
inline constexpr char FilterToolbarItemIdentifier[] = "Filter ToolbarItem";
// Offered in the palette only: pauses the scan, or resumes it.
inline constexpr char PauseToolbarItemIdentifier[] = "Pause ToolbarItem";

// The drawer's content size, fixed.
inline constexpr int kDrawerContentWidth = 184;
inline constexpr int kDrawerContentHeight = 247;
// What the window keeps below the drawer beyond its content.
inline constexpr int kDrawerAllowance = 50;

// A toolbar image by name: the desktop theme's icon for it, else our own artwork.
QIcon toolbarImage(const QString& name);

class ToolbarController : public QObject, public ToolbarDelegate {
  Q_OBJECT
 public:
  explicit ToolbarController(QObject* parent = nullptr) : QObject(parent) {}

  // Connections, made before setup.
  QWidget* statusView = nullptr;
  QMainWindow* mainWindow = nullptr;
  DetailsDrawer* detailDrawer = nullptr;
  // The commands the items show (Save, Open, Clear, Prefs, Details, customize).
  const WindowActions* actions = nullptr;
  SettingsStore* settings = nullptr;  // keeps the arrangement; may be null

  // Builds the toolbar, attaches it to the window and fixes the drawer's size.
  void setup();
  bool doneLoading() const { return loaded; }
  Toolbar* toolbar() const { return toolbar_; }

  // A command's own action, with the item's label, tool tip and image; a
  // new Status item, lent the status view; null for any other identifier.
  QAction* itemForItemIdentifier(Toolbar* toolbar, const QString& identifier,
                                 bool willBeInsertedIntoToolbar) override;
  QStringList toolbarDefaultItemIdentifiers(Toolbar* toolbar) override;
  QStringList toolbarAllowedItemIdentifiers(Toolbar* toolbar) override;
  void toolbarWillAddItem(QAction*) override {}
  void toolbarDidRemoveItem(QAction*) override {}
  // No command is ever withheld.
  bool validateToolbarItem(QAction*) override { return true; }

  // Keeps the drawer at its content height: the rest of the window, less the
  // allowance, goes below it.
  void onWindowResized();
  // Closing the main window quits the application.
  void onWindowClosed();

  // window height − drawer height − 50, both truncated; never below 0, since
  // a window shorter than that leaves no room for an offset.
  static int trailingOffsetFor(double windowHeight, double drawerHeight);

  int winHeight = 0;
  int drawerHeight = 0;

 private:
  bool loaded = false;
  Toolbar* toolbar_ = nullptr;
};

}  // namespace tw
