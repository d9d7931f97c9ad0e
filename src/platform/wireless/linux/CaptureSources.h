#pragma once
// Sources that read 802.11 frames: a capture file replayed in 4-second steps
// of capture time, and a live monitor-mode interface.
#include <atomic>
#include <utility>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/WirelessSource.h"

struct pcap;
struct pcap_pkthdr;

namespace tw {

// Keeps one entry per BSSID, in order of first hearing: the fields of the
// last frame heard, with the strongest signal of all its frames.
class BssWindow {
 public:
  void add(const BssEntry& e);
  std::vector<BssEntry> take();
  bool empty() const { return order_.empty(); }

 private:
  std::vector<BssEntry> order_;
  std::map<std::array<uint8_t, 6>, size_t> index_;
};

class PcapSource : public WirelessSource {
 public:
  static constexpr int64_t kStepUs = 4'000'000;  // capture time per cycle, whatever the timer says

  explicit PcapSource(std::string file);
  bool isAvailable() override { return loaded_; }
  AttachResult attach() override;
  bool attached() const override { return attached_; }
  std::optional<ScanLists> scan() override;
  std::string describe() const override;
  std::string unavailableReason() const override { return reason_; }
  bool finished() const override { return attached_ && next_ >= heard_.size(); }

  struct Heard {
    int64_t timeUs;
    BssEntry entry;
  };
  const std::vector<Heard>& heard() const { return heard_; }
  size_t frames() const { return frames_; }

 private:
  std::string file_;
  std::string reason_;
  bool loaded_ = false;
  bool attached_ = false;
  size_t frames_ = 0;
  std::vector<Heard> heard_;  // beacons and probe responses, in time-stamp order
  size_t next_ = 0;
  int64_t windowEndUs_ = 0;
};

class MonitorSource : public WirelessSource {
 public:
  explicit MonitorSource(std::string iface);
  ~MonitorSource() override;
  bool isAvailable() override;
  std::string unavailableReason() const override { return "There is no network interface named " + iface_ + "."; }
  AttachResult attach() override;
  bool attached() const override { return attached_.load(); }
  std::optional<ScanLists> scan() override;
  std::string describe() const override;

  // Runs the capture thread on an already opened handle (a live one, or a
  // capture file in tests). Takes ownership of it.
  AttachResult attachHandle(pcap* handle);
  // Frames the thread has seen; done() once a capture file has run out.
  uint64_t frames() const { return frames_.load(); }
  bool done() const { return done_.load(); }

 private:
  void run();
  static void onPacket(unsigned char* self, const ::pcap_pkthdr* h, const unsigned char* bytes);

  std::string iface_;
  pcap* handle_ = nullptr;
  int dlt_ = 0;
  std::atomic<bool> attached_{false};
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  std::atomic<uint64_t> frames_{0};
  std::mutex mu_;
  BssWindow window_;
  std::thread thread_;
};

}  // namespace tw
