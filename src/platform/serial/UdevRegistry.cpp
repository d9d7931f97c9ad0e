/*
 * Asks libudev for the machine's tty devices and turns them into plain TtyDevice values. The query
 * builds a context, then an enumeration limited to the tty subsystem, then one device handle per
 * path found, and copies the strings out before the handles are released. A failure to set up or
 * scan yields no list at all, which callers can tell from an empty one.
 */
#include <libudev.h>

#include <memory>

#include "platform/serial/SerialPorts.h"

namespace tw {
namespace {

struct UdevDeleter {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
};
template <class T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

class UdevRegistry : public DeviceRegistry {
 public:
  std::optional<std::vector<TtyDevice>> ttyDevices() override {
    UdevPtr<udev> u(udev_new());
    if (!u) return std::nullopt;
    UdevPtr<udev_enumerate> e(udev_enumerate_new(u.get()));
    if (!e) return std::nullopt;
    if (udev_enumerate_add_match_subsystem(e.get(), "tty") < 0) return std::nullopt;
    if (udev_enumerate_scan_devices(e.get()) < 0) return std::nullopt;

    std::vector<TtyDevice> out;
    udev_list_entry* entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e.get())) {
      const char* syspath = udev_list_entry_get_name(entry);
      if (!syspath) continue;
      // The scan yields only paths, so a device unplugged since then gives no handle here and is
      // skipped.
      UdevPtr<udev_device> dev(udev_device_new_from_syspath(u.get(), syspath));
      if (!dev) continue;
      TtyDevice d;
      if (const char* node = udev_device_get_devnode(dev.get())) d.devnode = node;
      d.hasParent = udev_device_get_parent(dev.get()) != nullptr;  // owned by dev
      // A missing attribute leaves portType unset, which is different from the text "0".
      if (const char* type = udev_device_get_sysattr_value(dev.get(), "type")) d.portType = type;
      out.push_back(std::move(d));
    }
    return out;
  }
};

}  // namespace

std::unique_ptr<DeviceRegistry> makeUdevRegistry() { return std::make_unique<UdevRegistry>(); }

}  // namespace tw
