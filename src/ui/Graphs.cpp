#include "ui/Graphs.h"

#include <QApplication>
#include <QCategoryAxis>
#include <QChart>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QGraphicsSimpleTextItem>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QHeaderView>
#include <QPainter>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeWidget>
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

// The channels a band's axis labels, densest first: the first set whose
// labels fit the width apart is shown.
using LabelSet = std::vector<int>;
std::vector<int> every(int from, int to, int step) {
  std::vector<int> v;
  for (int c = from; c <= to; c += step) v.push_back(c);
  return v;
}
std::vector<int> joined(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> v;
  for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

struct BandAxis {
  unsigned band;
  Band plan;  // its name
  double from, to;  // room for a 20 MHz curve's shoulders at both ends
  std::vector<LabelSet> labels;
};
// 2.4 GHz: channels 1-14, down to the three that do not overlap; 5 GHz: its
// 20 MHz channels in the three blocks (36-64, 100-144, 149-177); 6 GHz: one
// in four, eight, sixteen of its 20 MHz channels.
const std::vector<BandAxis>& bandAxes() {
  static const std::vector<BandAxis> axes = {
      {Band24, Band::G2_4, -1, 16, {every(1, 14, 1), every(1, 13, 2), {1, 6, 11}, {1, 11}}},
      {Band5, Band::G5, 28, 181,
       {joined({every(36, 64, 4), every(100, 144, 4), every(149, 177, 4)}),
        joined({every(36, 64, 8), every(100, 140, 8), every(149, 173, 8)}),
        {36, 52, 100, 116, 132, 149, 165},
        {36, 100, 149}}},
      {Band6, Band::G6, -3, 237, {every(1, 233, 16), every(1, 225, 32), every(1, 193, 64), {1, 193}}},
  };
  return axes;
}

// Room a chart's axis label needs beside its neighbours: Qt's charts give
// each label an equal share of the axis less a padding on both sides, and
// elide it to "…" when that is too little.
constexpr double kLabelPadding = 4.0;
constexpr double kLabelGap = 6.0;

// How many of the level axis's ticks fit the height (-100 to -20 dBm in 10,
// 20 or 40 dB steps): each label needs its line's height in its share.
int levelTicksFor(double height, const QFont& font) {
  const double line = QFontMetricsF(font).height();
  for (int n : {9, 5, 3})
    if (height / n - 2 * kLabelPadding >= line + 1) return n;
  return 2;
}

// Axis titles when the chart has room for them; below this height the plot gets it.
constexpr int kTitlesFrom = 200;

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
  // The curves are named in a list beside the chart, which scrolls.
  c->legend()->hide();
  applyPalette();
  connect(c, &QChart::plotAreaChanged, this, [this] { fitAxes(); });
}

void SignalGraph::resizeEvent(QResizeEvent* e) {
  QChartView::resizeEvent(e);
  fitAxes();
}

// As many labels as fit: the level's ticks by the height, the time's by the
// width, in seconds while the span is short; titles only when there is room.
void SignalGraph::fitAxes() {
  const qint64 spanMs = x_->min().msecsTo(x_->max());
  const QString format = spanMs <= 5 * 60 * 1000 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm");
  if (x_->format() != format) x_->setFormat(format);
  const QRectF area = chart()->plotArea();
  if (area.isEmpty()) return;
  if (const int n = levelTicksFor(area.height(), y_->labelsFont()); y_->tickCount() != n) y_->setTickCount(n);
  const double label = QFontMetricsF(x_->labelsFont()).horizontalAdvance(QStringLiteral("00:00:00").left(format.size()));
  int ticks = 2;
  for (int n = 6; n > 2; --n)
    if (area.width() / n - 2 * kLabelPadding >= label + kLabelGap) {
      ticks = n;
      break;
    }
  if (x_->tickCount() != ticks) x_->setTickCount(ticks);
  const bool titles = height() >= kTitlesFrom;
  if (y_->isTitleVisible() != titles) y_->setTitleVisible(titles);
}

void SignalGraph::updateLegend(std::vector<LegendEntry> entries) {
  if (!legend_ || entries == legendShown_) return;
  // Row by row: only the rows that changed are set again.
  const int side = std::max(8, legend_->fontMetrics().height() * 2 / 3);
  legend_->setIconSize(QSize(side, side));
  for (size_t i = 0; i < entries.size(); ++i) {
    const LegendEntry& e = entries[i];
    QTreeWidgetItem* item = legend_->topLevelItem(static_cast<int>(i));
    if (!item) {
      item = new QTreeWidgetItem(legend_);
      item->setFlags(Qt::ItemIsEnabled);
    }
    const LegendEntry* was = i < legendShown_.size() ? &legendShown_[i] : nullptr;
    if (!was || was->colour != e.colour) {
      QPixmap swatch(side, side);
      swatch.fill(QColor::fromRgb(e.colour));
      item->setIcon(0, QIcon(swatch));
    }
    // Plain text, never markup: an item shows its text as it is.
    if (!was || was->text != e.text) item->setText(0, e.text);
    if (!was || was->mac != e.mac || was->text != e.text)
      item->setToolTip(0, e.text == e.mac ? e.mac : e.text + QLatin1Char('\n') + e.mac);
  }
  while (legend_->topLevelItemCount() > static_cast<int>(entries.size()))
    delete legend_->takeTopLevelItem(legend_->topLevelItemCount() - 1);
  legendShown_ = std::move(entries);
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
  std::vector<LegendEntry> entries;
  for (const Net& n : nets) {
    const QString mac = QString::fromStdString(n.mac);
    if (kept.contains(mac)) continue;
    entries.push_back({mac, labelText(n.ssid, mac), networkColour(n.mac, dark).rgb()});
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
  updateLegend(std::move(entries));
  // From the range's start or the program's, whichever is later.
  const double from = std::min(std::max(since, start_), now);
  const double to = std::max(now, from + kShortestSpan);
  x_->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(from * 1000.0)),
               QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(to * 1000.0)));
  fitAxes();
}

// ---------------------------------------------------------------- channels

ChannelGraph::ChannelGraph(unsigned band, QWidget* parent) : QChartView(newChart(), parent), band_(band) {
  setObjectName(QStringLiteral("channelGraph%1").arg(band));
  QChart* c = chart();
  c->legend()->hide();
  // Labels on the channels themselves, never on the ends of the range.
  x_ = new QCategoryAxis;
  x_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  y_ = new QValueAxis;
  for (const BandAxis& b : bandAxes()) {
    if (b.band != band) continue;
    x_->setRange(b.from, b.to);
    x_->setStartValue(b.from);
  }
  x_->setTitleText(tr("Channel"));
  y_->setRange(kFloor, -20);
  y_->setTickCount(9);
  y_->setLabelFormat(QStringLiteral("%d"));
  y_->setTitleText(tr("dBm"));
  c->addAxis(x_, Qt::AlignBottom);
  c->addAxis(y_, Qt::AlignLeft);
  applyPalette();
  fitAxes();
  connect(c, &QChart::plotAreaChanged, this, [this] {
    fitAxes();
    placeLabels();
  });
}

void ChannelGraph::applyPalette() { styleChart(chart(), palette()); }

void ChannelGraph::resizeEvent(QResizeEvent* e) {
  QChartView::resizeEvent(e);
  fitAxes();
}

// The densest channel labels that fit apart, the level's ticks by the height,
// the titles when the chart has room.
void ChannelGraph::fitAxes() {
  const BandAxis* axis = nullptr;
  for (const BandAxis& b : bandAxes())
    if (b.band == band_) axis = &b;
  if (!axis) return;
  const QRectF area = chart()->plotArea();
  const QFontMetricsF fm(x_->labelsFont());
  const double width = area.isEmpty() ? 0.0 : area.width();
  const double perChannel = width / (axis->to - axis->from);
  int chosen = static_cast<int>(axis->labels.size()) - 1;
  for (size_t i = 0; i < axis->labels.size(); ++i) {
    const LabelSet& set = axis->labels[i];
    double widest = 0;
    int closest = 1000;
    for (size_t k = 0; k < set.size(); ++k) {
      widest = std::max(widest, fm.horizontalAdvance(QString::number(set[k])));
      if (k > 0) closest = std::min(closest, set[k] - set[k - 1]);
    }
    // An equal share each (the chart's own rule, one more for the end), and
    // the two closest labels apart.
    const double share = width / static_cast<double>(set.size() + 1) - 2 * kLabelPadding;
    if (share >= widest + 1 && closest * perChannel >= widest + kLabelGap) {
      chosen = static_cast<int>(i);
      break;
    }
  }
  if (chosen != labelSet_) {
    labelSet_ = chosen;
    for (const QString& l : x_->categoriesLabels()) x_->remove(l);
    for (int c : axis->labels[static_cast<size_t>(chosen)]) x_->append(QString::number(c), c);
  }
  if (!area.isEmpty())
    if (const int n = levelTicksFor(area.height(), y_->labelsFont()); y_->tickCount() != n) y_->setTickCount(n);
  const bool titles = height() >= kTitlesFrom;
  if (x_->isTitleVisible() != titles) {
    x_->setTitleVisible(titles);
    y_->setTitleVisible(titles);
  }
}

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

// Each label above its curve's top, the strongest first; one that would
// cover a label already placed moves up (or else down) by a line or a few,
// and is left out where none is free, rather than drawn over another.
void ChannelGraph::placeLabels() {
  const QRectF area = chart()->plotArea();
  struct Placing {
    Shape shape;
    QGraphicsSimpleTextItem* label;
    QLineSeries* series;
  };
  std::vector<Placing> order;
  order.reserve(static_cast<size_t>(labels_.size()));
  for (auto it = labels_.cbegin(); it != labels_.cend(); ++it)
    order.push_back({shapes_.value(it.key()), it.value(), series_.value(it.key())});
  std::stable_sort(order.begin(), order.end(), [](const Placing& a, const Placing& b) {
    return a.shape.top != b.shape.top ? a.shape.top > b.shape.top : a.shape.center < b.shape.center;
  });
  std::vector<QRectF> placed;
  const auto freeAt = [&](const QRectF& r) {
    return std::none_of(placed.begin(), placed.end(), [&](const QRectF& p) { return p.intersects(r); });
  };
  for (const auto& [shape, label, series] : order) {
    const QPointF at = chart()->mapToPosition(QPointF(shape.center, shape.top), series);
    const QRectF box = label->boundingRect();
    const double x = std::clamp(at.x() - box.width() / 2, area.left(), std::max(area.left(), area.right() - box.width()));
    const double want = std::clamp(at.y() - box.height() - 1, area.top(), std::max(area.top(), area.bottom() - box.height()));
    const double line = box.height() + 1;
    // A few lines at most from its curve: further off, it would name another.
    constexpr int kMostLines = 4;
    std::optional<double> y;
    for (int k = 0; !y && k <= kMostLines; ++k) {
      const double up = want - k * line, down = want + k * line;
      if (up >= area.top() && freeAt(QRectF(x, up, box.width(), box.height())))
        y = up;
      else if (k > 0 && down + box.height() <= area.bottom() && freeAt(QRectF(x, down, box.width(), box.height())))
        y = down;
    }
    label->setVisible(y.has_value());
    if (!y) continue;
    label->setPos(x, *y);
    placed.emplace_back(x, *y, box.width(), box.height());
  }
}

// ---------------------------------------------------------------- dock

GraphsDock::GraphsDock(ScanController* scan, QWidget* parent)
    : QDockWidget(tr("Graphs"), parent),
      scan_(scan),
      interval_(scan ? scan->scanInterval() : 4.0),
      start_(currentTime()),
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
  signalBox_ = new QWidget(split_);
  auto* row = new QHBoxLayout(signalBox_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  signal_ = new SignalGraph(signalBox_);
  signal_->setMinutes(range_->currentData().toInt());
  signal_->setStart(start_);
  // One column as wide as the list: a long name ends in "…", whole in its tooltip.
  auto* legend = new QTreeWidget(signalBox_);
  legend->setObjectName(QStringLiteral("signalLegend"));
  legend->setAccessibleName(tr("Networks in the signal graph"));
  legend->setColumnCount(1);
  legend->setHeaderHidden(true);
  legend->header()->setStretchLastSection(true);
  legend->setRootIsDecorated(false);
  legend->setUniformRowHeights(true);
  legend->setSelectionMode(QAbstractItemView::NoSelection);
  legend->setFocusPolicy(Qt::NoFocus);
  legend->setTextElideMode(Qt::ElideRight);
  legend->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  legend->setFrameShape(QFrame::NoFrame);
  legend->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
  legend->setMinimumWidth(legend->fontMetrics().averageCharWidth() * 12);
  legend->setMaximumWidth(legend->fontMetrics().averageCharWidth() * 22);
  signal_->setLegend(legend);
  row->addWidget(signal_, 1);
  row->addWidget(legend);
  bands_ = new QTabWidget(split_);
  bands_->setObjectName(QStringLiteral("bandTabs"));
  for (const BandAxis& b : bandAxes()) {
    auto* g = new ChannelGraph(b.band, bands_);
    channels_.push_back(g);
    const std::string_view title = bandText(b.plan);
    bands_->addTab(g, QString::fromLatin1(title.data(), static_cast<qsizetype>(title.size())));
  }
  split_->addWidget(signalBox_);
  split_->addWidget(bands_);
  split_->setStretchFactor(0, 1);
  split_->setStretchFactor(1, 1);
  split_->setSizes({1000, 1000});  // half each, whatever the charts' size hints
  // A band's tab drawn when it comes to the front.
  connect(bands_, &QTabWidget::currentChanged, this, [this] { redraw(); });
  // Room for the level labels in 20 dB steps; shorter, the charts drop their
  // axis titles and labels rather than elide them.
  signal_->setMinimumHeight(170);
  bands_->setMinimumHeight(190);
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
      // A replayed capture's clock starts where the capture does.
      if (o.time < start_) {
        start_ = o.time;
        if (signal_) signal_->setStart(start_);
      }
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
    signalBox_->show();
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
