#pragma once
// Each network's recent levels, one sample per scan cycle, for the graphs.
// Memory only: a ring per network that holds about an hour at the current
// interval, freed once the network has been gone that long.
#include <cstddef>
#include <cstdint>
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

  // The scan interval decides how many samples make an hour; rings already
  // holding more keep their newest.
  void setInterval(double seconds);
  size_t capacity() const { return capacity_; }

  void add(std::string_view mac, double time, int level, int noise);
  // Drops every network whose last sample is more than an hour before now.
  void expire(double now);

  // The samples of one network at or after `since`, oldest first.
  std::vector<SignalSample> samples(std::string_view mac, double since = 0) const;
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
    void push(Packed p, size_t capacity);
    void shrink(size_t capacity);
    template <typename F>
    void each(F&& f) const {
      for (size_t i = 0; i < samples.size(); ++i) f(samples[(head + i) % samples.size()]);
    }
  };

  double base_ = -1;
  size_t capacity_ = 0;
  std::unordered_map<std::string, Ring> rings_;
};

}  // namespace tw
