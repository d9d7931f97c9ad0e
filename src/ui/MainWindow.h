#pragma once
// The main window: toolbar, scan table, log table, details drawer, status
// text and progress indicator, and the menus. ScanController changes it
// through ScanView and is the data source of both tables.
#include <QMainWindow>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>
#include <memory>

#include "core/Observations.h"
#include "scan/ScanView.h"
#include "ui/FilePanels.h"
#include "ui/WindowActions.h"

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QSplitter;
class QTableView;

namespace tw {

class DetailsDrawer;
class FilterBar;
class GraphsDock;
class NetworkFilterProxy;
class EditHistory;
class NetworkTableModel;
class NetworkTableView;
class ScanController;
class SettingsStore;
class Toolbar;
class ToolbarController;

class MainWindow : public QMainWindow, public ScanView {
  Q_OBJECT
 public:
  // The tables show `scan`'s rows and the menus run its commands; making the
  // window its view is the program's wiring (WindowWiring in app). settings
  // keeps the toolbar arrangement and may be null.
  MainWindow(ScanController* scan, SettingsStore* settings, std::function<void()> showPrefs,
             std::function<void()> showGpsWindow, QWidget* parent = nullptr);
  ~MainWindow() override;

  // ScanView
  void setStatusText(const std::string& text) override;
  void setProgressAnimating(bool on) override;
  void setPauseMenuTitle(const std::string& title) override;
  void setFileProgress(const std::string& text, size_t done, size_t total) override;
  void endFileProgress() override;
  // A batch of the stream, shown: the tables move their rows, the graphs
  // take the cycle.
  void showBatch(const ObservationBatch& batch);
  // What changed in the lists (the steps of a batch). A table keeps its own
  // row count until it is told, so it never asks for a row that is not
  // there, and its selection and open editors stay on their entries.
  void scanListReplaced();                    // the scan list holds other networks: all its rows are new
  void logRowsInserted(int first, int count);  // rows first .. first + count - 1 are new; those below moved down
  void logRowsRemoved(int first, int count);
  void logRowsChanged(int first, int count);  // replaced as a whole
  void logValueChanged(int row, KeyId key);   // one value in place
  void setDetailText(DetailField field, const std::string& text) override;
  void setDetailFields(const std::vector<std::pair<std::string, std::string>>& fields) override;
  void setCommentEnabled(bool enabled) override;
  int selectedLogRow() const override;
  std::string commentText() const override;
  void showAlert(const std::string& title, const std::string& message) override;
  void showDetailedAlert(const std::string& title, const std::string& message, const std::string& detail) override;

  // Quit and close ask first when networks would be lost: "save log" off and
  // the log changed since it was last saved. False when the user cancels.
  bool mayQuit();
  // Clear Log, asking first when the log holds comments or unsaved networks.
  void clearLogAsking();
  // Window geometry, splitter, drawer and the tables' columns, in the preferences.
  void saveLayout();
  void restoreLayout();
  void showAbout();
  void showHelp();
  QSplitter* splitter() const { return splitter_; }
  NetworkTableView* networkView(TableId t) const;

  // The signal colours or thresholds changed: both tables redraw their signal column.
  void signalColoursChanged();
  // The drawer shows the record at that row of the table (a click on it);
  // only a log row takes a comment. A row outside the table changes nothing.
  void showDetails(TableId t, int row);

  QTableView* table() const { return table_; }
  QTableView* logtable() const { return logtable_; }
  QTableView* tableView(TableId t) const { return t == TableId::Scan ? table_ : logtable_; }

  // The wireless columns both tables show, as chosen from a header's
  // context menu and kept in the settings under kWirelessColumnsKey.
  static constexpr char kWirelessColumnsKey[] = "Wireless Columns";
  const std::vector<std::string>& wirelessColumnsShown() const { return wirelessShown_; }
  void showWirelessColumn(const std::string& identifier, bool shown);
  // The header's chooser: a checkable action per wireless column.
  QMenu* columnMenu();
  NetworkTableModel* model(TableId t) const { return t == TableId::Scan ? scanModel_ : logModel_; }
  DetailsDrawer* detailDrawer() const { return drawer_; }
  ToolbarController* toolControl() const { return toolControl_; }
  Toolbar* toolbar() const;
  QLabel* statusText() const { return statusText_; }
  QProgressBar* progress() const { return progress_; }
  QWidget* statusView() const { return statusView_; }
  // The restore's or an Open's progress, in the window's status bar.
  QProgressBar* fileProgress() const { return fileProgress_; }
  QLabel* fileProgressText() const { return fileProgressText_; }
  QAction* pauseMenu() const { return actions_.pause; }
  QAction* aboutAction() const { return about_; }
  QAction* helpAction() const { return help_; }
  // The commands, shared by the menus and the toolbar.
  const WindowActions& actions() const { return actions_; }
  FilePanels& panels() { return panels_; }
  // What the tables show: sorted and filtered views over the models.
  NetworkFilterProxy* proxy(TableId t) const { return t == TableId::Scan ? scanProxy_ : logProxy_; }
  FilterBar* filterBar() const { return filterBar_; }
  GraphsDock* graphs() const { return graphs_; }
  QLabel* filterCount() const { return filterCount_; }
  // The entries selected in a table, as rows of the controller's list.
  std::vector<int> selectedSourceRows(TableId t) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // The constructor's steps, in the order it takes them.
  void buildStatusView();
  void buildFileProgress();
  void loadWirelessColumns();
  void buildTables();
  NetworkTableView* addTable(const QString& title, NetworkTableModel* m, NetworkFilterProxy* shown,
                             const char* name);
  void buildCentre();
  void buildDrawer();
  void buildActions();
  void buildGraphs();
  void buildFilter();
  void connectTables();
  void buildMenus();
  void buildToolbar();
  void restoreWindowLayout();

  void rowClicked(TableId t, const QModelIndex& index);
  void applyFilter();
  void updateFilterCount();
  void selectionChanged(bool drawNow = true);
  void restoreViewState();
  void saveSort(TableId t);
  void makeRoomForGraphs();
  void applyColumns();
  void editCommentAt(int row);
  bool quitAgreed_ = false;

  ScanController* scan_;
  SettingsStore* settings_;
  std::vector<std::string> wirelessShown_;
  QMenu* columnMenu_ = nullptr;
  std::function<void()> showPrefs_;
  std::function<void()> showGpsWindow_;
  FilePanels panels_;
  QSplitter* splitter_ = nullptr;
  QTimer busyTimer_;  // how long the indicator moves after a scan
  QTableView* table_ = nullptr;
  QTableView* logtable_ = nullptr;
  NetworkTableModel* scanModel_ = nullptr;
  NetworkTableModel* logModel_ = nullptr;
  DetailsDrawer* drawer_ = nullptr;
  ToolbarController* toolControl_ = nullptr;
  QWidget* statusView_ = nullptr;
  QLabel* statusText_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QProgressBar* fileProgress_ = nullptr;
  QLabel* fileProgressText_ = nullptr;
  QTimer fileProgressTimer_;
  int fileDone_ = 0;
  WindowActions actions_;
  NetworkFilterProxy* scanProxy_ = nullptr;
  NetworkFilterProxy* logProxy_ = nullptr;
  FilterBar* filterBar_ = nullptr;
  EditHistory* history_ = nullptr;  // the log's edits, undoable
  GraphsDock* graphs_ = nullptr;
  QLabel* filterCount_ = nullptr;
  QTimer countTimer_;
  QAction* about_ = nullptr;
  QAction* help_ = nullptr;
};

}  // namespace tw
