/*
 * Stores scan readings in one ring per network and threads the rings on a linked list by when they
 * were last heard. Adding a reading pushes it into its ring and moves that ring to the newest end,
 * while expiry removes rings from the other end. The readers unpack samples into fresh vectors, so
 * a result outlives later changes. List and key pointers aim into the map's nodes, which a rehash
 * leaves in place.
 */
#include "core/SignalHistory.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tw {
namespace {

int16_t clamp16(int v) {
  return static_cast<int16_t>(
      std::clamp(v, int{std::numeric_limits<int16_t>::min()}, int{std::numeric_limits<int16_t>::max()}));
}

}  // namespace

SignalHistory::SignalHistory(double intervalSeconds) { setInterval(intervalSeconds); }

// An interval of 4 s gives 3600 / 4 + 1 = 901 samples; 1 s would give 3601 and is held to 2048,
// which zero, negative and non-finite intervals get too. The lower bound of 2 keeps push from
// overwriting in an empty ring.
void SignalHistory::setInterval(double seconds) {
  const double per = seconds > 0 && std::isfinite(seconds) ? kKeepSeconds / seconds : double(kMaxSamples);
  capacity_ = static_cast<size_t>(std::clamp(std::ceil(per) + 1, 2.0, double(kMaxSamples)));
  for (auto& [mac, ring] : rings_) ring.shrink(capacity_);
}

void SignalHistory::Ring::push(Packed p, size_t capacity) {
  if (samples.size() < capacity) {
    // Not yet full: the ring is still in order, head stays at 0.
    if (head != 0) {
      // Needed for a ring that wrapped before the capacity rose: d, b, c with head 1 becomes b, c,
      // d, so the append lands after the newest.
      std::rotate(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(head), samples.end());
      head = 0;
    }
    samples.push_back(p);
    return;
  }
  samples[head] = p;
  head = (head + 1) % samples.size();
}

void SignalHistory::Ring::shrink(size_t capacity) {
  if (samples.size() <= capacity) return;
  std::rotate(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(head), samples.end());
  head = 0;
  samples.erase(samples.begin(), samples.end() - static_cast<std::ptrdiff_t>(capacity));
  samples.shrink_to_fit();
}

void SignalHistory::add(std::string_view mac, double time, int level, int noise) {
  if (!std::isfinite(time)) return;
  if (base_ < 0) base_ = time;
  // With a base of 1000, a time of 1004.26 is stored as 43 and read back as 1004.3.
  const double tenths = std::round((time - base_) * 10.0);
  if (tenths < std::numeric_limits<int32_t>::min() || tenths > std::numeric_limits<int32_t>::max()) return;
  auto it = rings_.find(mac);
  if (it == rings_.end()) {
    it = rings_.emplace(std::string(mac), Ring{}).first;
    it->second.mac = &it->first;
    // A short-lived network costs a few samples, not a whole hour.
    it->second.samples.reserve(std::min<size_t>(capacity_, 16));
  }
  Ring& ring = it->second;
  ring.push({static_cast<int32_t>(tenths), clamp16(level), clamp16(noise)}, capacity_);
  ring.last = std::max(ring.last, time);
  heardNow(ring);
}

// r must be on the list: for a ring with no neighbours this sets both ends to null.
void SignalHistory::unlink(Ring& r) {
  (r.older ? r.older->newer : oldest_) = r.newer;
  (r.newer ? r.newer->older : newest_) = r.older;
  r.older = r.newer = nullptr;
}

void SignalHistory::heardNow(Ring& r) {
  if (newest_ == &r) return;
  // A ring just made is on no list yet and must skip unlink, which would clear both ends.
  if (r.older || r.newer || oldest_ == &r) unlink(r);
  r.older = newest_;
  (newest_ ? newest_->newer : oldest_) = &r;
  newest_ = &r;
}

void SignalHistory::expire(double now) {
  // Heard in time order, the first one kept ends the walk.
  while (oldest_ && now - oldest_->last > kKeepSeconds) {
    Ring& r = *oldest_;
    // Unlinked first, because erase destroys the ring its neighbour still points to.
    unlink(r);
    rings_.erase(*r.mac);
  }
}

std::vector<SignalSample> SignalHistory::samples(std::string_view mac, double since) const {
  std::vector<SignalSample> out;
  auto it = rings_.find(mac);
  if (it == rings_.end()) return out;
  out.reserve(it->second.samples.size());
  it->second.each([&](const Packed& p) {
    if (const SignalSample s = unpack(p); s.time >= since) out.push_back(s);
  });
  return out;
}

std::vector<SignalSample> SignalHistory::samplesAfter(std::string_view mac, double after) const {
  std::vector<SignalSample> out;
  auto it = rings_.find(mac);
  if (it == rings_.end()) return out;
  const Ring& r = it->second;
  for (size_t i = r.samples.size(); i-- > 0;) {
    const SignalSample s = unpack(r.samples[(r.head + i) % r.samples.size()]);
    if (s.time <= after) break;
    out.push_back(s);
  }
  std::reverse(out.begin(), out.end());
  return out;
}

double SignalHistory::lastSeen(std::string_view mac) const {
  auto it = rings_.find(mac);
  return it == rings_.end() ? 0 : it->second.last;
}

size_t SignalHistory::heapBytes() const {
  // Buckets, and per entry the node (key, ring, next pointer) and what the key and ring own.
  size_t bytes = rings_.bucket_count() * sizeof(void*);
  for (const auto& [mac, ring] : rings_) {
    bytes += sizeof(std::pair<const std::string, Ring>) + sizeof(void*);
    // Up to 15 characters fit inside a libstdc++ string; a longer key has its own block with a
    // terminator.
    if (mac.capacity() > 15) bytes += mac.capacity() + 1;
    bytes += ring.samples.capacity() * sizeof(Packed);
  }
  return bytes;
}

}  // namespace tw
