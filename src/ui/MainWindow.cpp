#include "ui/MainWindow.h"

#include <algorithm>
#include <climits>
#include <optional>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <QTextBrowser>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSignalBlocker>
#include <QProgressBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

#include "core/Services.h"
#include "scan/ScanController.h"
#include "ui/DrawerText.h"
#include "ui/EditHistory.h"
#include "core/Records.h"
#include "ui/CellDelegate.h"
#include "ui/DetailsDrawer.h"
#include "ui/ElidedLabel.h"
#include "ui/FilterBar.h"
#include "ui/Graphs.h"
#include "ui/NetworkFilterProxy.h"
#include "ui/NetworkTableModel.h"
#include "ui/NetworkTableView.h"
#include "ui/ToolbarController.h"

namespace tw {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The row of the controller's list behind a view's row.
int sourceRow(const QTableView* v, const QModelIndex& i) {
  if (!i.isValid()) return -1;
  auto* p = qobject_cast<const NetworkFilterProxy*>(v->model());
  return p ? p->sourceRowOf(i.row()) : i.row();
}

// With several rows selected, the one last clicked is the one the drawer shows.
int selectedRow(const QTableView* v) {
  QItemSelectionModel* sm = v->selectionModel();
  if (!sm) return -1;
  const QModelIndex current = sm->currentIndex();
  // The current cell can be an unselected one, since a Ctrl-click that deselects a row leaves it
  // current, so it counts only while its row is selected.
  if (current.isValid() && sm->isRowSelected(current.row(), current.parent())) return sourceRow(v, current);
  const QModelIndexList rows = sm->selectedRows();
  // The first row in Qt's own list of the selection, which need not be the topmost on screen.
  return rows.isEmpty() ? -1 : sourceRow(v, rows.front());
}

// The model m gives the table's kind and column widths, while shown is what the view displays. The
// model must be set first, because the header has no sections to size until then. Column i of m is
// also section i of the header, as the proxy keeps the columns.
void setupTable(QTableView* v, NetworkTableModel* m, QAbstractItemModel* shown) {
  v->setModel(shown);
  v->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Several rows at once: the graphs show each of them.
  v->setSelectionMode(QAbstractItemView::ExtendedSelection);
  v->setWordWrap(false);
  v->setTextElideMode(Qt::ElideRight);
  v->setAlternatingRowColors(true);
  // Unsorted until a header is clicked: the controller's own order.
  v->horizontalHeader()->setSortIndicatorClearable(true);
  // This must come before sorting is enabled, because setSortingEnabled sorts at once by whatever
  // section the indicator names.
  v->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  v->setSortingEnabled(true);
  // Cells of the log can be opened for editing by a double click or the edit key. The scan table
  // starts no editor.
  v->setEditTriggers(m->table() == TableId::Log
                         ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                         : QAbstractItemView::NoEditTriggers);
  // Fixed row heights: rows inserted into a 100k-row log measure nothing.
  QHeaderView* rows = v->verticalHeader();
  rows->setSectionResizeMode(QHeaderView::Fixed);
  // One line of text plus 6 pixels: a font 17 pixels high gives rows of 23.
  rows->setDefaultSectionSize(v->fontMetrics().height() + 6);
  rows->hide();
  QHeaderView* cols = v->horizontalHeader();
  cols->setSectionResizeMode(QHeaderView::Interactive);
  cols->setStretchLastSection(true);
  cols->setHighlightSections(false);
  for (size_t i = 0; i < m->columns().size(); ++i)
    cols->resizeSection(static_cast<int>(i), m->columns()[i].width);
}

// QProgressBar repaints at once when its value moves, and a repaint at once
// paints everything waiting in the window (the tables too) inside the
// caller's event: with updates held the bar is repainted with the rest.
void setBarValue(QProgressBar* bar, int value) {
  // Leaving early matters, since switching updates back on asks for a repaint even when nothing
  // has changed.
  if (bar->value() == value) return;
  bar->setUpdatesEnabled(false);
  bar->setValue(value);
  // Switching updates back on schedules the repaint for later instead of doing it inside this
  // call.
  bar->setUpdatesEnabled(true);
}

// The format is set before the text, so a name that looks like markup is shown letter by letter
// and not rendered.
QLabel* plainLabel(const QString& text, QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setTextFormat(Qt::PlainText);
  l->setText(text);
  return l;
}

}  // namespace

MainWindow::MainWindow(ScanController* scan, SettingsStore* settings, std::function<void()> showPrefs,
                       std::function<void()> showGpsWindow, QWidget* parent)
    : QMainWindow(parent),
      scan_(scan),
      settings_(settings),
      showPrefs_(std::move(showPrefs)),
      showGpsWindow_(std::move(showGpsWindow)),
      panels_(this, settings) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(QStringLiteral("Tarnwick"));
  setWindowIcon(QIcon(QStringLiteral(":/icons/tarnwick.svg")));
  setMinimumSize(480, 360);
  // In this order: each step uses what the ones before it built, and the
  // docks, status bar and focus chain follow the order the parts are made.
  buildStatusView();
  buildFileProgress();
  loadWirelessColumns();
  buildTables();
  buildCentre();
  buildDrawer();
  buildActions();
  buildGraphs();
  buildFilter();
  connectTables();
  restoreViewState();
  buildMenus();
  buildToolbar();
  restoreWindowLayout();
}

// The status view: progress indicator and status text, shown by the Status toolbar item.
void MainWindow::buildStatusView() {
  statusView_ = new QWidget(this);
  statusView_->setObjectName(QStringLiteral("statusView"));
  auto* sl = new QHBoxLayout(statusView_);
  sl->setContentsMargins(4, 2, 4, 2);
  progress_ = new QProgressBar(statusView_);
  progress_->setObjectName(QStringLiteral("progress"));
  // Never busy (range 0..0): a busy bar repaints some 60 times a second,
  // which kept the idle program on the CPU (0.67 s in 24 s under Xvfb, even
  // moving only 0.4 s per scan). It fills for a moment as each scan comes back.
  progress_->setRange(0, 1);
  progress_->setValue(0);
  progress_->setTextVisible(false);
  progress_->setFixedSize(64, 12);
  QSizePolicy keep = progress_->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  progress_->setSizePolicy(keep);
  progress_->hide();
  busyTimer_.setSingleShot(true);
  busyTimer_.setInterval(400);
  connect(&busyTimer_, &QTimer::timeout, this, [this] { setBarValue(progress_, 0); });
  // The toolbar item has a fixed size; a broker's address and state may not fit.
  statusText_ = new ElidedLabel(statusView_);
  statusText_->setTextFormat(Qt::PlainText);
  statusText_->setText(tr("Starting..."));
  statusText_->setMinimumWidth(0);
  statusText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  statusText_->setObjectName(QStringLiteral("statusText"));
  sl->addWidget(progress_);
  sl->addWidget(statusText_, 1);
  statusView_->setFixedSize(240, 28);
  statusView_->hide();
}

// A file being read and merged: in the status bar, with its own bar and
// words, so that it never reads as the scan's indicator above.
void MainWindow::buildFileProgress() {
  fileProgressText_ = plainLabel(QString(), this);
  fileProgressText_->setObjectName(QStringLiteral("fileProgressText"));
  fileProgress_ = new QProgressBar(this);
  fileProgress_->setObjectName(QStringLiteral("fileProgress"));
  fileProgress_->setTextVisible(false);
  fileProgress_->setMaximumWidth(200);
  statusBar()->addWidget(fileProgressText_);
  statusBar()->addWidget(fileProgress_);
  fileProgressText_->hide();  // until a file is read: the status bar may show the filter's count alone
  fileProgress_->hide();
  statusBar()->hide();
  fileProgressTimer_.setSingleShot(true);
  fileProgressTimer_.setInterval(100);
  connect(&fileProgressTimer_, &QTimer::timeout, this, [this] {
    if (fileProgress_->maximum() > 0) setBarValue(fileProgress_, fileDone_);
  });
}

void MainWindow::loadWirelessColumns() {
  wirelessShown_ = defaultWirelessColumns();
  if (!settings_) return;
  // Kept as the identifiers shown; one not known (a newer version's) is left out.
  std::optional<Value> saved = settings_->objectForKey(kWirelessColumnsKey);
  if (!saved || !saved->isArray()) return;
  wirelessShown_.clear();
  for (const Value& v : saved->asArray()) {
    if (!v.isString()) continue;
    for (const TableColumn& c : wirelessColumns())
      if (c.identifier == v.asString()) wirelessShown_.push_back(c.identifier);
  }
}

// The scan table above the log, each over its sorting and filtering proxy.
void MainWindow::buildTables() {
  scanModel_ = new NetworkTableModel(scan_, TableId::Scan, tableColumns(TableId::Scan, wirelessShown_), this);
  logModel_ = new NetworkTableModel(scan_, TableId::Log, tableColumns(TableId::Log, wirelessShown_), this);
  splitter_ = new QSplitter(Qt::Vertical, this);
  scanProxy_ = new NetworkFilterProxy(scanModel_, this);
  logProxy_ = new NetworkFilterProxy(logModel_, this);
  splitter_->setObjectName(QStringLiteral("splitter"));
  table_ = addTable(tr("Current Scan"), scanModel_, scanProxy_, "table");
  logtable_ = addTable(tr("Log"), logModel_, logProxy_, "logtable");
  history_ = new EditHistory(scan_, this);
  logModel_->onEdit = [this](size_t row, KeyId k, Value v) { history_->edit(row, k, std::move(v)); };
  networkView(TableId::Log)->editComment = [this](int row) { editCommentAt(row); };
  // The views' rows are the sorting proxy's: the log's row is behind it.
  networkView(TableId::Log)->removeRow = [this](int row) {
    const int entry = logProxy_->mapToSource(logProxy_->index(row, 0)).row();
    if (entry >= 0) history_->removeRow(static_cast<size_t>(entry));  // no question: Undo brings it back
  };
  splitter_->setStretchFactor(0, 1);
  splitter_->setStretchFactor(1, 2);
}

// A titled table in the splitter; its header's context menu chooses the columns.
NetworkTableView* MainWindow::addTable(const QString& title, NetworkTableModel* m, NetworkFilterProxy* shown,
                                       const char* name) {
  auto* box = new QWidget(splitter_);
  auto* l = new QVBoxLayout(box);
  l->setContentsMargins(6, 4, 6, 4);
  l->addWidget(plainLabel(title, box));
  auto* v = new NetworkTableView(box);
  v->setObjectName(QString::fromLatin1(name));
  v->setItemDelegate(new CellDelegate(v));
  setupTable(v, m, shown);
  v->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(v->horizontalHeader(), &QHeaderView::customContextMenuRequested, this,
          [this, v](const QPoint& at) { columnMenu()->popup(v->horizontalHeader()->mapToGlobal(at)); });
  l->addWidget(v);
  splitter_->addWidget(box);
  const TableId t = m->table();
  connect(v, &QTableView::clicked, this, [this, t](const QModelIndex& i) { rowClicked(t, i); });
  return v;
}

// The filter bar above the tables.
void MainWindow::buildCentre() {
  filterBar_ = new FilterBar(this);
  auto* centre = new QWidget(this);
  auto* cl = new QVBoxLayout(centre);
  cl->setContentsMargins(0, 0, 0, 0);
  cl->setSpacing(0);
  cl->addWidget(filterBar_);
  cl->addWidget(splitter_, 1);
  setCentralWidget(centre);
}

void MainWindow::buildDrawer() {
  drawer_ = new DetailsDrawer(this);
  addDockWidget(Qt::RightDockWidgetArea, drawer_);
  drawer_->hide();
  connect(drawer_->detailComments, &QLineEdit::editingFinished, this, [this] {
    const int row = selectedLogRow();
    if (row >= 0) history_->edit(static_cast<size_t>(row), key::comments, Value::string(commentText()));
  });
}

void MainWindow::buildToolbar() {
  toolControl_ = new ToolbarController(this);
  toolControl_->statusView = statusView_;
  toolControl_->mainWindow = this;
  toolControl_->detailDrawer = drawer_;
  toolControl_->actions = &actions_;
  toolControl_->settings = settings_;
}

void MainWindow::restoreWindowLayout() {
  resize(900, 600);
  restoreLayout();
  if (!graphs_->isHidden()) makeRoomForGraphs();
  // A quit by signal or by the session saves the layout too; a window never shown has none.
  connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
    if (testAttribute(Qt::WA_WState_ExplicitShowHide) && !isHidden()) saveLayout();
  });
}

NetworkTableView* MainWindow::networkView(TableId t) const {
  // The cast holds because addTable creates both views as NetworkTableView. A view of another
  // class put in their place would break it.
  return static_cast<NetworkTableView*>(tableView(t));
}

namespace {

// The preferences keys of the layout, each a base64 text of Qt's state bytes.
constexpr char kGeometryKey[] = "MainWindowGeometry";
constexpr char kStateKey[] = "MainWindowState";
constexpr char kSplitterKey[] = "MainWindowSplitter";
constexpr char kScanColumnsKey[] = "ScanTableColumns";
constexpr char kLogColumnsKey[] = "LogTableColumns";

}  // namespace

// Called from the quit action, from closeEvent and on aboutToQuit. One quit may pass through more
// than one of them, and then the same keys are simply written again.
void MainWindow::saveLayout() {
  if (!settings_) return;
  auto put = [this](const char* key, const QByteArray& bytes) {
    settings_->setObject(key, Value::string(bytes.toBase64().toStdString()));
  };
  put(kGeometryKey, saveGeometry());
  put(kStateKey, saveState());
  put(kSplitterKey, splitter_->saveState());
  put(kScanColumnsKey, table_->horizontalHeader()->saveState());
  put(kLogColumnsKey, logtable_->horizontalHeader()->saveState());
}

void MainWindow::restoreLayout() {
  if (!settings_) return;
  auto get = [this](const char* key) -> QByteArray {
    auto v = settings_->objectForKey(key);
    // A missing value or one of another type comes back as empty bytes, which the calls below take
    // as nothing saved.
    if (!v || !v->isString()) return {};
    return QByteArray::fromBase64(QByteArray(v->asString().data(), static_cast<qsizetype>(v->asString().size())));
  };
  // Each state is checked by Qt: a damaged one is ignored and the default stays.
  if (QByteArray b = get(kGeometryKey); !b.isEmpty()) restoreGeometry(b);
  if (QByteArray b = get(kStateKey); !b.isEmpty()) restoreState(b);
  if (QByteArray b = get(kSplitterKey); !b.isEmpty()) splitter_->restoreState(b);
  if (QByteArray b = get(kScanColumnsKey); !b.isEmpty()) table_->horizontalHeader()->restoreState(b);
  if (QByteArray b = get(kLogColumnsKey); !b.isEmpty()) logtable_->horizontalHeader()->restoreState(b);
}

bool MainWindow::mayQuit() {
  if (!scan_ || !scan_->prefs() || scan_->prefs()->saveLogChecked() || !scan_->files().hasUnsavedChanges()) return true;
  const int answer = runQuestion(
      this, tr("Save the log before quitting?"),
      tr("The log holds networks or comments that are in no saved file. They are lost if you don't save them."),
      {tr("Save..."), tr("Don't Save"), tr("Cancel")}, 2, QStringLiteral("quitQuestion"));
  if (answer == 0) return scan_->files().saveLogNow();
  return answer == 1;
}

void MainWindow::clearLogAsking() {
  if (!scan_) return;
  // "save log" does not count here: the emptied log is what quit would save.
  if ((scan_->files().hasUnsavedChanges() || scan_->files().logHasComments()) &&
      runQuestion(this, tr("Clear the log?"),
                  tr("The log holds comments or networks that are in no saved file. Clearing it removes them."),
                  {tr("Clear"), tr("Cancel")}, 1, QStringLiteral("clearQuestion"), 1) != 0)
    return;
  history_->clearLog();
}

// row is the view's (the sorting proxy's, which keeps the model's columns).
void MainWindow::editCommentAt(int row) {
  // The column is looked up on each call because its position shifts as wireless columns are shown
  // or hidden. It is negative when the table has no such column.
  const int column = logModel_->columnOf("comments");
  if (row < 0 || column < 0) return;
  const QModelIndex at = logProxy_->index(row, column);
  // The cell is made current before its editor opens, so the selection and the editor stand on the
  // same entry.
  logtable_->setCurrentIndex(at);
  logtable_->edit(at);
}

void MainWindow::showAbout() {
  runPlainAlert(this, tr("About Tarnwick"), tr("Tarnwick %1\nA Wi-Fi scanner for Linux.").arg(QStringLiteral(TARNWICK_VERSION)),
                QStringLiteral("OK"),
                tr("Built with Qt %1 (LGPL 3), libnl (LGPL 2.1), libpcap (BSD), libsndfile (LGPL 2.1), "
                   "PulseAudio's simple API (LGPL 2.1), eSpeak NG (GPL 3), libudev (LGPL 2.1), libgps (BSD), "
                   "libmosquitto (EPL 2.0 or EDL 1.0) and OpenSSL (Apache 2.0).")
                    .arg(QString::fromLatin1(qVersion())));
}

void MainWindow::showHelp() {
  QDialog dialog(this);
  dialog.setObjectName(QStringLiteral("helpWindow"));
  dialog.setWindowTitle(tr("Tarnwick Help"));
  auto* layout = new QVBoxLayout(&dialog);
  auto* text = new QTextBrowser(&dialog);
  text->setObjectName(QStringLiteral("userGuide"));
  text->setAccessibleName(tr("User guide"));
  QFile guide(QStringLiteral(":/help/user-guide.md"));
  // Our own text, shipped in the program: the only Markdown this window shows.
  if (guide.open(QIODevice::ReadOnly)) text->setMarkdown(QString::fromUtf8(guide.readAll()));
  layout->addWidget(text);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  dialog.resize(720, 560);
  dialog.exec();
}

MainWindow::~MainWindow() {
  // An editor still open commits as its widgets go, when this window is
  // half taken down: that value goes straight to the log, not through the history.
  if (logModel_) logModel_->onEdit = nullptr;
}

// The menu is made on first use and kept. On every call its ticks are set afresh from
// wirelessShown_, which is the one record of what is shown.
QMenu* MainWindow::columnMenu() {
  if (!columnMenu_) {
    columnMenu_ = new QMenu(this);
    columnMenu_->setObjectName(QStringLiteral("columnMenu"));
    for (const TableColumn& c : wirelessColumns()) {
      QAction* a = columnMenu_->addAction(c.title);
      a->setObjectName(QString::fromStdString("column-" + c.identifier));
      a->setCheckable(true);
      connect(a, &QAction::toggled, this, [this, id = c.identifier](bool on) { showWirelessColumn(id, on); });
    }
  }
  const auto actions = columnMenu_->actions();
  const auto all = wirelessColumns();
  // Action i belongs to column i of wirelessColumns(), so the menu may hold nothing but these
  // actions, in this order.
  for (qsizetype i = 0; i < actions.size(); ++i) {
    const std::string& id = all[static_cast<size_t>(i)].identifier;
    // toggled stands for the user's choice and leads to showWirelessColumn. Setting the ticks to
    // match the present state must not look like one.
    QSignalBlocker quiet(actions[i]);
    actions[i]->setChecked(std::find(wirelessShown_.begin(), wirelessShown_.end(), id) != wirelessShown_.end());
  }
  return columnMenu_;
}

void MainWindow::showWirelessColumn(const std::string& identifier, bool shown) {
  auto it = std::find(wirelessShown_.begin(), wirelessShown_.end(), identifier);
  // Nothing to do when the column is already as asked. Past this test, a call to hide has a real
  // element in it, which the erase below needs.
  if (shown == (it != wirelessShown_.end())) return;
  if (shown) {
    // Kept in the chooser's order.
    std::vector<std::string> next;
    // The list is rebuilt by walking the full set: with A and C shown, adding B gives A, B, C and
    // not A, C, B.
    for (const TableColumn& c : wirelessColumns())
      if (c.identifier == identifier || std::find(wirelessShown_.begin(), wirelessShown_.end(), c.identifier) !=
                                            wirelessShown_.end())
        next.push_back(c.identifier);
    wirelessShown_ = std::move(next);
  } else {
    wirelessShown_.erase(it);
  }
  applyColumns();
  if (settings_) {
    // Written as an array of identifiers, the form the constructor reads back.
    Array ids;
    for (const std::string& id : wirelessShown_) ids.push_back(Value::string(id));
    settings_->setObject(kWirelessColumnsKey, Value::array(std::move(ids)));
  }
}

// Gives both tables the columns of wirelessShown_ without losing widths or extra columns. The
// widths and the extras must be read before setColumns, which replaces the list they come from.
void MainWindow::applyColumns() {
  for (NetworkTableModel* m : {scanModel_, logModel_}) {
    QTableView* v = m == scanModel_ ? table_ : logtable_;
    // The widths the user gave stay with their columns.
    std::vector<std::pair<std::string, int>> widths;
    // Widths are remembered by identifier, as a column's index changes when one before it is added
    // or removed.
    for (size_t i = 0; i < m->columns().size(); ++i)
      widths.emplace_back(m->columns()[i].identifier, v->horizontalHeader()->sectionSize(static_cast<int>(i)));
    std::vector<TableColumn> columns = tableColumns(m->table(), wirelessShown_);
    // Columns the chooser does not offer (the wiring's, a collector's Sensor) keep their place.
    std::vector<std::string> offered;
    // Whatever the model holds beyond these two lists was added from elsewhere, and tableColumns
    // may not bring it back, so it is put in again by hand.
    for (const auto& list : {defaultColumns(m->table()), wirelessColumns()})
      for (const TableColumn& c : list) offered.push_back(c.identifier);
    // An extra column goes back to its old index, or to the end if the new list is shorter: one at
    // index 9 lands at 7 when only 7 columns are left. Going upwards counts the extras already put
    // back.
    for (size_t i = 0; i < m->columns().size(); ++i)
      if (std::find(offered.begin(), offered.end(), m->columns()[i].identifier) == offered.end())
        columns.insert(columns.begin() + static_cast<std::ptrdiff_t>(std::min(i, columns.size())), m->columns()[i]);
    m->setColumns(std::move(columns));
    // A column that was there before gets the width it had, and a newly shown one starts with its
    // default.
    for (size_t i = 0; i < m->columns().size(); ++i) {
      int width = m->columns()[i].width;
      for (const auto& [id, w] : widths)
        if (id == m->columns()[i].identifier) width = w;
      v->horizontalHeader()->resizeSection(static_cast<int>(i), width);
    }
  }
}

Toolbar* MainWindow::toolbar() const { return toolControl_->toolbar(); }

void MainWindow::buildActions() {
  auto make = [this](const QString& text, auto handler) {
    auto* a = new QAction(text, this);
    connect(a, &QAction::triggered, this, handler);
    return a;
  };
  actions_.save = make(tr("&Save Log..."), [this] {
    if (scan_) scan_->files().saveLogAction();
  });
  actions_.save->setShortcut(QKeySequence::Save);
  actions_.open = make(tr("&Open Log..."), [this] {
    if (scan_) scan_->files().openLogAction();
  });
  actions_.open->setShortcut(QKeySequence::Open);
  actions_.clear = make(tr("&Clear Log"), [this] { clearLogAsking(); });
  actions_.clear->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
  actions_.quit = make(tr("&Quit"), [this] {
    if (!mayQuit()) return;
    // Asked once: Qt's quit closes this window, which would ask again.
    quitAgreed_ = true;
    saveLayout();
    QCoreApplication::quit();
  });
  actions_.quit->setShortcut(QKeySequence::Quit);
  actions_.quit->setMenuRole(QAction::QuitRole);
  actions_.prefs = make(tr("&Preferences..."), [this] {
    if (showPrefs_) showPrefs_();
  });
  actions_.prefs->setShortcut(QKeySequence::keyBindings(QKeySequence::Preferences).isEmpty()
                                  ? QKeySequence(Qt::CTRL | Qt::Key_Comma)
                                  : QKeySequence(QKeySequence::Preferences));
  actions_.prefs->setMenuRole(QAction::PreferencesRole);
  actions_.pause = make(tr("Pause Scan"), [this] {
    if (scan_) scan_->pauseScan();
  });
  actions_.pause->setObjectName(QStringLiteral("pauseMenu"));
  actions_.pause->setIconText(tr("Pause"));
  actions_.pause->setIcon(QIcon::fromTheme(QStringLiteral("media-playback-pause")));
  actions_.pause->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
  actions_.gpsWindow = make(tr("&GPS Window"), [this] {
    if (showGpsWindow_) showGpsWindow_();
  });
  actions_.gpsWindow->setObjectName(QStringLiteral("gpsMenu"));
  actions_.gpsWindow->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
  actions_.details = make(tr("Network &Details"), [this] { drawer_->toggle(); });
  actions_.details->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
  actions_.customizeToolbar = make(tr("Customize &Toolbar..."), [this] {
    if (Toolbar* tb = toolbar()) tb->runCustomizationPalette();
  });
  actions_.customizeToolbar->setIcon(
      QIcon::fromTheme(QStringLiteral("configure"), QIcon::fromTheme(QStringLiteral("preferences-desktop"))));
}

void MainWindow::buildMenus() {
  QMenu* file = menuBar()->addMenu(tr("&File"));
  file->addActions({actions_.save, actions_.open, actions_.clear});
  file->addSeparator();
  file->addAction(actions_.quit);
  QMenu* edit = menuBar()->addMenu(tr("&Edit"));
  QAction* undo = history_->stack().createUndoAction(this, tr("&Undo"));
  undo->setShortcut(QKeySequence::Undo);
  undo->setObjectName(QStringLiteral("undo"));
  QAction* redo = history_->stack().createRedoAction(this, tr("&Redo"));
  redo->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence::Redo});
  redo->setObjectName(QStringLiteral("redo"));
  edit->addActions({undo, redo});
  edit->addSeparator();
  edit->addAction(actions_.prefs);
  QMenu* scanMenu = menuBar()->addMenu(tr("&Scan"));
  scanMenu->addAction(actions_.pause);
  QMenu* window = menuBar()->addMenu(tr("&Window"));
  window->addActions({actions_.gpsWindow, actions_.details, actions_.graphs, actions_.customizeToolbar});
  edit->addSeparator();
  edit->addActions({actions_.filter, actions_.defaultOrder});
  QMenu* help = menuBar()->addMenu(tr("&Help"));
  help_ = help->addAction(tr("Tarnwick &Help"), this, [this] { showHelp(); });
  help_->setShortcut(QKeySequence::HelpContents);
  about_ = help->addAction(tr("&About Tarnwick"), this, [this] { showAbout(); });
  about_->setMenuRole(QAction::AboutRole);
}

void MainWindow::setStatusText(const std::string& text) { statusText_->setText(q(text)); }

// Nothing moves here: the indicator is only shown or hidden, and scanListReplaced fills it while
// it is shown. Switching off also stops the timer and empties the bar, so it does not come back
// full.
void MainWindow::setProgressAnimating(bool on) {
  progress_->setVisible(on);
  if (!on) {
    busyTimer_.stop();
    setBarValue(progress_, 0);
  }
}

void MainWindow::setPauseMenuTitle(const std::string& title) {
  actions_.pause->setText(q(title));
  // The toolbar item says what a press does, as the menu item does.
  const bool resume = title.rfind("Resume", 0) == 0;
  // The title only has to begin with "Resume": "Resume Scan" gives the start icon, and any other
  // title gives Pause. A change of that first word in the controller has to be made here too.
  actions_.pause->setIconText(resume ? tr("Resume") : tr("Pause"));
  actions_.pause->setIcon(QIcon::fromTheme(resume ? QStringLiteral("media-playback-start")
                                                  : QStringLiteral("media-playback-pause")));
}

// May be called very often during a merge, so the text and range are touched only when they
// differ. A total of 0 means not known yet.
void MainWindow::setFileProgress(const std::string& text, size_t done, size_t total) {
  const QString t = q(text);
  if (fileProgressText_->text() != t) fileProgressText_->setText(t);
  // Until the count is known the bar is busy; then it fills as entries merge.
  const int max = total > 0 ? static_cast<int>(std::min<size_t>(total, INT_MAX)) : 0;
  // A range of 0..0 makes the bar busy, and the first known total ends that. Totals beyond an int
  // are cut to INT_MAX, since the bar counts in ints.
  if (fileProgress_->maximum() != max) fileProgress_->setRange(0, max);
  // Held to the maximum because QProgressBar ignores a value outside its range: 120 done of 100 is
  // kept as 100.
  fileDone_ = max > 0 ? static_cast<int>(std::min<size_t>(done, static_cast<size_t>(max))) : 0;
  // The value follows in a later event, ten times a second at most: the
  // merge's slices need not redraw the bar each time.
  if (max > 0 && !fileProgressTimer_.isActive()) fileProgressTimer_.start();
  fileProgressText_->show();
  fileProgress_->show();
  if (statusBar()->isHidden()) statusBar()->show();
}

void MainWindow::endFileProgress() {
  // Stopped first, so a tick still pending cannot put a value into the bar after its reset.
  fileProgressTimer_.stop();
  // The filter's count stays while the filter does.
  statusBar()->setVisible(!filterCount_->isHidden());
  fileProgressText_->hide();
  fileProgress_->hide();
  // The empty text is the sign by which updateFilterCount knows that no file is being read and the
  // status bar may be hidden.
  fileProgressText_->clear();
  fileProgress_->reset();
}

// The models move their rows as the lists change, so a selection and an
// open cell editor stay on the entry they were made on when new networks
// push it down.
void MainWindow::scanListReplaced() {
  scanModel_->noteListReplaced();
  // A scan came back: the indicator fills for a moment.
  if (progress_->isVisibleTo(statusView_)) {
    setBarValue(progress_, 1);
    busyTimer_.start();
  }
  // The scan table's selection stays on its rows, which now hold other
  // networks; the graphs, the stream's next consumer, draw them.
  selectionChanged(false);
}

// The batch is told after the log changed, so every row is told where it
// stands now (forEachChange): the new top entries as one insert, then a
// file's appended ranges and one dataChanged per range of rows changed alike.
void MainWindow::showBatch(const ObservationBatch& b) {
  const size_t k = b.enteredAtTop();
  bool removes = false;
  for (const LogChange& c : b.changes)
    removes |= c.kind == LogChange::Kind::Removed || c.kind == LogChange::Kind::Cleared;
  if (removes && k > 0) {
    // Rows gone and rows new in one batch (no producer makes one): told as all
    // rows gone and the log's rows new.
    logRowsRemoved(0, logModel_->rowCount());
    logRowsInserted(0, static_cast<int>(scan_ ? scan_->logrecords().size() : 0));
    if (b.scanListReplaced) scanListReplaced();
    return;
  }
  struct Range {
    size_t first, count;
    std::optional<KeyId> key;
  };
  std::vector<Range> appended, changed;
  size_t topIn = 0;  // top entries not told yet
  const auto flush = [&] {
    if (topIn > 0) logRowsInserted(0, static_cast<int>(topIn));
    topIn = 0;
    for (const Range& r : appended) logRowsInserted(static_cast<int>(r.first), static_cast<int>(r.count));
    for (const Range& r : changed) {
      if (r.key) logModel_->noteValuesChanged(static_cast<int>(r.first), static_cast<int>(r.count), *r.key);
      else logRowsChanged(static_cast<int>(r.first), static_cast<int>(r.count));
    }
    appended.clear();
    changed.clear();
  };
  // The sorted view places the batch's rows once all of it is told.
  logProxy_->beginBatch();
  b.forEachChange([&](const LogChange& c, size_t first) {
    switch (c.kind) {
      case LogChange::Kind::Entered:
        if (c.record) {
          ++topIn;
        } else if (!appended.empty() && appended.back().first + appended.back().count == first) {
          appended.back().count += c.count;
        } else {
          appended.push_back({first, c.count, {}});
        }
        break;
      case LogChange::Kind::Changed: {
        if (!changed.empty() && changed.back().key == c.key && first <= changed.back().first + changed.back().count &&
            first + c.count >= changed.back().first) {
          Range& last = changed.back();
          const size_t end = std::max(last.first + last.count, first + c.count);
          last.first = std::min(last.first, first);
          last.count = end - last.first;
        } else {
          changed.push_back({first, c.count, c.key});
        }
        break;
      }
      case LogChange::Kind::Removed:  // in batches without new entries: rows as they were then
        flush();
        logRowsRemoved(static_cast<int>(c.first), static_cast<int>(c.count));
        break;
      case LogChange::Kind::Cleared:
        flush();
        logRowsRemoved(0, logModel_->rowCount());
        break;
      case LogChange::Kind::Loaded:
        break;
    }
  });
  flush();
  logProxy_->endBatch();
  if (b.scanListReplaced) scanListReplaced();
}

// These notices count rows in the controller's list, which the model shares, so they skip the
// mapping that rows from a view need.
void MainWindow::logRowsInserted(int first, int count) { logModel_->noteRowsInserted(first, count); }

void MainWindow::logRowsRemoved(int first, int count) { logModel_->noteRowsRemoved(first, count); }

void MainWindow::logRowsChanged(int first, int count) { logModel_->noteRowsChanged(first, count); }

void MainWindow::logValueChanged(int row, KeyId key) { logModel_->noteValueChanged(row, key); }

void MainWindow::signalColoursChanged() {
  scanModel_->noteColoursChanged();
  logModel_->noteColoursChanged();
}

void MainWindow::setDetailText(DetailField field, const std::string& text) {
  const QString t = q(text);
  switch (field) {
    case DetailField::Name: drawer_->detailName->setText(t); break;
    case DetailField::MAC: drawer_->detailMAC->setText(t); break;
    case DetailField::Vendor: drawer_->detailVendor->setText(t); break;
    case DetailField::Type: drawer_->detailType->setText(t); break;
    case DetailField::Lat: drawer_->detailLat->setText(t); break;
    case DetailField::Lon: drawer_->detailLon->setText(t); break;
    // Setting the text from code does not emit editingFinished, so filling the field for another
    // network is not taken for a comment by the user.
    case DetailField::Comments: drawer_->detailComments->setText(t); break;
    case DetailField::GPSText: drawer_->detailGPSText->setText(t); break;
    case DetailField::Wireless: drawer_->detailWireless->setText(t); break;
  }
}

void MainWindow::setDetailFields(const std::vector<std::pair<std::string, std::string>>& fields) {
  drawer_->setFields(fields);
}

void MainWindow::setCommentEnabled(bool enabled) { drawer_->detailComments->setEnabled(enabled); }

// A row of the controller's log, not of the sorted view, or -1 when nothing is selected.
int MainWindow::selectedLogRow() const { return selectedRow(logtable_); }

std::string MainWindow::commentText() const { return drawer_->detailComments->text().toStdString(); }

void MainWindow::showAlert(const std::string& title, const std::string& message) {
  runPlainAlert(this, q(title), q(message), QStringLiteral("OK"));
}

void MainWindow::showDetailedAlert(const std::string& title, const std::string& message,
                                   const std::string& detail) {
  runPlainAlert(this, q(title), q(message), QStringLiteral("OK"), q(detail));
}

void MainWindow::rowClicked(TableId t, const QModelIndex& index) { showDetails(t, sourceRow(tableView(t), index)); }

void MainWindow::showDetails(TableId t, int row) {
  if (!scan_ || row < 0) return;
  const NetworkRecord* r = model(t)->record(row);
  if (!r) return;
  const DrawerText text = drawerText(*r, scan_->prefs() && scan_->prefs()->GPSIsEnabled());
  for (const auto& [field, line] : text.lines) setDetailText(field, line);
  setDetailFields(text.fields);
  setCommentEnabled(t == TableId::Log);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // Needs no null test, since the constructor makes toolControl_ before it first resizes the
  // window.
  toolControl_->onWindowResized();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The quit action has already asked and set the flag, so the question does not come twice. If
  // the user cancels here, the event is ignored and the window stays open.
  if (!quitAgreed_ && !mayQuit()) {
    event->ignore();
    return;
  }
  quitAgreed_ = true;
  saveLayout();
  event->accept();
  toolControl_->onWindowClosed();
}

// ---------------------------------------------------------------- sorting, filtering and the graphs
//
// Kept in the preferences: "Scan Table Sort" and "Log Table Sort" (a column's
// key and "ascending" or "descending", empty for the controller's order),
// "Filter Security" and "Filter Bands" (the toggles), "Filter Bar Shown",
// "Graphs Shown" and "Graph Minutes".

namespace {

const char* sortKey(TableId t) { return t == TableId::Scan ? "Scan Table Sort" : "Log Table Sort"; }

}  // namespace

// The graphs dock beside the drawer; its action is in the Window menu.
void MainWindow::buildGraphs() {
  graphs_ = new GraphsDock(scan_, this);
  addDockWidget(Qt::RightDockWidgetArea, graphs_);
  graphs_->hide();
  actions_.graphs = graphs_->toggleViewAction();
  actions_.graphs->setText(tr("&Graphs"));
  actions_.graphs->setObjectName(QStringLiteral("graphsMenu"));
  actions_.graphs->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G));
  actions_.graphs->setIcon(QIcon::fromTheme(QStringLiteral("utilities-system-monitor"),
                                            QIcon(QStringLiteral(":/icons/graphs.svg"))));
  connect(actions_.graphs, &QAction::toggled, this, [this](bool on) {
    if (on) makeRoomForGraphs();
    if (settings_) settings_->setObject("Graphs Shown", Value::boolean(on));
  });
  // Hidden, the graphs are told no selection; shown, they get it before they draw.
  connect(graphs_, &QDockWidget::visibilityChanged, this, [this](bool on) {
    if (on) selectionChanged(false);
  });
  connect(graphs_, &GraphsDock::minutesChanged, this, [this](int m) {
    if (settings_) settings_->setObject("Graph Minutes", Value::integer(m));
  });
}

// The filter bar's commands, what it keeps, and the count it shows in the status bar.
void MainWindow::buildFilter() {
  actions_.filter = new QAction(tr("&Filter..."), this);
  actions_.filter->setObjectName(QStringLiteral("filterMenu"));
  actions_.filter->setShortcut(QKeySequence::Find);
  actions_.filter->setIcon(QIcon::fromTheme(QStringLiteral("edit-find"), QIcon(QStringLiteral(":/icons/filter.svg"))));
  connect(actions_.filter, &QAction::triggered, this, [this] { filterBar_->open(); });
  actions_.defaultOrder = new QAction(tr("Default &Order"), this);
  actions_.defaultOrder->setObjectName(QStringLiteral("defaultOrderMenu"));
  connect(actions_.defaultOrder, &QAction::triggered, this, [this] {
    for (TableId t : {TableId::Scan, TableId::Log}) tableView(t)->sortByColumn(-1, Qt::AscendingOrder);
  });

  filterBar_->hide();
  connect(filterBar_, &FilterBar::changed, this, [this] { applyFilter(); });
  connect(filterBar_, &FilterBar::shownChanged, this, [this](bool shown) {
    applyFilter();
    if (settings_) settings_->setObject("Filter Bar Shown", Value::boolean(shown));
  });
  connect(filterBar_, &FilterBar::togglesChanged, this, [this](unsigned security, unsigned bands) {
    if (!settings_) return;
    settings_->setObject("Filter Security", Value::integer(security));
    settings_->setObject("Filter Bands", Value::integer(bands));
  });

  filterCount_ = plainLabel(QString(), this);
  filterCount_->setObjectName(QStringLiteral("filterCount"));
  statusBar()->addPermanentWidget(filterCount_);
  filterCount_->hide();
  // Rows come and go one by one as networks are heard: count once they have.
  countTimer_.setSingleShot(true);
  countTimer_.setInterval(0);
  connect(&countTimer_, &QTimer::timeout, this, [this] { updateFilterCount(); });
}

// What follows the tables' rows, selection and sort: the count, the graphs and the settings.
void MainWindow::connectTables() {
  for (TableId t : {TableId::Scan, TableId::Log}) {
    NetworkFilterProxy* p = proxy(t);
    auto later = [this] { countTimer_.start(); };
    connect(p, &QAbstractItemModel::rowsInserted, this, later);
    connect(p, &QAbstractItemModel::rowsRemoved, this, later);
    connect(p, &QAbstractItemModel::modelReset, this, later);
    connect(p, &QAbstractItemModel::layoutChanged, this, later);
    connect(p, &NetworkFilterProxy::progressChanged, this, [this] { updateFilterCount(); });
    QTableView* v = tableView(t);
    connect(v->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { selectionChanged(); });
    connect(v->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this, [this, t] { saveSort(t); });
  }
}

// Room for the graphs beside the tables, as far as the screen allows.
void MainWindow::makeRoomForGraphs() {
  // A maximised or full-screen window already has the room, and its size is not for the program to
  // change.
  if (isMaximized() || isFullScreen()) return;
  // At 900 by 600 the window asks for 1240 by 760. On a screen with 1024 by 768 available it gets
  // 1024 by 728, as 40 pixels of the height are held back.
  QSize want(std::max(width(), 1240), std::max(height(), 760));
  if (QScreen* s = screen()) want = want.boundedTo(s->availableGeometry().size() - QSize(0, 40));
  // Never smaller than now: a window already larger than the bounds keeps its size.
  resize(want.expandedTo(size()));
}

// Every value is optional, and one that is missing or of the wrong type leaves its default. The
// filter is applied once at the end, whether or not the restored widgets sent signals.
void MainWindow::restoreViewState() {
  if (!settings_) return;
  auto integer = [this](const char* k) -> std::optional<int64_t> {
    std::optional<Value> v = settings_->objectForKey(k);
    if (v && v->isInteger()) return v->asInteger();
    return std::nullopt;
  };
  auto boolean = [this](const char* k) {
    std::optional<Value> v = settings_->objectForKey(k);
    return v && v->isBoolean() && v->asBoolean();
  };
  for (TableId t : {TableId::Scan, TableId::Log}) {
    std::optional<Value> v = settings_->objectForKey(sortKey(t));
    if (!v || !v->isString()) continue;
    const std::string text(v->asString());
    // The last space divides the column's key from the order, so a key with spaces in it would
    // stay whole: "comments descending" gives "comments" and "descending".
    const size_t space = text.rfind(' ');
    // This also covers the empty text that saveSort writes for an unsorted table.
    if (space == std::string::npos) continue;
    const int column = model(t)->columnOf(std::string_view(text).substr(0, space));
    // The saved column may be hidden now, and then the table stays in the controller's order.
    if (column < 0) continue;
    const Qt::SortOrder order = text.substr(space + 1) == "descending" ? Qt::DescendingOrder : Qt::AscendingOrder;
    tableView(t)->sortByColumn(column, order);
  }
  // Only the low five bits are kept, and three for the bands below, so a damaged setting cannot
  // switch on bits beyond them: 0xff becomes 0x1f.
  const unsigned security = static_cast<unsigned>(integer("Filter Security").value_or(0)) & 0x1f;
  const unsigned bands = static_cast<unsigned>(integer("Filter Bands").value_or(0)) & 0x7;
  filterBar_->setToggles(security, bands);
  if (boolean("Filter Bar Shown")) filterBar_->show();
  // Set only when a number was stored, so the graphs otherwise keep their own default.
  if (std::optional<int64_t> m = integer("Graph Minutes")) graphs_->setMinutes(static_cast<int>(*m));
  if (boolean("Graphs Shown")) {
    graphs_->show();
    // The dock ticks its action only once the window shows it.
    actions_.graphs->setChecked(true);
  }
  applyFilter();
}

// Runs whenever the header's sort indicator changes, including during the restore. It stores the
// column's identifier, because an index would mean another column once the choice of columns
// changes.
void MainWindow::saveSort(TableId t) {
  if (!settings_) return;
  const QHeaderView* h = tableView(t)->horizontalHeader();
  const int column = h->sortIndicatorSection();
  std::string text;
  // With no sort column the section is -1 and the text stays empty. A section the model has no
  // column for is treated the same way.
  if (column >= 0 && static_cast<size_t>(column) < model(t)->columns().size())
    text = model(t)->columns()[static_cast<size_t>(column)].identifier +
           (h->sortIndicatorOrder() == Qt::DescendingOrder ? " descending" : " ascending");
  settings_->setObject(sortKey(t), Value::string(text));
}

// isHidden looks at the bar's own flag alone, so a restored filter already works while the window
// is not on screen yet, when isVisible would still say no.
void MainWindow::applyFilter() {
  // A hidden bar filters nothing, whatever its toggles say.
  const FilterState f = filterBar_->isHidden() ? FilterState{} : filterBar_->state();
  scanProxy_->setFilter(f);
  logProxy_->setFilter(f);
  updateFilterCount();
}

void MainWindow::updateFilterCount() {
  // While the worker filters or sorts the log, the table shows the rows as
  // they were and the status bar how far it has come.
  const int percent = logProxy_->progress();
  const bool active = scanProxy_->filter().active() || percent >= 0;
  if (percent >= 0) {
    filterCount_->setText((logProxy_->filtering() ? tr("Filtering… %1 %") : tr("Sorting… %1 %")).arg(percent));
  } else if (active) {
    auto count = [](const QString& table, const NetworkFilterProxy* p) {
      return tr("%1: %2 of %3 networks").arg(table).arg(p->rowCount()).arg(p->sourceModel()->rowCount());
    };
    filterCount_->setText(count(tr("Scan"), scanProxy_) + QStringLiteral("    ") + count(tr("Log"), logProxy_));
  } else {
    filterCount_->clear();
  }
  filterCount_->setVisible(active);
  if (active && statusBar()->isHidden()) statusBar()->show();
  if (!active && fileProgressText_->text().isEmpty()) statusBar()->hide();
}

// The rows are in the controller's numbering, in the order Qt lists the selection. One that cannot
// be mapped is -1, so callers must check the range.
std::vector<int> MainWindow::selectedSourceRows(TableId t) const {
  std::vector<int> rows;
  const QTableView* v = tableView(t);
  if (!v->selectionModel()) return rows;
  for (const QModelIndex& i : v->selectionModel()->selectedRows()) rows.push_back(sourceRow(v, i));
  return rows;
}

void MainWindow::selectionChanged(bool drawNow) {
  if (!scan_ || !graphs_->isVisible()) return;
  std::vector<std::string> macs;
  auto add = [&](const NetworkRecord* r) {
    if (!r) return;
    std::string mac(r->text(key::mac));
    if (!mac.empty() && std::find(macs.begin(), macs.end(), mac) == macs.end()) macs.push_back(std::move(mac));
  };
  // The graphs draw the first few: a whole log selected is not walked twice over.
  for (TableId t : {TableId::Scan, TableId::Log})
    for (int row : selectedSourceRows(t)) {
      if (macs.size() >= GraphsDock::kMostCurves) break;
      add(model(t)->record(row));
    }
  graphs_->setSelected(std::move(macs), drawNow);
}

}  // namespace tw
