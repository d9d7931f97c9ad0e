// What the graphs draw for given samples and scans: the curves' points,
// their names and labels, and their colours.
#include <gtest/gtest.h>

#include <QCategoryAxis>
#include <QChartView>
#include <QDateTimeAxis>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QLineSeries>
#include <QScrollBar>
#include <QSignalSpy>
#include <QFontMetricsF>
#include <QTabWidget>
#include <QTextDocument>
#include <QTreeWidget>
#include <QValueAxis>

#include "Support.h"
#include "support/QtWait.h"
#include "core/Records.h"
#include "scan/ScanController.h"
#include "ui/Graphs.h"
#include "ui/NetworkFilterProxy.h"

namespace tw {
namespace {

using test::record;

TEST(SignalGraph, OneCurveOfDbmPerNetworkOverTheRange) {
  SignalHistory h;
  const double now = 100000.0;
  for (int i = 29; i >= 0; --i) {
    h.add("00:00:00:00:00:01", now - 60.0 * i, levelFromDbm(-40 - i), 0);
    h.add("00:00:00:00:00:02", now - 60.0 * i, levelFromDbm(-80), 0);
  }
  SignalGraph g;
  g.setMinutes(15);
  g.plot(h, {{"00:00:00:00:00:01", "<b>home</b>"}, {"00:00:00:00:00:02", ""}}, now);
  ASSERT_EQ(g.seriesCount(), 2);
  QLineSeries* s = g.series("00:00:00:00:00:01");
  ASSERT_NE(s, nullptr);
  // Sixteen samples in the last 15 minutes, oldest first, in dBm at epoch milliseconds.
  const QList<QPointF> pts = s->points();
  ASSERT_EQ(pts.size(), 16);
  EXPECT_EQ(pts.front(), QPointF((now - 900.0) * 1000.0, -55));
  EXPECT_EQ(pts.back(), QPointF(now * 1000.0, -40));
  // The legend is rich text: the SSID is escaped; without one, the MAC.
  EXPECT_EQ(s->name(), "&lt;b&gt;home&lt;/b&gt;");
  EXPECT_EQ(g.series("00:00:00:00:00:02")->name(), "00:00:00:00:00:02");
  EXPECT_EQ(s->pen().color(), networkColour("00:00:00:00:00:01", isDark(g.palette())));

  // A network no longer asked for loses its curve.
  g.setMinutes(5);
  g.plot(h, {{"00:00:00:00:00:02", "x"}}, now);
  EXPECT_EQ(g.seriesCount(), 1);
  EXPECT_EQ(g.series("00:00:00:00:00:01"), nullptr);
  EXPECT_EQ(g.series("00:00:00:00:00:02")->points().size(), 6);
}

TEST(ChannelGraph, EachNetworkSpansItsWidthAtItsLevel) {
  ChannelGraph g(Band5);
  g.plot({{"00:00:00:00:00:01", "<i>wide</i>", 42, 80, -50}, {"00:00:00:00:00:02", "nar\nrow", 36, 20, -70}});
  ASSERT_EQ(g.seriesCount(), 2);
  struct Case {
    const char* mac;
    double from, to, top;
    const char* label;
  } cases[] = {
      {"00:00:00:00:00:01", 34, 50, -50, "<i>wide</i>"},  // 80 MHz: sixteen channel numbers
      {"00:00:00:00:00:02", 34, 38, -70, "nar row"},  // on one line
  };
  for (const Case& c : cases) {
    const QList<QPointF> pts = g.series(c.mac)->points();
    ASSERT_FALSE(pts.empty());
    EXPECT_DOUBLE_EQ(pts.front().x(), c.from) << c.mac;
    EXPECT_DOUBLE_EQ(pts.back().x(), c.to) << c.mac;
    EXPECT_DOUBLE_EQ(pts.front().y(), ChannelGraph::kFloor) << c.mac;
    double top = -1000;
    for (const QPointF& p : pts) top = std::max(top, p.y());
    EXPECT_DOUBLE_EQ(top, c.top) << c.mac;
    // A simple text item: the SSID as it is, never markup.
    EXPECT_EQ(g.label(c.mac)->text(), c.label);
    EXPECT_EQ(g.series(c.mac)->pen().color(), networkColour(c.mac, isDark(g.palette())));
  }
}

TEST(ChannelGraph, PlacesFromBandFrequencyOrChannel) {
  struct Case {
    std::vector<std::pair<const char*, Value>> keys;
    unsigned band;
    double center;
    int width;
  } cases[] = {
      {{{"channel", Value::integer(6)}}, Band24, 6, 20},
      {{{"channel", Value::integer(100)}}, Band5, 100, 20},
      {{{"channel", Value::integer(36)}, {"band", Value::string("5 GHz")}, {"center_freq", Value::integer(5210)},
        {"width", Value::integer(80)}},
       Band5, 42, 80},
      {{{"channel", Value::integer(5)}, {"band", Value::string("6 GHz")}, {"freq", Value::integer(5975)},
        {"width", Value::integer(160)}},
       Band6, 5, 160},
      {{{"channel", Value::integer(1)}, {"freq", Value::integer(6135)}}, Band6, 1, 20},
      // 2.4 GHz numbers its channels from 2407 MHz, but for 14 at 2484.
      {{{"channel", Value::integer(5)}, {"band", Value::string("2.4 GHz")}, {"center_freq", Value::integer(2442)},
        {"width", Value::integer(40)}},
       Band24, 7, 40},
      {{{"freq", Value::integer(2442)}}, Band24, 7, 20},
      {{{"freq", Value::integer(2412)}}, Band24, 1, 20},
      {{{"freq", Value::integer(2472)}}, Band24, 13, 20},
      {{{"freq", Value::integer(2484)}}, Band24, 14, 20},
      {{{"band", Value::string("2.4 GHz")}, {"center_freq", Value::integer(2412)}}, Band24, 1, 20},
      // 6 GHz's channel 2 sits apart from the rest of its band.
      {{{"freq", Value::integer(5935)}}, Band6, 2, 20},
  };
  for (const Case& c : cases) {
    NetworkRecord r;
    for (const auto& [k, v] : c.keys) r.set(k, v);
    const ChannelPlace p = channelPlace(r);
    EXPECT_EQ(p.band, c.band) << c.center;
    EXPECT_DOUBLE_EQ(p.center, c.center);
    EXPECT_EQ(p.widthMHz, c.width);
  }
}

// Networks as a card reports them, drawn on their bands' channel graphs: a
// 40 MHz one on 2.4 GHz (channel 5, its whole channel centred on 7) and an
// 80 MHz one on 5 GHz (channel 36, centred on 42).
class WideNetworks : public WirelessSource {
 public:
  bool isAvailable() override { return true; }
  AttachResult attach() override { return AttachResult::success(); }
  bool attached() const override { return true; }
  std::optional<ScanLists> scan() override {
    ScanLists l;
    BssEntry a;
    a.bssid = {0, 0, 0, 0, 0, 0x24};
    a.ssid = "low";
    a.frequency = 2432;
    a.channel = 5;
    a.signalDbm = -50;
    a.info.centerFreq = 2442;
    a.info.width = 40;
    BssEntry b;
    b.bssid = {0, 0, 0, 0, 0, 0x50};
    b.ssid = "high";
    b.frequency = 5180;
    b.channel = 36;
    b.signalDbm = -60;
    b.info.centerFreq = 5210;
    b.info.width = 80;
    l.managed = {a, b};
    return l;
  }
  std::string describe() const override { return "wide"; }
};

// The dock fed as the program feeds it, by the scan's stream, with what
// each cycle heard stamped at the time given.
class Feed {
 public:
  Feed(ScanController& scan, GraphsDock& dock) : scan_(scan) {
    id_ = scan.stream().subscribe([this, &dock](const ObservationBatch& b) {
      ObservationBatch at = b;
      for (Observation& o : at.heard) o.time = time_;
      dock.noteBatch(at);
    });
  }
  ~Feed() { scan_.stream().unsubscribe(id_); }
  void cycle(double time) {
    time_ = time;
    scan_.doScan();
  }

 private:
  ScanController& scan_;
  size_t id_;
  double time_ = 0;
};

TEST(GraphsDock, WideChannelsAreDrawnAroundTheirCentreOnEachBand) {
  WideNetworks air;
  ScanController scan({.source = &air});
  GraphsDock dock(&scan);
  Feed feed(scan, dock);
  dock.resize(600, 600);
  dock.show();
  feed.cycle(1000.0);
  struct Case {
    unsigned band;
    const char* mac;
    double from, to;  // the width in channel numbers (5 MHz each) about the centre
  } cases[] = {
      {Band24, "00:00:00:00:00:24", 3, 11},
      {Band5, "00:00:00:00:00:50", 34, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mac);
    ChannelGraph* g = dock.channelGraph(c.band);
    ASSERT_NE(g, nullptr);
    dock.bandTabs()->setCurrentWidget(g);  // a band is drawn when its tab is in front
    ASSERT_EQ(g->seriesCount(), 1);
    ASSERT_NE(g->series(c.mac), nullptr);
    const QList<QPointF> pts = g->series(c.mac)->points();
    ASSERT_FALSE(pts.empty());
    EXPECT_DOUBLE_EQ(pts.front().x(), c.from);
    EXPECT_DOUBLE_EQ(pts.back().x(), c.to);
  }
}

// Twelve networks, n0 the weakest, n11 on a 5 GHz channel; and one without a level.
class TwelveNetworks : public WirelessSource {
 public:
  bool isAvailable() override { return true; }
  AttachResult attach() override { return AttachResult::success(); }
  bool attached() const override { return true; }
  std::optional<ScanLists> scan() override {
    ScanLists l;
    for (int i = 0; i < 12; ++i) {
      BssEntry e;
      e.bssid = {0, 0, 0, 0, 0, static_cast<uint8_t>(0x10 + i)};
      e.ssid = "n" + std::to_string(i);
      e.channel = i == 11 ? 149 : 6;
      e.signalDbm = -90 + i;
      l.managed.push_back(e);
    }
    BssEntry silent;  // a card that gives no level for it
    silent.bssid = {0, 0, 0, 0, 0, 0x30};
    silent.channel = 1;
    l.managed.push_back(silent);
    return l;
  }
  std::string describe() const override { return "twelve"; }
};

TEST(GraphsDock, TheTenStrongestUnlessSomeArePicked) {
  for (bool shownFirst : {true, false}) {
    SCOPED_TRACE(shownFirst ? "shown before the cycles" : "shown after them");
    TwelveNetworks air;
    ScanController scan({.source = &air});
    GraphsDock dock(&scan);
    Feed feed(scan, dock);
    dock.resize(600, 600);
    if (shownFirst) dock.show();
    for (int cycle = 0; cycle < 3; ++cycle) feed.cycle(1000.0 + 4.0 * cycle);
    if (!shownFirst) {
      // Hidden since start-up: no charts made yet; the first show draws what was noted.
      EXPECT_TRUE(dock.findChildren<QChartView*>().empty());
      dock.show();
    }
    SignalGraph* g = dock.signalGraph();
    EXPECT_TRUE(g->isVisible());
    EXPECT_EQ(g->seriesCount(), 10);
    EXPECT_EQ(g->series("00:00:00:00:00:10"), nullptr);  // the two weakest
    EXPECT_EQ(g->series("00:00:00:00:00:11"), nullptr);
    QLineSeries* strongest = g->series("00:00:00:00:00:1B");
    ASSERT_NE(strongest, nullptr);
    EXPECT_EQ(strongest->points().size(), 3);
    EXPECT_EQ(strongest->points().back(), QPointF(1008.0 * 1000.0, -79));
    EXPECT_EQ(strongest->name(), "n11");
    // The time axis from the first cycle heard (the program's start), a minute wide at first.
    EXPECT_EQ(g->timeAxis()->min().toMSecsSinceEpoch(), 1000 * 1000);
    EXPECT_EQ(g->timeAxis()->max().toMSecsSinceEpoch(), (1000 + 60) * 1000);
    EXPECT_TRUE(dock.history().samples("00:00:00:00:00:30").empty());  // no level, no sample
    EXPECT_EQ(dock.history().samples("00:00:00:00:00:1B").size(), 3u);
    EXPECT_EQ(dock.channelGraph(Band24)->seriesCount(), 12);
    dock.bandTabs()->setCurrentWidget(dock.channelGraph(Band5));
    EXPECT_EQ(dock.channelGraph(Band5)->seriesCount(), 1);
    EXPECT_EQ(dock.bandTabs()->count(), 3);

    dock.setSelected({"00:00:00:00:00:10", "00:00:00:00:00:12"});
    EXPECT_EQ(g->seriesCount(), 2);
    EXPECT_NE(g->series("00:00:00:00:00:10"), nullptr);
    dock.setMinutes(60);
    EXPECT_EQ(g->minutes(), 60);
  }
}

// Networks a test changes between cycles, all on 2.4 GHz channel 6.
class ChangingNetworks : public WirelessSource {
 public:
  bool isAvailable() override { return true; }
  AttachResult attach() override { return AttachResult::success(); }
  bool attached() const override { return true; }
  std::optional<ScanLists> scan() override {
    ScanLists l;
    for (const auto& [last, dbm] : heard) {
      BssEntry e;
      e.bssid = {0, 0, 0, 0, 0, last};
      e.ssid = "net" + std::to_string(last);
      e.channel = 6;
      e.signalDbm = dbm;
      l.managed.push_back(e);
    }
    return l;
  }
  std::string describe() const override { return "changing"; }
  std::vector<std::pair<uint8_t, int>> heard;  // the MAC's last byte, the level
};

// What a curve was told since the spy was made: points added, replaced or removed.
struct CurveSpy {
  explicit CurveSpy(QLineSeries* s)
      : added(s, &QXYSeries::pointAdded), replaced(s, &QXYSeries::pointsReplaced), removed(s, &QXYSeries::pointsRemoved) {}
  QSignalSpy added, replaced, removed;
};

TEST(GraphsDock, ACycleDrawsOnlyWhatChangedAndNothingWhileHidden) {
  ChangingNetworks air;
  ScanController scan({.source = &air});
  GraphsDock dock(&scan);
  Feed feed(scan, dock);
  dock.resize(600, 600);
  dock.show();
  dock.setSelected({"00:00:00:00:00:01", "00:00:00:00:00:02"});
  air.heard = {{1, -50}, {2, -60}, {3, -70}};
  feed.cycle(1000.0);
  SignalGraph* g = dock.signalGraph();
  ChannelGraph* band = dock.channelGraph(Band24);
  ASSERT_EQ(g->seriesCount(), 2);
  ASSERT_EQ(band->seriesCount(), 3);
  QLineSeries* one = g->series("00:00:00:00:00:01");
  QLineSeries* two = g->series("00:00:00:00:00:02");
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  CurveSpy oneSpy(one), twoSpy(two);
  CurveSpy oneBand(band->series("00:00:00:00:00:01")), threeBand(band->series("00:00:00:00:00:03"));

  // Only 1 and 3 heard, 1 louder: 1 gets one point, 2 keeps its curve as it is.
  air.heard = {{1, -45}, {3, -70}};
  feed.cycle(1004.0);
  ASSERT_EQ(g->series("00:00:00:00:00:01"), one);
  EXPECT_EQ(oneSpy.added.count(), 1);
  EXPECT_EQ(oneSpy.replaced.count(), 0);
  EXPECT_EQ(one->points(), QList<QPointF>({{1000.0 * 1000, -50}, {1004.0 * 1000, -45}}));
  ASSERT_EQ(g->series("00:00:00:00:00:02"), two);
  EXPECT_EQ(twoSpy.added.count() + twoSpy.replaced.count() + twoSpy.removed.count(), 0);
  EXPECT_EQ(two->points(), QList<QPointF>({{1000.0 * 1000, -60}}));
  // On the channels: 1 drawn higher, 3 where it was untouched, 2 gone with the scan.
  EXPECT_EQ(oneBand.replaced.count(), 1);
  EXPECT_EQ(threeBand.replaced.count(), 0);
  EXPECT_EQ(band->seriesCount(), 2);
  EXPECT_EQ(band->series("00:00:00:00:00:02"), nullptr);
  // The other bands wait until their tab is in front.
  EXPECT_EQ(dock.channelGraph(Band5)->seriesCount(), 0);

  // Hidden: the history grows, no curve is touched.
  dock.hide();
  air.heard = {{1, -40}, {2, -65}};
  feed.cycle(1008.0);
  feed.cycle(1012.0);
  EXPECT_EQ(oneSpy.added.count(), 1);
  EXPECT_EQ(oneSpy.replaced.count(), 0);
  EXPECT_EQ(twoSpy.added.count() + twoSpy.replaced.count(), 0);
  EXPECT_EQ(oneBand.replaced.count(), 1);
  EXPECT_EQ(dock.history().samples("00:00:00:00:00:01").size(), 4u);

  // Shown again: what it shows is read from the history, the scan list's networks on the channels.
  dock.show();
  EXPECT_EQ(g->series("00:00:00:00:00:01")->points().back(), QPointF(1012.0 * 1000, -40));
  EXPECT_EQ(g->series("00:00:00:00:00:01")->points().size(), 4);
  EXPECT_EQ(g->series("00:00:00:00:00:02")->points().size(), 3);
  EXPECT_EQ(band->seriesCount(), 2);
  EXPECT_NE(band->series("00:00:00:00:00:02"), nullptr);
  EXPECT_EQ(band->series("00:00:00:00:00:03"), nullptr);
}

// ---------------------------------------------------------------- readable

// The posted layout requests of a shown chart carried out, as many rounds as
// its axes ask for again (each fit may change a label set once).
void settle(QWidget& w) {
  ASSERT_TRUE(test::processUntil("the chart shown", [&] { return w.isVisible(); }));
  for (int round = 0; round < 6; ++round) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

// The texts a chart shows: its axes' labels and titles, its own title.
std::vector<QGraphicsTextItem*> shownTexts(QChartView& v) {
  std::vector<QGraphicsTextItem*> out;
  for (QGraphicsItem* i : v.scene()->items())
    if (auto* t = qgraphicsitem_cast<QGraphicsTextItem*>(i); t && t->isVisible() && !t->toPlainText().isEmpty())
      out.push_back(t);
  return out;
}

// Where a text item's glyphs are drawn, in the scene: not its document's
// margin nor its line's leading.
QRectF inked(QGraphicsTextItem* t) {
  const qreal m = t->document()->documentMargin();
  const QFontMetricsF fm(t->font());
  const QRectF ink = fm.tightBoundingRect(t->toPlainText());
  return t->mapToScene(ink.translated(m, m + fm.ascent())).boundingRect();
}

std::string describe(const std::vector<QGraphicsTextItem*>& texts) {
  std::string s;
  for (QGraphicsTextItem* t : texts) s += "[" + t->toPlainText().toStdString() + "] ";
  return s;
}

// Every text whole (Qt's charts put "…" for a label without room) and none
// over another; at least two labels on each axis, and titles only when tall.
void expectReadable(QChartView& v, const std::function<bool(const QString&)>& xLabel, bool tall) {
  const std::vector<QGraphicsTextItem*> texts = shownTexts(v);
  int x = 0, y = 0;
  bool title = false;
  for (size_t i = 0; i < texts.size(); ++i) {
    const QString t = texts[i]->toPlainText();
    EXPECT_FALSE(t.contains(QChar(0x2026)) || t.contains(QLatin1String("..."))) << "elided: " << describe(texts);
    bool number = false;
    const int n = t.toInt(&number);
    if (number && n >= -100 && n <= -20) ++y;
    else if (xLabel(t)) ++x;
    title = title || t == QLatin1String("dBm");
    for (size_t j = i + 1; j < texts.size(); ++j) {
      const QRectF both = inked(texts[i]).intersected(inked(texts[j]));
      EXPECT_LT(both.width() * both.height(), 4.0) << "[" << t.toStdString() << "] over ["
                                                    << texts[j]->toPlainText().toStdString() << "]";
    }
  }
  EXPECT_GE(y, 2) << describe(texts);
  EXPECT_GE(x, 2) << describe(texts);
  if (tall) {
    EXPECT_TRUE(title) << "the level axis title when there is room: " << describe(texts);
  }
}

struct Size {
  int width, height;
  bool tall;
};
// The dock's narrowest and shortest, a dock dragged wide and one tall.
constexpr Size kSizes[] = {{300, 170, false}, {420, 190, false}, {420, 600, true}, {900, 260, true},
                           {1500, 700, true}};

TEST(Graphs, AxisLabelsAreWholeAndApartShortOrTall) {
  SignalHistory h;
  const double now = 100000.0;
  std::vector<SignalGraph::Net> nets;
  for (int i = 0; i < 10; ++i) {
    const std::string mac = "00:00:00:00:00:1" + std::to_string(i);
    for (int t = 0; t < 30; ++t) h.add(mac, now - 30.0 * t, levelFromDbm(-40 - i * 5), 0);
    nets.push_back({mac, QStringLiteral("net %1").arg(i)});
  }
  for (const Size& size : kSizes) {
    SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
    for (int minutes : {5, 60}) {
      SCOPED_TRACE(testing::Message() << minutes << " min");
      SignalGraph g;
      g.setMinutes(minutes);
      g.setStart(now - 20 * 60);
      g.resize(size.width, size.height);
      g.show();
      g.plot(h, nets, now);
      settle(g);
      expectReadable(g, [](const QString& t) { return t.count(QLatin1Char(':')) >= 1; }, size.tall);
    }
    for (unsigned band : {Band24, Band5, Band6}) {
      SCOPED_TRACE(testing::Message() << "band " << band);
      ChannelGraph g(band);
      g.resize(size.width, size.height);
      g.show();
      const double center = band == Band24 ? 6 : band == Band5 ? 100 : 37;
      g.plot({{"00:00:00:00:00:01", "a", center, 20, -50}});
      settle(g);
      expectReadable(g, [](const QString& t) { return t.toInt() > 0; }, size.tall);
    }
  }
}

TEST(ChannelGraph, EachBandsAxisCoversItsChannelsAndLabelsNoOther) {
  struct Case {
    unsigned band;
    int first, last;         // the band's channels
    const char* lastLabel;   // labelled when the chart is wide
  } cases[] = {{Band24, 1, 14, "14"}, {Band5, 36, 177, "177"}, {Band6, 1, 233, "225"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.band);
    for (int width : {300, 1600}) {
      ChannelGraph g(c.band);
      g.resize(width, 300);
      g.show();
      settle(g);
      QCategoryAxis* x = g.channelAxis();
      // Room for a 20 MHz curve (four channel numbers) about the first and last channel, and no more.
      EXPECT_LE(x->min(), c.first - 2);
      EXPECT_GE(x->max(), c.last + 2);
      EXPECT_LE(x->max(), c.last + 4);
      const QStringList labels = x->categoriesLabels();
      ASSERT_GE(labels.size(), 2) << width;
      for (const QString& l : labels) {
        EXPECT_GE(l.toInt(), c.first) << l.toStdString();
        EXPECT_LE(l.toInt(), c.last) << l.toStdString();
        EXPECT_DOUBLE_EQ(x->endValue(l), l.toDouble()) << "a label on its channel";
      }
      EXPECT_EQ(labels.front().toInt(), c.first);
      if (width == 1600) {
        EXPECT_EQ(labels.back(), c.lastLabel);
      }
    }
  }
}

TEST(ChannelGraph, NetworkLabelsNeverCoverEachOther) {
  // Twelve networks side by side at nearly one level, their names wider
  // than a channel: the case that piled the names up.
  std::vector<ChannelGraph::Net> nets;
  for (int i = 0; i < 12; ++i)
    nets.push_back({"00:00:00:00:00:" + std::to_string(10 + i), QStringLiteral("network %1").arg(i), 1.0 + i, 20,
                    -70 + (i % 4)});
  for (const Size& size : kSizes) {
    SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
    ChannelGraph g(Band24);
    g.resize(size.width, size.height);
    g.show();
    g.plot(nets);
    settle(g);
    std::vector<QGraphicsSimpleTextItem*> shown;
    for (const ChannelGraph::Net& n : nets)
      if (g.label(n.mac)->isVisible()) shown.push_back(g.label(n.mac));
    // The strongest is named; with the room, all of them.
    EXPECT_TRUE(g.label("00:00:00:00:00:13")->isVisible());
    if (size.height >= 600) {
      EXPECT_EQ(shown.size(), nets.size());
    }
    const QRectF area = g.chart()->plotArea();
    for (size_t i = 0; i < shown.size(); ++i) {
      EXPECT_TRUE(area.contains(shown[i]->sceneBoundingRect())) << shown[i]->text().toStdString();
      for (size_t j = i + 1; j < shown.size(); ++j)
        EXPECT_FALSE(shown[i]->sceneBoundingRect().intersects(shown[j]->sceneBoundingRect()))
            << shown[i]->text().toStdString() << " over " << shown[j]->text().toStdString();
    }
  }
}

TEST(SignalGraph, TheTimeAxisStartsAtTheProgramsStartOrTheRange) {
  const double now = 100000.0;
  struct Case {
    const char* what;
    std::optional<double> start;
    int minutes;
    double from, to;
    const char* format;
  } cases[] = {
      {"running 2 minutes of 15", now - 120, 15, now - 120, now, "HH:mm:ss"},
      {"running longer than the range", now - 5000, 15, now - 900, now, "HH:mm"},
      {"running 10 s: the first minute", now - 10, 15, now - 10, now + 50, "HH:mm:ss"},
      {"no start given", std::nullopt, 5, now - 300, now, "HH:mm:ss"},
      {"an hour's range, 20 minutes in", now - 1200, 60, now - 1200, now, "HH:mm"},
  };
  SignalHistory h;
  h.add("00:00:00:00:00:01", now, levelFromDbm(-50), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SignalGraph g;
    g.setMinutes(c.minutes);
    if (c.start) g.setStart(*c.start);
    g.plot(h, {{"00:00:00:00:00:01", "a"}}, now);
    EXPECT_EQ(g.timeAxis()->min().toMSecsSinceEpoch(), static_cast<qint64>(c.from * 1000));
    EXPECT_EQ(g.timeAxis()->max().toMSecsSinceEpoch(), static_cast<qint64>(c.to * 1000));
    EXPECT_EQ(g.timeAxis()->format(), c.format);
  }
}

TEST(SignalGraph, TheLegendNamesEachCurveInPlainTextAndScrollsToEveryOne) {
  SignalHistory h;
  const double now = 100000.0;
  std::vector<SignalGraph::Net> nets;
  for (int i = 0; i < 12; ++i) {
    const std::string mac = "00:00:00:00:00:" + std::to_string(10 + i);
    h.add(mac, now, levelFromDbm(-40 - i), 0);
    nets.push_back({mac, i == 0 ? QStringLiteral("<b>home</b>") : i == 1 ? QString() : QStringLiteral("net%1").arg(i)});
  }
  QWidget box;
  auto* g = new SignalGraph(&box);
  auto* legend = new QTreeWidget(&box);
  g->setLegend(legend);
  box.resize(420, 170);
  g->resize(300, 170);
  legend->setGeometry(300, 0, 120, 170);
  box.show();
  g->plot(h, nets, now);
  ASSERT_EQ(legend->topLevelItemCount(), 12);
  // The name as it is (never markup), else the MAC; in the curves' order, with the curve's colour.
  EXPECT_EQ(legend->topLevelItem(0)->text(0), "<b>home</b>");
  EXPECT_EQ(legend->topLevelItem(1)->text(0), "00:00:00:00:00:11");
  EXPECT_EQ(legend->topLevelItem(11)->text(0), "net11");
  EXPECT_EQ(legend->topLevelItem(2)->icon(0).pixmap(8, 8).toImage().pixelColor(4, 4),
            g->series("00:00:00:00:00:12")->pen().color());
  settle(box);
  // Taller than the list: every name can be scrolled to.
  EXPECT_GT(legend->verticalScrollBar()->maximum(), 0);
  for (int i = 0; i < legend->topLevelItemCount(); ++i) {
    legend->scrollToItem(legend->topLevelItem(i));
    EXPECT_TRUE(legend->viewport()->rect().contains(legend->visualItemRect(legend->topLevelItem(i)))) << i;
  }
  // Fewer curves, fewer names; a row that did not change is left as it was.
  QTreeWidgetItem* first = legend->topLevelItem(0);
  nets.resize(3);
  g->plot(h, nets, now);
  EXPECT_EQ(legend->topLevelItemCount(), 3);
  EXPECT_EQ(legend->topLevelItem(0), first);
}

TEST(NetworkColour, StableAndDistinct) {
  EXPECT_EQ(networkColour("00:11:22:33:44:55", false), networkColour("00:11:22:33:44:55", false));
  EXPECT_NE(networkColour("00:11:22:33:44:55", false), networkColour("00:11:22:33:44:56", false));
  // Light curves on dark bases, darker on light ones.
  EXPECT_GT(networkColour("00:11:22:33:44:55", true).lightness(), networkColour("00:11:22:33:44:55", false).lightness());
}

}  // namespace
}  // namespace tw
