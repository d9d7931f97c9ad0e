#pragma once
// A made-up neighbourhood for demos and tests: networks appear, fade and
// come back, levels drift, a few carry awkward names. Same seed, same story.
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/WirelessSource.h"

namespace tw {

class SimSource : public WirelessSource {
 public:
  explicit SimSource(uint64_t seed);
  bool isAvailable() override { return true; }
  AttachResult attach() override {
    attached_ = true;
    return AttachResult::success();
  }
  bool attached() const override { return attached_; }
  std::optional<ScanLists> scan() override;
  std::string describe() const override;

  struct Network {
    std::array<uint8_t, 6> mac;
    std::string ssid;
    uint16_t channel;
    bool wep;
    bool adhoc;
    int base;     // typical signal level
    int period;   // cycles of one appear/fade round
    int visible;  // cycles of each round it can be heard
    int phase;
    bool sixGhz = false;
    std::vector<uint8_t> ies;
    WirelessInfo info;
  };

 private:
  uint64_t seed_;
  bool attached_ = false;
  uint64_t cycle_ = 0;
  std::mt19937_64 rng_;
  std::vector<Network> nets_;
};

}  // namespace tw
