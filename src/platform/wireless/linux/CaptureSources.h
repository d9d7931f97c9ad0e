#pragma once
// Sources that read 802.11 frames: a capture file replayed in 4-second steps
// of capture time, and a live monitor-mode interface.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <utility>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/WirelessSource.h"
#include "formats/FrameParse.h"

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

// A capture file's beacons and probe responses in time-stamp order, read as
// they are needed. Captures are mostly in order already (a merged one is
// not), so frames are held back only as a look-ahead of at most lookAhead
// frames: a frame filed up to that many frames after later ones still comes
// in its place, frames of one instant as filed. One further out of order
// comes as soon as it is read, late, and is counted.
class CaptureReader {
 public:
  static constexpr size_t kLookAhead = 4096;

  struct Frame {
    int64_t timeUs = 0;
    FrameHead head;
    std::vector<uint8_t> bytes;  // as captured, for parseFrame
  };

  explicit CaptureReader(std::string file, size_t lookAhead = kLookAhead);
  ~CaptureReader();
  CaptureReader(const CaptureReader&) = delete;
  CaptureReader& operator=(const CaptureReader&) = delete;

  // The file is open and holds 802.11 frames; else reason() says why.
  bool ok() const { return handle_ != nullptr; }
  const std::string& reason() const { return reason_; }
  int linkType() const { return dlt_; }
  // The next beacon or probe response, nullptr once all are given. The frame
  // is the caller's until the next call: its bytes may be swapped out.
  Frame* next();
  size_t frames() const { return frames_; }  // read from the file so far, of any kind
  size_t given() const { return given_; }
  size_t late() const { return late_; }

 private:
  void fill();

  std::string file_;
  std::string reason_;
  pcap* handle_ = nullptr;
  int dlt_ = 0;
  size_t lookAhead_;
  std::deque<Frame> held_;  // in time order, frames of one instant as filed
  std::vector<std::vector<uint8_t>> spare_;  // byte buffers to use again
  Frame out_;
  int64_t lastUs_ = 0;  // of the last frame given
  size_t frames_ = 0, heard_ = 0, given_ = 0, late_ = 0;
  bool eof_ = false;
};

// Replays a capture file in 4-second steps of capture time, whatever the
// timer says. A thread reads the file from attach() on and builds each
// cycle as the capture reaches its end, a few cycles ahead of the scans;
// it keeps each network's last frame of the cycle and strongest signal, so
// memory goes with the networks, not the frames. scan() takes a cycle that
// is ready and never waits for the file.
class PcapSource : public WirelessSource {
 public:
  static constexpr int64_t kStepUs = 4'000'000;  // capture time per cycle
  static constexpr size_t kCyclesAhead = 4;

  explicit PcapSource(std::string file, size_t lookAhead = CaptureReader::kLookAhead);
  ~PcapSource() override;
  bool isAvailable() override { return reader_.ok(); }
  AttachResult attach() override;
  bool attached() const override { return attached_; }
  // The next 4 s of capture; std::nullopt when the thread has not read that
  // far yet (that cycle comes with a later scan), empty lists past the end.
  std::optional<ScanLists> scan() override;
  std::string describe() const override;
  std::string unavailableReason() const override { return reader_.reason(); }
  bool finished() const override;

  // For tests and benchmarks, never the GUI: waits until scan() has its
  // next cycle (or the end) to give, at most `timeout`; false when it ran out.
  bool waitForCycle(std::chrono::milliseconds timeout);

 private:
  struct Cycle {
    uint64_t index;
    ScanLists lists;
  };
  void run();
  bool handOver(uint64_t index, ScanLists lists, bool last = false);

  std::string file_;
  CaptureReader reader_;
  bool attached_ = false;
  uint64_t played_ = 0;  // the cycle the next scan gives; GUI thread only
  mutable std::mutex mu_;
  std::condition_variable room_, ready_;
  std::deque<Cycle> cycles_;  // built, not yet given; guarded by mu_
  uint64_t building_ = 0;     // the cycle the thread is building; guarded by mu_
  bool done_ = false;         // guarded by mu_
  bool stop_ = false;         // guarded by mu_
  std::atomic<bool> stopping_{false};  // stop_, for the thread to see between frames
  std::thread thread_;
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
