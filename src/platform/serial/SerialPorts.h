#pragma once
// Listing the serial ports a GPS receiver can be attached to. The device
// registry sits behind a small interface so the listing rules can be
// tested without the machine's hardware.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tw {

// One device of the registry's tty class, as the listing needs it.
struct TtyDevice {
  std::string devnode;                  // "/dev/ttyUSB0"; empty when the device has no node
  bool hasParent = false;               // some hardware (USB, platform, PNP...) stands behind it
  std::optional<std::string> portType;  // a UART's "type" attribute; "0" = no port present
};

class DeviceRegistry {
 public:
  virtual ~DeviceRegistry() = default;
  // The tty devices in the registry's order; nothing when it cannot be queried.
  virtual std::optional<std::vector<TtyDevice>> ttyDevices() = 0;
};

// The registry of this machine, over libudev.
std::unique_ptr<DeviceRegistry> makeUdevRegistry();

// The device paths of the serial ports with hardware behind them, in the
// registry's order (not sorted, duplicates kept); empty when there are none;
// the single entry "No ports found" when the registry cannot be queried.
std::vector<std::string> listSerialPorts(DeviceRegistry& registry);

inline constexpr const char* kNoPortsFound = "No ports found";

}  // namespace tw
