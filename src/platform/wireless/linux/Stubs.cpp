/*
 * Supplies placeholder sources for nl80211, pcap and monitor capture: each factory returns a real
 * object that reports itself unavailable and yields no scan, so callers need no null check. The
 * argument only shows up in describe(), as in "pcap:a.cap (not yet available)".
 */
#include "platform/wireless/linux/LinuxSources.h"

namespace tw {
namespace {
class Unavailable : public WirelessSource {
 public:
  explicit Unavailable(std::string what) : what_(std::move(what)) {}
  bool isAvailable() override { return false; }
  int attach() override { return -1; }
  bool attached() const override { return false; }
  std::optional<ScanLists> scan() override { return std::nullopt; }
  std::string describe() const override { return what_ + " (not yet available)"; }

 private:
  std::string what_;
};
}  // namespace

std::unique_ptr<WirelessSource> makeNl80211Source(const std::string& iface) {
  return std::make_unique<Unavailable>("nl80211:" + iface);
}
std::unique_ptr<WirelessSource> makePcapSource(const std::string& file) {
  return std::make_unique<Unavailable>("pcap:" + file);
}
std::unique_ptr<WirelessSource> makeMonitorSource(const std::string& iface) {
  return std::make_unique<Unavailable>("monitor:" + iface);
}
}  // namespace tw
