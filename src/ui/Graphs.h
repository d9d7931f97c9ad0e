#pragma once
// The graphs dock: each network's level over time, and the networks of the
// current scan drawn over the channels of each band. One colour per network
// (from its MAC) in both.
#include <QChartView>
#include <QDockWidget>
#include <QHash>
#include <QString>
#include <string>
#include <vector>

#include "core/Observations.h"
#include "core/SignalHistory.h"

class QComboBox;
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
  // One curve per network, in dBm, over the last minutes before now. A
  // curve drawn before only moves on: the points the range left behind go,
  // those heard since its last join.
  void plot(const SignalHistory& history, const std::vector<Net>& nets, double now);
  // The next plot reads every curve again from the history.
  void rebuild() { rebuild_ = true; }
  QLineSeries* series(const std::string& mac) const { return series_.value(QString::fromStdString(mac)); }
  int seriesCount() const { return static_cast<int>(series_.size()); }

 protected:
  void changeEvent(QEvent* e) override;

 private:
  void applyPalette();
  int minutes_ = 15;
  bool rebuild_ = false;
  QDateTimeAxis* x_;
  QValueAxis* y_;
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
  // The floor the curves stand on, in dBm.
  static constexpr int kFloor = -100;

 protected:
  void changeEvent(QEvent* e) override;

 private:
  struct Shape {
    double center = 0;
    int widthMHz = 0;
    double top = 0;
    bool operator==(const Shape&) const = default;
  };
  void placeLabels();
  void applyPalette();
  unsigned band_;
  QValueAxis* x_;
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
  SignalHistory history_;
  std::vector<std::string> selected_;
  double now_ = 0;
  double heardTime_ = 0;  // the latest heard this cycle
  bool heardAny_ = false;
  QSplitter* split_;
  SignalGraph* signal_ = nullptr;
  QTabWidget* bands_ = nullptr;
  std::vector<ChannelGraph*> channels_;
  QComboBox* range_;
};

}  // namespace tw
