/*
 * Reads typed values out of a network's record, walks the changes of a batch and hands batches to
 * the consumers one at a time. A batch delivered while another is being sent, or while the stream
 * is held, joins a queue, which the outermost deliver or release empties in order.
 */
#include "core/Observations.h"

#include <utility>

#include "core/Channels.h"
#include "core/Geo.h"

namespace tw {
namespace {

const KeyId kSensor = keyId("sensor");

double number(const NetworkRecord& r, KeyId k) {
  const Value* v = r.get(k);
  // An absent key reads as 0, so callers cannot tell it from a stored 0.
  return v ? v->asNumber() : 0;
}

}  // namespace

double Observation::signal() const { return number(*record, key::signal); }
double Observation::noise() const { return number(*record, key::noise); }
int Observation::channel() const { return static_cast<int>(number(*record, key::channel)); }

uint32_t Observation::frequency() const {
  if (const double mhz = number(*record, key::freq); mhz > 0) return static_cast<uint32_t>(mhz);
  const int ch = channel();
  return frequencyOfChannel(ch, bandOfChannel(ch));
}

// The record keeps a position as a number where it can: the degrees come from that, or from its text.
std::optional<double> Observation::latitude() const { return fixDegrees(record->get(key::latitude)); }
std::optional<double> Observation::longitude() const { return fixDegrees(record->get(key::longitude)); }
std::string_view Observation::sensor() const { return record->text(kSensor); }

size_t ObservationBatch::enteredAtTop() const {
  size_t n = 0;
  for (const LogChange& c : changes) n += c.kind == LogChange::Kind::Entered && c.record;
  return n;
}

// Shifts each position by the number of later changes that entered with a record, so that it fits
// the log after the whole batch: two such changes with first 0 are given 1, then 0.
void ObservationBatch::forEachChange(const std::function<void(const LogChange&, size_t first)>& f) const {
  size_t topAfter = enteredAtTop();
  for (const LogChange& c : changes) {
    if (c.kind == LogChange::Kind::Entered && c.record) --topAfter;
    f(c, c.first + topAfter);
  }
}

void ObservationBatch::forEachEntered(const NetworkLog& log,
                                      const std::function<void(const NetworkRecord&)>& f) const {
  forEachChange([&](const LogChange& c, size_t first) {
    if (c.kind != LogChange::Kind::Entered) return;
    if (c.record) return f(*c.record);
    // Without a record of its own, the change stands for a range of the log, cut at the log's
    // present end.
    for (size_t i = first; i < first + c.count && i < log.size(); ++i) f(*log.at(i));
  });
}

void ObservationStream::deliver(ObservationBatch::Origin origin, bool evenEmpty) {
  if (batch_.empty() && !evenEmpty) return;
  // Emptied before sending, so that what consumers add meanwhile goes into a new batch.
  ObservationBatch b = std::exchange(batch_, {});
  b.origin = origin;
  if (held_ || sending_) {
    waiting_.push_back(std::move(b));
    return;
  }
  send(b);
  while (!held_ && !waiting_.empty()) {  // what the consumers caused, in order
    // Moved out first, as sending can append to the queue.
    ObservationBatch next = std::move(waiting_.front());
    waiting_.erase(waiting_.begin());
    send(next);
  }
  // The vectors' room is kept for the next batch of the same size.
  b.heard.clear();
  b.changes.clear();
  // Swapped only when empty, or observations gathered during the sends would be lost.
  if (batch_.empty()) {
    batch_.heard.swap(b.heard);
    batch_.changes.swap(b.changes);
  }
}

void ObservationStream::release() {
  held_ = false;
  if (sending_) return;  // the delivery under way sends them
  while (!held_ && !waiting_.empty()) {
    ObservationBatch next = std::move(waiting_.front());
    waiting_.erase(waiting_.begin());
    send(next);
  }
}

void ObservationStream::send(const ObservationBatch& b) {
  sending_ = true;
  for (size_t i = 0; i < consumers_.size(); ++i)  // a consumer may subscribe another
    if (consumers_[i]) consumers_[i](b);
  sending_ = false;
}

}  // namespace tw
