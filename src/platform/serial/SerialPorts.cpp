#include "platform/serial/SerialPorts.h"

namespace tw {

std::vector<std::string> listSerialPorts(DeviceRegistry& registry) {
  auto devices = registry.ttyDevices();
  if (!devices) return {kNoPortsFound};
  std::vector<std::string> ports;
  for (const TtyDevice& d : *devices) {
    // Virtual terminals, the console and pseudo-terminals have no parent;
    // a legacy UART slot with nothing behind it reports type 0.
    if (d.devnode.empty() || !d.hasParent) continue;
    if (d.portType && *d.portType == "0") continue;
    ports.push_back(d.devnode);
  }
  return ports;
}

}  // namespace tw
