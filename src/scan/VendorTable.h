#pragma once
// Who made a card, by the first digits of its mac: the built-in table
// (Vendor.plist), read on a thread while the program starts, and the
// system's IEEE registry, read later at idle priority when it knows more.
#include <QObject>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/IeeeRegistry.h"

namespace tw {

class FileJobs;
class QueuedCalls;

class VendorTable {
 public:
  VendorTable();
  ~VendorTable();
  VendorTable(const VendorTable&) = delete;
  VendorTable& operator=(const VendorTable&) = delete;

  std::string vendorPath;  // Vendor.plist; empty: <resourceDir()>/Vendor.plist
  // Where the system's IEEE registry may be, the one update-ieee-data
  // refreshes first: oui.csv (MA-L, read when newer than Vendor.plist),
  // mam.csv (MA-M) and oui36.csv (MA-S), each from the first folder holding
  // it. Empty: the built-in table alone (the program sets kSystemRegistry).
  std::vector<std::string> registryDirs;
  static inline const std::vector<std::string> kSystemRegistry{"/var/lib/ieee-data", "/usr/share/ieee-data"};

  // Starts reading the built-in table now, on a thread, for the begin that
  // follows (which otherwise starts it itself).
  void readAhead();
  // Stops waiting for what was read ahead (its thread is joined).
  void dropAhead();
  // Starts reading the built-in table, unless read ahead from the same path.
  void begin();
  // Waits for the read begun and takes the table; false (and told on the
  // log) when it could not be read: every mac is then "unknown".
  bool finish();
  // Forgets the table: every mac is "unknown" from now on.
  void clear();
  // Reads the system's registry on a worker, when it is there; its
  // prefixes join the table once read.
  void readSystemRegistry();
  // The registry is not wanted any more (the program quits).
  void cancelRegistry() { *registryCancelled_ = true; }

  bool loaded() const { return have_; }
  // The vendor's name, or "unknown".
  std::string name(const uint8_t* mac) const;
  // Prefixes the system registry adds (read on a worker after start-up,
  // taken on the owner's thread): 0 until then.
  size_t registryEntries() const { return registryEntries_; }

 private:
  struct Read;
  static std::shared_ptr<Read> read(std::string path);
  std::string path() const;

  IeeeRegistry builtIn_;
  std::shared_ptr<const IeeeRegistry> registry_;  // the system's, once read
  std::shared_ptr<Read> ahead_, reading_;
  bool have_ = false;
  size_t registryEntries_ = 0;
  std::shared_ptr<std::atomic<bool>> registryCancelled_ = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<FileJobs> registryJobs_;
  std::unique_ptr<QObject> anchor_;  // the thread the registry's result comes back to
  QueuedCalls* calls_;
};

}  // namespace tw
