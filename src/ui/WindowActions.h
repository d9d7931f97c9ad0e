#pragma once
// The main window's commands, one QAction each. The menus and the toolbar
// show the same action, so a command has one handler, shortcut and enabled
// state wherever it appears.
class QAction;

namespace tw {

struct WindowActions {
  QAction* save = nullptr;
  QAction* open = nullptr;
  QAction* clear = nullptr;
  QAction* prefs = nullptr;
  QAction* details = nullptr;  // opens the details drawer, or closes it
  QAction* customizeToolbar = nullptr;
  QAction* pause = nullptr;
  QAction* gpsWindow = nullptr;
  QAction* quit = nullptr;
  QAction* graphs = nullptr;        // shows the graphs dock, or hides it
  QAction* filter = nullptr;        // opens the filter bar
  QAction* defaultOrder = nullptr;  // both tables back in the controller's order
};

}  // namespace tw
