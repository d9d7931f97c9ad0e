#include "ui/Graphs.h"

#include <QApplication>
#include <QChart>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QGraphicsSimpleTextItem>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QSplitter>
#include <QTabWidget>
#include <QValueAxis>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "core/Channels.h"
#include "core/NetworkRecord.h"
#include "core/Records.h"
#include "scan/ScanController.h"
#include "ui/NetworkFilterProxy.h"

namespace tw {
namespace {

QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

std::optional<double> numberOf(const NetworkRecord& r, std::string_view key) {
  const Value* v = r.get(key);
  if (!v) return std::nullopt;
  if (v->isNumber()) return v->asNumber();
  if (v->isString()) {
    bool ok = false;
    const double d = q(v->asString()).toDouble(&ok);
    if (ok) return d;
  }
  return std::nullopt;
}

// A band class's channel numbers; a frequency of no known band counts as 5 GHz's.
double channelOfFreq(unsigned band, double mhz) {
  return channelPosition(mhz, band == Band24 ? Band::G2_4 : band == Band6 ? Band::G6 : Band::G5);
}

struct BandAxis {
  unsigned band;
  Band plan;  // its name
  double from, to;
  double anchor, step;  // labelled channels: anchor + k * step
  int minor;             // grid lines between labels
};
// 2.4 GHz labels the three channels that do not overlap; 5 and 6 GHz a
// channel in four, the 20 MHz grid, in minor lines.
constexpr BandAxis kBands[] = {
    {Band24, Band::G2_4, -1, 16, 1, 5, 4},
    {Band5, Band::G5, 28, 180, 36, 16, 3},
    {Band6, Band::G6, -7, 237, 1, 32, 7},
};

void styleChart(QChart* c, const QPalette& p) {
  c->setBackgroundBrush(p.base());
  c->setBackgroundRoundness(0);
  c->setMargins(QMargins(4, 4, 4, 4));
  c->legend()->setLabelColor(p.color(QPalette::Text));
  for (QAbstractAxis* a : c->axes()) {
    a->setLabelsColor(p.color(QPalette::Text));
    a->setTitleBrush(p.text());
    QColor grid = p.color(QPalette::Mid);
    grid.setAlpha(90);
    a->setGridLineColor(grid);
    grid.setAlpha(40);
    a->setMinorGridLineColor(grid);
    a->setLinePenColor(p.color(QPalette::Mid));
  }
}

// A chart that repaints only what the view asks for: no animations, no
// antialiasing of the many curves (a repaint budget of one frame).
QChart* newChart() {
  auto* c = new QChart;
  c->setAnimationOptions(QChart::NoAnimation);
  c->setLocalizeNumbers(false);
  return c;
}

}  // namespace

bool isDark(const QPalette& p) { return p.color(QPalette::Base).lightness() < 128; }

QColor networkColour(std::string_view mac, bool dark) {
  // Sixteen hues that stay apart from each other (Tableau's ten and six
  // deeper ones), picked by an FNV-1a hash of the MAC: stable from run to
  // run, unlike std::hash. On dark bases each is lightened to stay readable.
  static const QRgb kColours[] = {0x1f77b4, 0xd62728, 0x2ca02c, 0xff7f0e, 0x9467bd, 0x8c564b, 0xe377c2, 0x17becf,
                                  0xbcbd22, 0x7f7f7f, 0x393b79, 0x637939, 0xad494a, 0x7b4173, 0x3182bd, 0xe6550d};
  uint32_t h = 2166136261u;
  for (char c : mac) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  const QColor c = QColor::fromRgb(kColours[h % std::size(kColours)]);
  return dark ? c.lighter(150) : c;
}

QString labelText(const QString& ssid, const QString& mac) {
  // One line: a tab or line feed in a name would break the label in two.
  const QString one = ssid.simplified();
  return one.isEmpty() ? mac : one;
}

QString legendText(const QString& ssid, const QString& mac) { return labelText(ssid, mac).toHtmlEscaped(); }

ChannelPlace channelPlace(const NetworkRecord& r) {
  ChannelPlace p;
  p.band = bandClass(r);
  if (auto w = numberOf(r, "width"); w && *w >= 5 && *w <= 320) p.widthMHz = static_cast<int>(*w);
  if (auto f = numberOf(r, "center_freq"); f && *f > 2000)
    p.center = channelOfFreq(p.band, *f);
  else if (auto c = numberOf(r, "channel"))
    p.center = *c;
  else if (auto f2 = numberOf(r, "freq"); f2 && *f2 > 2000)
    p.center = channelOfFreq(p.band, *f2);
  return p;
}

// ---------------------------------------------------------------- signal

// Built with its chart: a chart view made without one makes its own, and
// setChart would leave that one to nobody.
SignalGraph::SignalGraph(QWidget* parent) : QChartView(newChart(), parent) {
  setObjectName(QStringLiteral("signalGraph"));
  QChart* c = chart();
  c->setTitle(tr("Signal over time"));
  x_ = new QDateTimeAxis;
  x_->setFormat(QStringLiteral("HH:mm"));
  x_->setTickCount(4);  // "HH:mm" labels need the room at the dock's width
  // A range before the chart is shown: with the axis's default one the
  // chart never lays out the time labels, even once the range is set.
  const QDateTime now = QDateTime::currentDateTime();
  x_->setRange(now.addSecs(-60 * minutes_), now);
  y_ = new QValueAxis;
  y_->setRange(-100, -20);
  y_->setTickCount(9);
  y_->setLabelFormat(QStringLiteral("%d"));
  y_->setTitleText(tr("dBm"));
  c->addAxis(x_, Qt::AlignBottom);
  c->addAxis(y_, Qt::AlignLeft);
  c->legend()->setAlignment(Qt::AlignRight);
  QFont small = c->legend()->font();
  small.setPointSizeF(small.pointSizeF() * 0.85);
  c->legend()->setFont(small);
  applyPalette();
}

void SignalGraph::applyPalette() {
  styleChart(chart(), palette());
  chart()->setTitleBrush(palette().text());
}

void SignalGraph::setMinutes(int minutes) {
  // A longer range needs the older points again: the next plot reads them.
  if (minutes != minutes_) rebuild_ = true;
  minutes_ = minutes;
}

void SignalGraph::plot(const SignalHistory& history, const std::vector<Net>& nets, double now) {
  const bool dark = isDark(palette());
  const double since = now - minutes_ * 60.0;
  const double sinceMs = since * 1000.0;
  QHash<QString, QLineSeries*> kept;
  for (const Net& n : nets) {
    const QString mac = QString::fromStdString(n.mac);
    if (kept.contains(mac)) continue;
    QLineSeries* s = series_.take(mac);
    const bool fresh = !s || rebuild_;
    if (!s) {
      s = new QLineSeries;
      chart()->addSeries(s);
      s->attachAxis(x_);
      s->attachAxis(y_);
    }
    // One pixel wide: a wider pen costs twice the repaint.
    const QColor colour = networkColour(n.mac, dark);
    if (s->pen().color() != colour || s->pen().widthF() != 1.0) s->setPen(QPen(colour, 1.0));
    if (const QString name = legendText(n.ssid, mac); s->name() != name) s->setName(name);
    if (fresh) {
      QList<QPointF> points;
      for (const SignalSample& p : history.samples(n.mac, since))
        points.append(QPointF(p.time * 1000.0, dbmFromLevel(p.level)));
      s->replace(points);
    } else {
      // A curve already drawn: the points the range left behind go, the
      // samples heard since its last point join (none for a network not
      // heard: one look at its newest sample). One change to the series
      // at most: the chart lays out the whole curve again for each.
      const QList<QPointF> points = s->points();  // shared, not copied
      qsizetype stale = 0;
      while (stale < points.size() && points[stale].x() < sinceMs) ++stale;
      // Samples are kept in tenths of a second: half of one past the last point.
      const double after = points.size() > stale ? points.back().x() / 1000.0 + 0.05 : since - 1.0;
      QList<QPointF> added;
      for (const SignalSample& p : history.samplesAfter(n.mac, after))
        if (p.time >= since) added.append(QPointF(p.time * 1000.0, dbmFromLevel(p.level)));
      if (stale > 0 && !added.isEmpty())
        s->replace(points.mid(stale) + added);
      else if (stale > 0)
        s->removePoints(0, static_cast<int>(stale));
      else if (added.size() == 1)
        s->append(added.front());
      else if (!added.isEmpty())
        s->replace(points + added);
    }
    kept.insert(mac, s);
  }
  rebuild_ = false;
  // Curves of networks no longer shown go.
  for (QLineSeries* s : std::as_const(series_)) {
    chart()->removeSeries(s);
    delete s;
  }
  series_ = std::move(kept);
  x_->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(since * 1000.0)),
               QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(now * 1000.0)));
}

// ---------------------------------------------------------------- channels

ChannelGraph::ChannelGraph(unsigned band, QWidget* parent) : QChartView(newChart(), parent), band_(band) {
  setObjectName(QStringLiteral("channelGraph%1").arg(band));
  QChart* c = chart();
  c->legend()->hide();
  x_ = new QValueAxis;
  y_ = new QValueAxis;
  for (const BandAxis& b : kBands) {
    if (b.band != band) continue;
    x_->setRange(b.from, b.to);
    x_->setTickType(QValueAxis::TicksDynamic);
    x_->setTickAnchor(b.anchor);
    x_->setTickInterval(b.step);
    x_->setMinorTickCount(b.minor);
  }
  x_->setLabelFormat(QStringLiteral("%d"));
  x_->setTitleText(tr("Channel"));
  y_->setRange(kFloor, -20);
  y_->setTickCount(9);
  y_->setLabelFormat(QStringLiteral("%d"));
  y_->setTitleText(tr("dBm"));
  c->addAxis(x_, Qt::AlignBottom);
  c->addAxis(y_, Qt::AlignLeft);
  applyPalette();
  connect(c, &QChart::plotAreaChanged, this, [this] { placeLabels(); });
}

void ChannelGraph::applyPalette() { styleChart(chart(), palette()); }

// A theme switched while running: the chart follows at once, the curves at
// the next cycle.
void SignalGraph::changeEvent(QEvent* e) {
  QChartView::changeEvent(e);
  if (e->type() == QEvent::PaletteChange) applyPalette();
}

void ChannelGraph::changeEvent(QEvent* e) {
  QChartView::changeEvent(e);
  if (e->type() == QEvent::PaletteChange) applyPalette();
}

void ChannelGraph::plot(const std::vector<Net>& nets) {
  const bool dark = isDark(palette());
  // One curve a MAC: a network several sensors heard stands as high as the strongest heard it.
  std::unordered_map<std::string_view, size_t> first;
  std::vector<const Net*> drawn;
  for (const Net& n : nets) {
    auto [it, added] = first.try_emplace(n.mac, drawn.size());
    if (added)
      drawn.push_back(&n);
    else if (n.dbm > drawn[it->second]->dbm)
      drawn[it->second] = &n;
  }
  QHash<QString, QLineSeries*> kept;
  QHash<QString, QGraphicsSimpleTextItem*> keptLabels;
  QHash<QString, Shape> keptShapes;
  for (const Net* np : drawn) {
    const Net& n = *np;
    const QString mac = QString::fromStdString(n.mac);
    QLineSeries* s = series_.take(mac);
    QGraphicsSimpleTextItem* label = labels_.take(mac);
    const QColor colour = networkColour(n.mac, dark);
    const bool fresh = !s;
    if (fresh) {
      s = new QLineSeries;
      chart()->addSeries(s);
      s->attachAxis(x_);
      s->attachAxis(y_);
      label = new QGraphicsSimpleTextItem(chart());
      label->setZValue(10);
    }
    if (fresh || s->pen().color() != colour) {
      s->setPen(QPen(colour, 1.0));
      label->setBrush(colour);
    }
    const double top = std::max(n.dbm, kFloor);
    const Shape shape{n.center, n.widthMHz, top};
    // A network where it stood last cycle keeps its curve as it is.
    if (fresh || shapes_.value(mac) != shape) {
      // A flat top over the width (5 MHz a channel number) with rounded shoulders.
      const double half = n.widthMHz / 10.0;
      QList<QPointF> pts;
      constexpr int kSteps = 16;
      for (int i = 0; i <= kSteps; ++i) {
        const double u = -1.0 + 2.0 * i / kSteps;  // -1 .. 1 over the width
        const double h = 1.0 - std::pow(std::abs(u), 6.0);
        pts.append(QPointF(n.center + u * half, kFloor + (top - kFloor) * h));
      }
      s->replace(pts);
    }
    // A simple text item draws no markup.
    if (const QString text = labelText(n.ssid, mac); label->text() != text) label->setText(text);
    kept.insert(mac, s);
    keptLabels.insert(mac, label);
    keptShapes.insert(mac, shape);
  }
  for (QLineSeries* s : std::as_const(series_)) {
    chart()->removeSeries(s);
    delete s;
  }
  qDeleteAll(labels_);
  series_ = std::move(kept);
  labels_ = std::move(keptLabels);
  shapes_ = std::move(keptShapes);
  placeLabels();
}

void ChannelGraph::placeLabels() {
  const QRectF area = chart()->plotArea();
  for (auto it = labels_.cbegin(); it != labels_.cend(); ++it) {
    QLineSeries* s = series_.value(it.key());
    const Shape shape = shapes_.value(it.key());
    const QPointF at = chart()->mapToPosition(QPointF(shape.center, shape.top), s);
    const QRectF box = it.value()->boundingRect();
    double x = std::clamp(at.x() - box.width() / 2, area.left(), std::max(area.left(), area.right() - box.width()));
    double y = std::max(area.top(), at.y() - box.height() - 1);
    it.value()->setPos(x, y);
  }
}

// ---------------------------------------------------------------- dock

GraphsDock::GraphsDock(ScanController* scan, QWidget* parent)
    : QDockWidget(tr("Graphs"), parent),
      scan_(scan),
      interval_(scan ? scan->scanInterval() : 4.0),
      history_(interval_) {
  setObjectName(QStringLiteral("graphsDock"));
  auto* box = new QWidget(this);
  auto* l = new QVBoxLayout(box);
  l->setContentsMargins(4, 4, 4, 4);
  auto* bar = new QHBoxLayout;
  auto* rangeLabel = new QLabel(tr("Time range:"), box);
  rangeLabel->setTextFormat(Qt::PlainText);
  range_ = new QComboBox(box);
  range_->setObjectName(QStringLiteral("graphRange"));
  for (int m : {5, 15, 60}) range_->addItem(tr("%1 min").arg(m), m);
  range_->setCurrentIndex(1);
  bar->addWidget(rangeLabel);
  bar->addWidget(range_);
  bar->addStretch(1);
  l->addLayout(bar);
  split_ = new QSplitter(Qt::Vertical, box);
  l->addWidget(split_, 1);
  setWidget(box);
  setMinimumWidth(420);
  connect(range_, &QComboBox::currentIndexChanged, this, [this] {
    const int minutes = range_->currentData().toInt();
    if (signal_) signal_->setMinutes(minutes);
    redraw();
    emit minutesChanged(minutes);
  });
}

// The charts cost more to make and lay out than the rest of the window: they
// are made when the dock is first shown (or asked for), not at start-up.
void GraphsDock::buildCharts() {
  if (signal_) return;
  signal_ = new SignalGraph(split_);
  signal_->setMinutes(range_->currentData().toInt());
  bands_ = new QTabWidget(split_);
  bands_->setObjectName(QStringLiteral("bandTabs"));
  for (const BandAxis& b : kBands) {
    auto* g = new ChannelGraph(b.band, bands_);
    channels_.push_back(g);
    const std::string_view title = bandText(b.plan);
    bands_->addTab(g, QString::fromLatin1(title.data(), static_cast<qsizetype>(title.size())));
  }
  split_->addWidget(signal_);
  split_->addWidget(bands_);
  // A band's tab drawn when it comes to the front.
  connect(bands_, &QTabWidget::currentChanged, this, [this] { redraw(); });
  signal_->setMinimumHeight(240);
  bands_->setMinimumHeight(220);
}

void GraphsDock::setVisible(bool visible) {
  if (visible) buildCharts();
  QDockWidget::setVisible(visible);
}

SignalGraph* GraphsDock::signalGraph() {
  buildCharts();
  return signal_;
}

QTabWidget* GraphsDock::bandTabs() {
  buildCharts();
  return bands_;
}

ChannelGraph* GraphsDock::channelGraph(unsigned band) {
  buildCharts();
  for (ChannelGraph* g : channels_)
    if (g->band() == band) return g;
  return nullptr;
}

void GraphsDock::setMinutes(int minutes) {
  const int i = range_->findData(minutes);
  if (i >= 0) range_->setCurrentIndex(i);
}

void GraphsDock::noteBatch(const ObservationBatch& b) {
  if (b.origin == ObservationBatch::Origin::Scan || b.origin == ObservationBatch::Origin::Fleet)
    for (const Observation& o : b.heard) {
      heardTime_ = heardAny_ ? std::max(heardTime_, o.time) : o.time;
      heardAny_ = true;
      const Value* mac = o.record->get(key::mac);
      if (!mac || !mac->isString()) continue;
      const Value* sig = o.record->get(key::signal);
      const Value* noise = o.record->get(key::noise);
      // Level 0 is a card that gave none: no sample, rather than one at -110 dBm.
      if (!sig || !sig->isNumber() || sig->asNumber() <= 0) continue;
      history_.add(mac->asString(), o.time, static_cast<int>(sig->asNumber()),
                   noise && noise->isNumber() ? static_cast<int>(noise->asNumber()) : 0);
    }
  // The cycle's end, once its whole list is there (a fleet's comes in slices).
  if (!b.scanListReplaced) return;
  now_ = std::exchange(heardAny_, false) ? heardTime_ : currentTime();
  if (scan_ && scan_->scanInterval() != interval_) {
    interval_ = scan_->scanInterval();
    history_.setInterval(interval_);
  }
  history_.expire(now_);
  // Hidden, only the history grows; the drawing waits until it is shown.
  if (isVisible()) redraw();
}

void GraphsDock::setSelected(std::vector<std::string> macs, bool drawNow) {
  if (macs == selected_) return;
  selected_ = std::move(macs);
  if (drawNow) redraw();
}

void GraphsDock::showEvent(QShowEvent* e) {
  QDockWidget::showEvent(e);
  if (!signal_) {  // shown by a way that passed setVisible by
    buildCharts();
    signal_->show();
    bands_->show();
  }
  // Whatever was drawn before it was hidden is read again from the history, once.
  signal_->rebuild();
  redraw();
}

ChannelGraph* GraphsDock::shownChannels() const {
  return bands_ ? qobject_cast<ChannelGraph*>(bands_->currentWidget()) : nullptr;
}

// One walk over the scan list, the networks heard this cycle: the ten
// strongest (or the selection's names), and the shown band's networks. Only
// the curves that changed are drawn again; the other bands wait until shown.
void GraphsDock::redraw() {
  if (!scan_ || !signal_ || !isVisible()) return;  // nothing shows them
  const std::vector<RecordPtr>& list = scan_->records();
  ChannelGraph* band = shownChannels();
  std::vector<SignalGraph::Net> nets;
  std::vector<ChannelGraph::Net> placed;
  std::unordered_map<std::string_view, size_t> wanted;  // a selected MAC's curve
  std::vector<bool> named;
  // A whole log selected still draws a readable number of curves.
  for (const std::string& mac : selected_) {
    if (nets.size() >= kMostCurves) break;
    if (wanted.try_emplace(mac, nets.size()).second) nets.push_back({mac, QString()});
  }
  named.assign(nets.size(), false);
  // The ten strongest in the order heard, the first of equals first.
  constexpr size_t kStrongest = 10;
  std::vector<std::pair<double, const NetworkRecord*>> strongest;
  for (const RecordPtr& r : list) {
    const std::string_view mac = r->text(key::mac);
    const Value* sig = r->get(key::signal);
    const double level = sig && sig->isNumber() ? sig->asNumber() : 0.0;
    if (selected_.empty()) {
      if (strongest.size() < kStrongest || level > strongest.back().first) {
        auto at = std::upper_bound(strongest.begin(), strongest.end(), level,
                                   [](double l, const auto& e) { return l > e.first; });
        strongest.insert(at, {level, r.get()});
        if (strongest.size() > kStrongest) strongest.pop_back();
      }
    } else if (auto it = wanted.find(mac); it != wanted.end() && !named[it->second]) {
      // The SSID a network had last: from the scan if it is there.
      nets[it->second].ssid = q(r->text(key::ssid));
      named[it->second] = true;
    }
    if (band) {
      const ChannelPlace p = channelPlace(*r);
      if (p.band != band->band()) continue;
      const int dbm = sig && sig->isNumber() ? dbmFromLevel(static_cast<int>(level)) : ChannelGraph::kFloor;
      placed.push_back({std::string(mac), q(r->text(key::ssid)), p.center, p.widthMHz, dbm});
    }
  }
  for (size_t i = 0; i < nets.size(); ++i) {
    if (named[i]) continue;
    const size_t at = scan_->logrecords().findFirst(nets[i].mac);  // else from the log
    if (at != NetworkLog::npos) nets[i].ssid = q(scan_->logrecords().at(at)->text(key::ssid));
  }
  for (const auto& [level, r] : strongest) nets.push_back({std::string(r->text(key::mac)), q(r->text(key::ssid))});
  signal_->plot(history_, nets, now_ > 0 ? now_ : currentTime());
  if (band) band->plot(placed);
}

}  // namespace tw
