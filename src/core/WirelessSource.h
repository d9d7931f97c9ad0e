#pragma once
// The wireless layer: where scan results come from. A source says whether a
// card is there, attaches to it, and per scan hands over two lists of raw
// 50-byte network blocks (managed, ad-hoc), or no lists at all.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tw {

using InfoBlock = std::array<uint8_t, 50>;  // one WirelessNetworkInfo, as delivered

struct ScanLists {
  std::vector<InfoBlock> managed;
  std::vector<InfoBlock> adhoc;
};

class WirelessSource {
 public:
  virtual ~WirelessSource() = default;
  // Nonzero-equivalent: a card (or a replay) is there to scan.
  virtual bool isAvailable() = 0;
  // 0 on success; any other value is an error code. Success also means attached() is true.
  virtual int attach() = 0;
  virtual bool attached() const = 0;
  // One scan. std::nullopt stands for "a list came back null".
  // Called on the GUI thread: must not block for more than a few milliseconds.
  virtual std::optional<ScanLists> scan() = 0;
  // Text for the diagnostic log and --help.
  virtual std::string describe() const = 0;
};

// Writes the fields of a WirelessNetworkInfo block (host byte order, SSID cut at 32 bytes).
InfoBlock encodeInfo(uint16_t channel, int16_t noise, int16_t signal, const std::array<uint8_t, 6>& mac,
                     uint16_t beaconInterval, uint16_t flags, const std::string& ssid);

}  // namespace tw
