// The toolbar, its palette and saved arrangement, the drawer's size and
// placement, and the Details item.
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include "Support.h"
#include "core/Log.h"
#include "scan/ScanController.h"
#include "ui/DetailsDrawer.h"
#include "ui/MainWindow.h"
#include "ui/ToolbarController.h"

namespace tw {
namespace {

using test::FakeSettings;

// Drives real MainWindow objects through their toolbar controller, toolbar and customize dialog,
// and compares the resulting identifiers, actions and widgets with expected ones. An arrangement
// is an ordered list of identifiers; it passes from the dialog to the toolbar and into the
// settings, from which the next window's setup takes it. The fixture owns the scan controller and
// the settings, so a test can drop one window and build another over the same stored values, which
// stands for a restart.
QString s(const char* c) { return QString::fromLatin1(c); }

// Compared as a whole, so order and repeats count. The flexible space stands twice, on either side
// of Status; removeAll with its identifier would take out both.
const QStringList kDefault = {s(SaveToolbarItemIdentifier),   s(OpenToolbarItemIdentifier),
                              s(ClearToolbarItemIdentifier),  s(FlexibleSpaceToolbarItemIdentifier),
                              s(StatusToolbarItemIdentifier), s(FlexibleSpaceToolbarItemIdentifier),
                              s(PrefsToolbarItemIdentifier),  s(DetailToolbarItemIdentifier)};

// Windows get raw pointers to scan and settings. Tests keep each window in a local variable, so it
// is gone before these members are destroyed.
class ToolbarTest : public ::testing::Test {
 protected:
  // Setup runs here, so a saved arrangement has to be in the settings before this call; a value
  // put there later is not what the window started from.
  std::unique_ptr<MainWindow> makeWindow() {
    auto w = std::make_unique<MainWindow>(&scan, &settings, [this] { ++prefsShown; }, [] {});
    w->toolControl()->setup();
    return w;
  }
  // Null when the identifier is not on the toolbar at the moment, which the removal test relies
  // on. For an identifier that repeats, such as the flexible space, compare the lists instead.
  QAction* item(MainWindow& w, const char* identifier) { return w.toolbar()->itemAction(s(identifier)); }

  ScanController scan;
  FakeSettings settings;
  // Raised by the callback that makeWindow hands to the window, so it counts how often the Prefs
  // command got through.
  int prefsShown = 0;
};

TEST_F(ToolbarTest, FirstStartShowsTheDefaultSetLeftToRight) {
  auto w = makeWindow();
  EXPECT_TRUE(w->toolControl()->doneLoading());
  Toolbar* tb = w->toolbar();
  ASSERT_NE(tb, nullptr);
  EXPECT_EQ(tb->identifier(), "MyDocument Toolbar");
  EXPECT_EQ(tb->itemIdentifiers(), kDefault);
  QStringList labels;
  for (QAction* a : tb->itemActions()) labels << a->iconText();  // what a toolbar button shows
  // The two empty texts are the flexible spaces, at positions 3 and 5.
  EXPECT_EQ(labels, (QStringList{"Save", "Open", "Clear", "", "Status", "", "Prefs", "Details"}));
  // Each item is a new object, and every one is enabled, with nothing in the log.
  for (QAction* a : tb->itemActions()) EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
  EXPECT_EQ(settings.writes, 0);  // nothing saved until the user rearranges
}

TEST_F(ToolbarTest, ItemsAreTheMenusOwnCommandsWithTheirTextsAndImages) {
  auto w = makeWindow();
  ToolbarController* tc = w->toolControl();
  const WindowActions& commands = w->actions();
  struct Case {
    const char* id;
    QAction* menuAction;
    const char* label;
    const char* toolTip;
  } cases[] = {
      {SaveToolbarItemIdentifier, commands.save, "Save", "Save Log"},
      {OpenToolbarItemIdentifier, commands.open, "Open", "Open Log"},
      {ClearToolbarItemIdentifier, commands.clear, "Clear", "Clear Log"},
      {PrefsToolbarItemIdentifier, commands.prefs, "Prefs", "Prefs"},
      {DetailToolbarItemIdentifier, commands.details, "Details", "Show Network Details"},
  };
  for (const Case& c : cases) {
    // For a command the controller hands back the window's existing action, so nothing here takes
    // ownership of it.
    QAction* a = tc->itemForItemIdentifier(w->toolbar(), s(c.id), false);
    ASSERT_NE(a, nullptr) << c.id;
    // One action for the command: the one the menu holds, and the one on the toolbar.
    EXPECT_EQ(a, c.menuAction) << c.id;
    EXPECT_EQ(item(*w, c.id), a) << c.id;
    bool inAMenu = false;
    // An action lists the toolbar and the menus it was added to alike; the cast is non-null for
    // menus alone, so being on the toolbar doesn't satisfy the check.
    for (QObject* o : a->associatedObjects()) inAMenu = inAMenu || qobject_cast<QMenu*>(o);
    EXPECT_TRUE(inAMenu) << c.id;
    EXPECT_EQ(a->iconText(), c.label);
    EXPECT_EQ(w->toolbar()->paletteLabel(s(c.id)), c.label);
    EXPECT_EQ(a->toolTip(), c.toolTip);
    EXPECT_FALSE(a->icon().isNull()) << c.id;
    // An icon made from a file name can be non-null even if its image can't be loaded, so a pixmap
    // is requested as well.
    EXPECT_FALSE(a->icon().pixmap(32, 32).isNull()) << c.id;
    auto* button = qobject_cast<QToolButton*>(w->toolbar()->widgetForAction(a));
    ASSERT_NE(button, nullptr) << c.id;
    EXPECT_EQ(button->text(), c.label);
  }
  EXPECT_EQ(commands.save->text(), "&Save Log...");  // the menu keeps its own text
  EXPECT_EQ(tc->itemForItemIdentifier(w->toolbar(), "Bogus ToolbarItem", true), nullptr);
  // The Status item is no command: a new one is made for each request.
  std::unique_ptr<QAction> a(tc->itemForItemIdentifier(w->toolbar(), s(StatusToolbarItemIdentifier), false));
  // Both actions are alive at the same time, so different addresses prove different objects. The
  // unique pointers delete them, as neither was put on a toolbar.
  std::unique_ptr<QAction> b(tc->itemForItemIdentifier(w->toolbar(), s(StatusToolbarItemIdentifier), false));
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a.get(), b.get());

  item(*w, PrefsToolbarItemIdentifier)->trigger();
  EXPECT_EQ(prefsShown, 1);
  commands.prefs->trigger();  // the menu item is the same command
  EXPECT_EQ(prefsShown, 2);
  // Gives Clear something to remove; with an empty log the check below would hold even if the
  // command did nothing.
  scan.logrecords().insertTop(test::record("a", "00:00:00:00:00:01", 10));
  item(*w, ClearToolbarItemIdentifier)->trigger();
  EXPECT_TRUE(scan.logrecords().empty());
}

TEST_F(ToolbarTest, TakingACommandOffTheToolbarKeepsItInTheMenu) {
  auto w = makeWindow();
  QAction* save = w->actions().save;
  QStringList without = kDefault;
  without.removeAll(s(SaveToolbarItemIdentifier));
  w->toolbar()->setItemIdentifiers(without);
  EXPECT_EQ(item(*w, SaveToolbarItemIdentifier), nullptr);
  // The same pointer as before: removal detaches the action from the toolbar without replacing it,
  // and the menu goes on using it.
  ASSERT_EQ(w->actions().save, save);
  EXPECT_FALSE(save->associatedObjects().contains(w->toolbar()));
  EXPECT_TRUE(save->isEnabled());
  w->toolbar()->setItemIdentifiers(kDefault);
  EXPECT_EQ(item(*w, SaveToolbarItemIdentifier), save);
}

TEST_F(ToolbarTest, StatusItemShowsTheStatusViewAtItsFixedSize) {
  auto w = makeWindow();
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get(), 30000));
  QWidget* sv = w->statusView();
  QWidget* holder = w->toolbar()->widgetForAction(item(*w, StatusToolbarItemIdentifier));
  ASSERT_NE(holder, nullptr);
  EXPECT_TRUE(holder->isAncestorOf(sv));
  // Equal minimum and maximum leave the layout no room to stretch or squeeze the holder.
  EXPECT_EQ(holder->minimumSize(), sv->size());
  EXPECT_EQ(holder->maximumSize(), sv->size());
  // Widening creates spare space, which must go elsewhere than to the holder. The layout reacts
  // through events, so they are processed before the size is read.
  w->resize(1400, 600);
  QCoreApplication::processEvents();
  EXPECT_EQ(holder->size(), sv->size());

  // Taken off the toolbar and put back, the same view survives.
  QStringList without = kDefault;
  without.removeAll(s(StatusToolbarItemIdentifier));
  w->toolbar()->setItemIdentifiers(without);
  // Back under the window rather than the holder, so the view does not depend on the removed
  // item's widget and the pointer stays valid.
  EXPECT_EQ(sv->parentWidget(), w.get());
  w->setStatusText("Paused");
  w->toolbar()->setItemIdentifiers(kDefault);
  // Looked up again, because the item put back may have a different widget from the one before.
  holder = w->toolbar()->widgetForAction(item(*w, StatusToolbarItemIdentifier));
  ASSERT_NE(holder, nullptr);
  EXPECT_TRUE(holder->isAncestorOf(sv));
  EXPECT_EQ(w->statusText()->text(), "Paused");
}

TEST_F(ToolbarTest, PaletteOffersExactlyTheAllowedSet) {
  auto w = makeWindow();
  EXPECT_EQ(w->toolControl()->toolbarAllowedItemIdentifiers(w->toolbar()),
            (QStringList{s(SaveToolbarItemIdentifier), s(OpenToolbarItemIdentifier), s(ClearToolbarItemIdentifier),
                         s(PrefsToolbarItemIdentifier), s(StatusToolbarItemIdentifier),
                         s(CustomizeToolbarItemIdentifier), s(FlexibleSpaceToolbarItemIdentifier),
                         s(DetailToolbarItemIdentifier), s(GraphsToolbarItemIdentifier),
                         s(FilterToolbarItemIdentifier), s(PauseToolbarItemIdentifier)}));
  ToolbarCustomizeDialog dialog(w->toolbar());
  QStringList offered;
  for (int i = 0; i < dialog.paletteList()->count(); ++i) offered << dialog.paletteList()->item(i)->text();
  // The palette keeps the allowed set's order. The rearrangement test picks rows by number from
  // it: 5 is Customize, 6 is Flexible Space.
  EXPECT_EQ(offered, (QStringList{"Save", "Open", "Clear", "Prefs", "Status", "Customize", "Flexible Space",
                                  "Details", "Graphs", "Filter", "Pause"}));
  EXPECT_EQ(dialog.arrangement(), kDefault);
}

TEST_F(ToolbarTest, ARearrangementSurvivesARestart) {
  QStringList expected;
  {
    auto w = makeWindow();
    ToolbarCustomizeDialog dialog(w->toolbar());
    QListWidget* bar = dialog.toolbarList();
    bar->setCurrentRow(2);  // Clear
    dialog.removeSelected();
    bar->setCurrentRow(bar->count() - 1);  // Details, to the front
    // Details is at row 6 after the removal, so six moves bring it to row 0 and the remaining four
    // must change nothing.
    for (int i = 0; i < 10; ++i) dialog.moveSelected(-1);
    dialog.paletteList()->setCurrentRow(5);  // Customize, after the current row
    dialog.addSelected();
    dialog.addSelected();  // only once
    dialog.paletteList()->setCurrentRow(6);  // a flexible space may repeat
    dialog.addSelected();
    // Customize lands after Details and becomes the row that the flexible space follows. Eight
    // items, less Clear, plus these two, make nine.
    expected = {s(DetailToolbarItemIdentifier),   s(CustomizeToolbarItemIdentifier),
                s(FlexibleSpaceToolbarItemIdentifier), s(SaveToolbarItemIdentifier),
                s(OpenToolbarItemIdentifier),     s(FlexibleSpaceToolbarItemIdentifier),
                s(StatusToolbarItemIdentifier),   s(FlexibleSpaceToolbarItemIdentifier),
                s(PrefsToolbarItemIdentifier)};
    EXPECT_EQ(dialog.arrangement(), expected);
    w->toolbar()->setItemIdentifiers(dialog.arrangement());  // what OK does
    EXPECT_EQ(w->toolbar()->itemIdentifiers(), expected);
  }
  // Saved as before: a dictionary holding the identifier list, in order.
  ASSERT_TRUE(settings.values.count("MyDocument Toolbar"));
  Array ids;
  for (const QString& id : expected) ids.push_back(Value::string(id.toStdString()));
  // The keys are spelled out instead of taken from the constants, so a changed constant fails here
  // rather than silently losing saved arrangements.
  EXPECT_EQ(settings.values["MyDocument Toolbar"], Value::dict({{"TB Item Identifiers", Value::array(ids)}}));
  auto w = makeWindow();
  EXPECT_EQ(w->toolbar()->itemIdentifiers(), expected);
  EXPECT_EQ(w->toolbar()->itemActions().size(), expected.size());
  EXPECT_TRUE(item(*w, CustomizeToolbarItemIdentifier)->isEnabled());
}

// A value of the wrong type, or a list with no usable identifier, gives the default set. In a
// mixed list the unknown entry and the second Prefs are dropped, leaving Prefs and Save in saved
// order. Each of these is logged; an empty list is kept as it is, without a message.
TEST_F(ToolbarTest, ABadSavedArrangementFallsBackOrIsCleaned) {
  std::vector<std::string> lines;
  setLogSink([&](std::string_view l) { lines.emplace_back(l); });
  struct Case {
    Value saved;
    QStringList expected;
    bool logged;
  } cases[] = {
      {Value::string("Save ToolbarItem"), kDefault, true},
      {Value::dict({{ToolbarItemIdentifiersKey, Value::array({Value::integer(3)})}}), kDefault, true},
      {Value::dict({{ToolbarItemIdentifiersKey,
                     Value::array({Value::string("Prefs ToolbarItem"), Value::string("<script>"),
                                   Value::string("Prefs ToolbarItem"), Value::string("Save ToolbarItem")})}}),
       {s(PrefsToolbarItemIdentifier), s(SaveToolbarItemIdentifier)}, true},
      // An empty toolbar is a choice the user can make.
      {Value::dict({{ToolbarItemIdentifiersKey, Value::array({})}}), {}, false},
  };
  for (const Case& c : cases) {
    // Emptied before the window is built, so only messages from this case's loading are counted.
    lines.clear();
    settings.values["MyDocument Toolbar"] = c.saved;
    auto w = makeWindow();
    EXPECT_EQ(w->toolbar()->itemIdentifiers(), c.expected);
    EXPECT_EQ(!lines.empty(), c.logged);
  }
  // The sink refers to the local vector, so it has to be replaced before the test returns. The
  // checks in the loop are non-fatal, so a failed one still gets here.
  setLogSink({});
}

TEST_F(ToolbarTest, DrawerKeepsItsContentSizeAndTrailingOffset) {
  // The offset is the whole part of the height less 297, which is the content's 247 and 50 more,
  // and not below 0: 600.9 gives 600 - 297 = 303, while 296 would give -1 and becomes 0.
  struct Case {
    double height;
    int offset;
  } cases[] = {{600, 303}, {600.9, 303}, {297, 0}, {296, 0}, {100, 0}, {1000, 703}};
  for (const Case& c : cases)
    EXPECT_EQ(ToolbarController::trailingOffsetFor(c.height, 247), c.offset) << c.height;

  auto w = makeWindow();
  DetailsDrawer* d = w->detailDrawer();
  // At least that size; wider when the user drags the drawer's edge.
  EXPECT_EQ(d->minContentSize(), QSize(184, 247));
  EXPECT_EQ(d->maxContentSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get(), 30000));
  d->open();
  // The window's height is that of its frame, decorations included.
  const int frame = w->frameGeometry().height() - w->height();
  // resize() sets the size without the frame, so the frame's share is taken off first: with 30
  // pixels of decorations, 570 is requested to get 600. That share is known only once the window
  // is on screen.
  w->resize(900, 600 - frame);
  QCoreApplication::processEvents();
  // Fatal, because the expected offsets below are worked out from a height of exactly 600.
  ASSERT_EQ(w->frameGeometry().height(), 600);
  EXPECT_EQ(w->toolControl()->winHeight, 600);
  EXPECT_EQ(w->toolControl()->drawerHeight, 247);
  EXPECT_EQ(d->trailingOffset(), 303);
  EXPECT_GE(d->contentView()->width(), 184);
  EXPECT_GE(d->contentView()->height(), 247);
  w->resize(900, 800 - frame);
  QCoreApplication::processEvents();
  // 800 - 297 = 503: the extra height goes to the offset.
  EXPECT_EQ(d->trailingOffset(), 503);
  EXPECT_GE(d->contentView()->width(), 184);
  EXPECT_GE(d->contentView()->height(), 247);
}

TEST_F(ToolbarTest, DetailsItemTogglesTheDrawer) {
  auto w = makeWindow();
  DetailsDrawer* d = w->detailDrawer();
  EXPECT_FALSE(d->isOpen());
  QAction* details = item(*w, DetailToolbarItemIdentifier);
  details->trigger();
  EXPECT_TRUE(d->isOpen());
  details->trigger();
  EXPECT_FALSE(d->isOpen());
  // The button on the toolbar does the same.
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get(), 30000));
  auto* button = qobject_cast<QToolButton*>(w->toolbar()->widgetForAction(details));
  ASSERT_NE(button, nullptr);
  // The two triggers left the drawer closed, so a single click has to open it.
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_TRUE(d->isOpen());
  // Visibility is checked only now that the window is on screen; the triggers above ran before it
  // was shown and are judged by the open state alone.
  EXPECT_TRUE(d->isVisible());
}

}  // namespace
}  // namespace tw
