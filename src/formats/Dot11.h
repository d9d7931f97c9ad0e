#pragma once
// 802.11 pieces the nl80211 and capture parsers share: channel numbers and
// the information elements of beacons and probe responses.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>

#include "core/Channels.h"  // channelFromFrequency, which the parsers use with these

namespace tw {

// One information element: its id and the body its length byte covers.
struct Element {
  uint8_t id = 0;
  std::span<const uint8_t> body;
};

// The elements of a run of bytes, in order. The walk ends at the first
// element that does not fit, so a cut or lying length never reads past the
// bytes, and what came before it still counts.
class Elements {
 public:
  class Iterator {
   public:
    using value_type = Element;
    using difference_type = std::ptrdiff_t;

    Iterator() = default;
    explicit Iterator(std::span<const uint8_t> rest) : rest_(rest) {}
    Element operator*() const { return {rest_[0], rest_.subspan(2, rest_[1])}; }
    Iterator& operator++() {
      rest_ = rest_.subspan(2 + size_t{rest_[1]});
      return *this;
    }
    Iterator operator++(int) {
      Iterator was = *this;
      ++*this;
      return was;
    }
    bool operator==(std::default_sentinel_t) const { return rest_.size() < 2 || rest_.size() - 2 < rest_[1]; }

   private:
    std::span<const uint8_t> rest_;
  };

  explicit Elements(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  Elements(const uint8_t* data, size_t len) : bytes_(data ? std::span<const uint8_t>(data, len) : std::span<const uint8_t>()) {}
  Iterator begin() const { return Iterator(bytes_); }
  std::default_sentinel_t end() const { return {}; }

 private:
  std::span<const uint8_t> bytes_;
};

inline constexpr uint8_t kElementSsid = 0;
inline constexpr uint8_t kElementDsParameters = 3;

// The first SSID element's bytes; nullopt when there is none, and when it
// holds more than the 32 bytes an SSID can (the frame is malformed: *tooLong).
std::optional<std::string> ssidFromElements(Elements elements, bool* tooLong = nullptr);
// The current channel from the first DS parameter set that holds one.
std::optional<uint8_t> dsChannelFromElements(Elements elements);

}  // namespace tw
