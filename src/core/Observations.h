#pragma once
// The stream of what is heard and what it does to the log. The scan cycle,
// the file loads and the fleet's merges put their events in; the tables,
// graphs, JSON lines, sounds, the publisher and the checkpoint take them out
// in batches (a cycle, a merge slice, an edit), each batch once, in order.
// Producers know no consumer: the program's wiring registers them.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/NetworkLog.h"
#include "core/NetworkRecord.h"

namespace tw {

// One network heard by a scan (ours or a fleet sensor's): its record as
// the cycle made it, and the time. The rest is read from the record when asked.
struct Observation {
  RecordPtr record;
  double time = 0;

  double signal() const;
  double noise() const;
  int channel() const;
  uint32_t frequency() const;  // MHz; from the channel when the record has none, 0 unknown
  // Signed decimal degrees where the receiver had a fix, else nothing.
  std::optional<double> latitude() const;
  std::optional<double> longitude() const;
  bool fix() const { return latitude() && longitude(); }
  std::string_view sensor() const;  // the fleet sensor's name; empty for our own scan
};

struct LogChange {
  enum class Kind : uint8_t {
    Entered,  // rows first .. first + count - 1 are new; those below moved down
    Changed,  // values of rows first .. first + count - 1 changed: key, or every key when none
    Removed,  // the entries at rows first .. first + count - 1 are gone
    Cleared,  // every entry (count of them) is gone
    Loaded,   // the file at path is merged whole (restored or opened)
  };
  Kind kind;
  size_t first = 0, count = 1;
  std::optional<KeyId> key;  // Changed: the one key, when one
  // Entered at the top by a scan: the new entry (rows above it move down as
  // the batch goes on). Entered at the end by a file: none, the rows are read
  // from the log, where they stay.
  RecordPtr record;
  std::string path;  // Loaded
};

struct ObservationBatch {
  enum class Origin : uint8_t { Scan, Fleet, File, Edit };
  Origin origin = Origin::Scan;
  std::vector<Observation> heard;
  std::vector<LogChange> changes;  // in the order they were made
  bool scanListReplaced = false;   // the latest scan's list holds other networks now
  int cycleEnded = 0;              // the number of the cycle this batch ends, 0 none

  bool empty() const { return heard.empty() && changes.empty() && !scanListReplaced && cycleEnded == 0; }
  // Networks the batch entered at the log's top: a change made when j of
  // them were in stands, once the batch is done, at its row + (this - j).
  size_t enteredAtTop() const;
  // Each change in the order made, with the row its first row stands at once
  // the batch is done: moved down by the networks entered at the top after it.
  void forEachChange(const std::function<void(const LogChange&, size_t first)>& f) const;
  // Each entry the batch entered, in the order entered, read where it stands
  // in the log once the batch is done (a file's rows have moved down by the
  // networks a scan entered at the top after them).
  void forEachEntered(const NetworkLog& log, const std::function<void(const NetworkRecord&)>& f) const;
};

class ObservationStream {
 public:
  using Consumer = std::function<void(const ObservationBatch&)>;
  // Consumers are called in the order they were added.
  size_t subscribe(Consumer c) {
    consumers_.push_back(std::move(c));
    return consumers_.size() - 1;
  }
  // That consumer hears no more (one going away before the stream).
  void unsubscribe(size_t id) {
    if (id < consumers_.size()) consumers_[id] = nullptr;
  }

  // The producers' side: events of the batch under way.
  void heard(RecordPtr r, double time) { batch_.heard.push_back({std::move(r), time}); }
  void change(LogChange c) { batch_.changes.push_back(std::move(c)); }
  void entered(RecordPtr r) { change({LogChange::Kind::Entered, 0, 1, {}, std::move(r), {}}); }
  void changed(size_t row, std::optional<KeyId> key, size_t count = 1) {
    change({LogChange::Kind::Changed, row, count, key, nullptr, {}});
  }
  void scanListReplaced() { batch_.scanListReplaced = true; }
  void cycleEnded(int n) { batch_.cycleEnded = n; }
  // Ends the batch under way: every consumer gets it (unless held), then it
  // is emptied. An empty one is not sent unless evenEmpty (a merge slice:
  // one batch each). A batch a consumer causes waits until every consumer
  // has had this one; consumers do not change the log.
  void deliver(ObservationBatch::Origin origin, bool evenEmpty = false);
  // While held, batches wait (the quit writes its files first); release
  // delivers them in order.
  void hold() { held_ = true; }
  void release();
  bool holding() const { return held_; }

 private:
  std::vector<Consumer> consumers_;
  ObservationBatch batch_;
  std::vector<ObservationBatch> waiting_;
  bool held_ = false;
  bool sending_ = false;
  void send(const ObservationBatch& b);
};

}  // namespace tw
