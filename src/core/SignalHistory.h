#pragma once
// Each network's recent levels, one sample per scan cycle, for the graphs.
// Memory only: a ring per network that holds about an hour at the current
// interval, freed once the network has been gone that long. A sample and an
// expiry cost what was heard or dropped, never the number of networks kept.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tw {

struct SignalSample {
  double time = 0;  // seconds since the Unix epoch
  int level = 0;    // dBm + 110, as in records
  int noise = 0;
};

class SignalHistory {
 public:
  // How long samples are kept, and the most a ring holds whatever the
  // interval: at 8 bytes a sample, 1,000 full rings stay near 16 MB.
  static constexpr double kKeepSeconds = 3600;
  static constexpr size_t kMaxSamples = 2048;

  explicit SignalHistory(double intervalSeconds = 4.0);
  SignalHistory(const SignalHistory&) = delete;  // the rings point at each other
  SignalHistory& operator=(const SignalHistory&) = delete;

  // The scan interval decides how many samples make an hour; rings already
  // holding more keep their newest.
  void setInterval(double seconds);
  size_t capacity() const { return capacity_; }

  void add(std::string_view mac, double time, int level, int noise);
  // Drops every network whose last sample is more than an hour before now,
  // walking the networks in the order they were last heard.
  void expire(double now);

  // The samples of one network at or after `since`, oldest first.
  std::vector<SignalSample> samples(std::string_view mac, double since = 0) const;
  // Those after `after`, oldest first, read from the newest back: a cycle's
  // new points cost the new points.
  std::vector<SignalSample> samplesAfter(std::string_view mac, double after) const;
  double lastSeen(std::string_view mac) const;  // 0 when unknown
  size_t networks() const { return rings_.size(); }
  // What the rings hold on the heap, table included.
  size_t heapBytes() const;

 private:
  // Time in tenths of a second from base_, levels as recorded (they fit 16 bits).
  struct Packed {
    int32_t time;
    int16_t level;
    int16_t noise;
  };
  struct Ring {
    std::vector<Packed> samples;  // grows to the capacity, then wraps
    size_t head = 0;            // the oldest once full
    double last = 0;
    // The rings in the order last heard, oldest first, and the key of this one.
    Ring* older = nullptr;
    Ring* newer = nullptr;
    const std::string* mac = nullptr;
    void push(Packed p, size_t capacity);
    void shrink(size_t capacity);
    template <typename F>
    void each(F&& f) const {
      for (size_t i = 0; i < samples.size(); ++i) f(samples[(head + i) % samples.size()]);
    }
  };

  // Looked up by a view: a sample allocates no key.
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  SignalSample unpack(const Packed& p) const { return {base_ + p.time / 10.0, p.level, p.noise}; }
  void heardNow(Ring& r);
  void unlink(Ring& r);

  double base_ = -1;
  size_t capacity_ = 0;
  std::unordered_map<std::string, Ring, Hash, std::equal_to<>> rings_;
  Ring* oldest_ = nullptr;
  Ring* newest_ = nullptr;
};

}  // namespace tw
