#pragma once
// The graphs dock: each network's level over time, and the networks of the
// current scan drawn over the channels of each band. One colour per network
// (from its MAC) in both.
#include <QChartView>
#include <QColor>
#include <QDockWidget>
#include <QHash>
#include <QString>
#include <string>
#include <vector>

#include "core/Observations.h"
#include "core/SignalHistory.h"

class QCategoryAxis;
class QComboBox;
class QTreeWidget;
class QSplitter;
class QGraphicsSimpleTextItem;
class QLineSeries;
class QTabWidget;
class QValueAxis;
class QDateTimeAxis;

namespace tw {

class NetworkRecord;
class ScanController;

// A network's colour, the same for the same MAC; brighter on dark backgrounds.
QColor networkColour(std::string_view mac, bool dark);
bool isDark(const QPalette& p);

// What a label shows for a network: its SSID on one line, else its MAC; and
// the same made safe for the chart's rich-text legend.
QString labelText(const QString& ssid, const QString& mac);
QString legendText(const QString& ssid, const QString& mac);

class SignalGraph : public QChartView {
  Q_OBJECT
 public:
  struct Net {
    std::string mac;
    QString ssid;
  };
  explicit SignalGraph(QWidget* parent = nullptr);
  void setMinutes(int minutes);
  int minutes() const { return minutes_; }
  // The time axis starts no earlier than this (the program's start): a range
  // longer than the run so far would squeeze the curves into its right end.
  void setStart(double start) { start_ = start; }
  // The list beside the chart that names the curves: it scrolls, where the
  // chart's own legend would be cut off.
  void setLegend(QTreeWidget* legend) { legend_ = legend; }
  QTreeWidget* legend() const { return legend_; }
  QDateTimeAxis* timeAxis() const { return x_; }
  QValueAxis* levelAxis() const { return y_; }
  // One curve per network, in dBm, over the last minutes before now. A
  // curve drawn before only moves on: the points the range left behind go,
  // those heard since its last join.
  void plot(const SignalHistory& history, const std::vector<Net>& nets, double now);
  // The next plot reads every curve again from the history.
  void rebuild() { rebuild_ = true; }
  QLineSeries* series(const std::string& mac) const { return series_.value(QString::fromStdString(mac)); }
  int seriesCount() const { return static_cast<int>(series_.size()); }

  // The shortest span the time axis shows: the first minute's curves grow
  // across it instead of the axis labels repeating one second.
  static constexpr double kShortestSpan = 60.0;

 protected:
  void changeEvent(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  struct LegendEntry {
    QString mac, text;
    QRgb colour;
    bool operator==(const LegendEntry&) const = default;
  };
  void applyPalette();
  void fitAxes();
  void updateLegend(std::vector<LegendEntry> entries);
  int minutes_ = 15;
  bool rebuild_ = false;
  double start_ = -1e300;
  QDateTimeAxis* x_;
  QValueAxis* y_;
  QTreeWidget* legend_ = nullptr;
  std::vector<LegendEntry> legendShown_;
  QHash<QString, QLineSeries*> series_;
};

class ChannelGraph : public QChartView {
  Q_OBJECT
 public:
  struct Net {
    std::string mac;
    QString ssid;
    double center = 0;  // in channel numbers of the band
    int widthMHz = 20;
    int dbm = -100;
  };
  ChannelGraph(unsigned band, QWidget* parent = nullptr);
  unsigned band() const { return band_; }
  // Networks drawn where they stood before keep their curves untouched.
  void plot(const std::vector<Net>& nets);
  QLineSeries* series(const std::string& mac) const { return series_.value(QString::fromStdString(mac)); }
  QGraphicsSimpleTextItem* label(const std::string& mac) const { return labels_.value(QString::fromStdString(mac)); }
  int seriesCount() const { return static_cast<int>(series_.size()); }
  QCategoryAxis* channelAxis() const { return x_; }
  QValueAxis* levelAxis() const { return y_; }
  // The floor the curves stand on, in dBm.
  static constexpr int kFloor = -100;

 protected:
  void changeEvent(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  struct Shape {
    double center = 0;
    int widthMHz = 0;
    double top = 0;
    bool operator==(const Shape&) const = default;
  };
  void placeLabels();
  void applyPalette();
  void fitAxes();
  unsigned band_;
  int labelSet_ = -1;  // which of the band's channel label sets the axis shows
  QCategoryAxis* x_;
  QValueAxis* y_;
  QHash<QString, QLineSeries*> series_;
  QHash<QString, QGraphicsSimpleTextItem*> labels_;
  QHash<QString, Shape> shapes_;
};

// Where a record stands on the channel graphs: its band (BandClass bit, 0
// when unknown), centre in channel numbers and width.
struct ChannelPlace {
  unsigned band = 0;
  double center = 0;
  int widthMHz = 20;
};
ChannelPlace channelPlace(const NetworkRecord& r);

class GraphsDock : public QDockWidget {
  Q_OBJECT
 public:
  explicit GraphsDock(ScanController* scan, QWidget* parent = nullptr);
  // The most networks the signal graph draws from a selection.
  static constexpr size_t kMostCurves = 50;

  SignalHistory& history() { return history_; }
  // A consumer of the stream: the levels heard join the history, at O(heard);
  // at a cycle's end (its scan list replaced) the graphs follow if shown.
  void noteBatch(const ObservationBatch& b);
  // The networks picked in the tables, by MAC; empty: the ten strongest.
  // Drawn at once (if shown) unless the next cycle will draw them anyway.
  void setSelected(std::vector<std::string> macs, bool drawNow = true);
  void setMinutes(int minutes);
  // What is shown follows the history and the scan list: only the curves that changed are drawn again.
  void redraw();
  void setVisible(bool visible) override;  // the charts are made before the first show

  // The charts, made now if the dock has not been shown yet.
  SignalGraph* signalGraph();
  ChannelGraph* channelGraph(unsigned band);
  QTabWidget* bandTabs();

 signals:
  void minutesChanged(int minutes);

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void buildCharts();
  ChannelGraph* shownChannels() const;  // the band tab in front

  ScanController* scan_;
  double interval_;
  double start_;  // the program's start: made with the window, or the first cycle's time if earlier
  SignalHistory history_;
  std::vector<std::string> selected_;
  double now_ = 0;
  double heardTime_ = 0;  // the latest heard this cycle
  bool heardAny_ = false;
  QSplitter* split_;
  SignalGraph* signal_ = nullptr;
  QWidget* signalBox_ = nullptr;  // the signal graph and its legend
  QTabWidget* bands_ = nullptr;
  std::vector<ChannelGraph*> channels_;
  QComboBox* range_;
};

}  // namespace tw
