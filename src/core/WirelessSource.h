#pragma once
// The wireless layer: where scan results come from. A source says whether a
// card is there, attaches to it, and per scan hands over the networks heard,
// managed and ad-hoc apart, or no lists at all.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/Bss.h"
#include "core/NetworkRecord.h"

namespace tw {

// How attaching went; on failure the message says why, in words for the user.
struct AttachResult {
  bool ok = false;
  std::string message;

  static AttachResult success() { return {true, {}}; }
  static AttachResult failure(std::string why) { return {false, std::move(why)}; }
};

// One message of another scanner: the records it heard in one cycle, whole.
struct RecordBlock {
  std::string sensor;
  std::vector<NetworkRecord> records;
};

class WirelessSource {
 public:
  virtual ~WirelessSource() = default;
  // A card (or a replay) is there to scan.
  virtual bool isAvailable() = 0;
  // Success also means attached() is true.
  virtual AttachResult attach() = 0;
  virtual bool attached() const = 0;
  // One scan. std::nullopt stands for "a list came back null".
  // Called on the GUI thread: must not block for more than a few milliseconds.
  virtual std::optional<ScanLists> scan() = 0;
  // Text for the diagnostic log and --help.
  virtual std::string describe() const = 0;
  // A source that hears other scanners' records rather than a card: each
  // block received since the last call, in the order received. Such a
  // source's scan() gives no lists. Called on the GUI thread.
  virtual bool givesRecords() const { return false; }
  virtual std::vector<RecordBlock> takeBlocks() { return {}; }
  // Why isAvailable() said no, in words for the user; empty when not known.
  virtual std::string unavailableReason() const { return {}; }
  // A replay that has handed over all it holds: no scan brings anything new.
  virtual bool finished() const { return false; }
};

}  // namespace tw
