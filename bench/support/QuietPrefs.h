#pragma once
// The preferences a benchmark runs with: no GPS, no sounds, no speech, and
// the two-colour signal scale; the automatic log on only when asked.
#include <optional>
#include <string>

#include "core/Services.h"

namespace tw::bench {

class QuietPrefs : public PrefsService {
 public:
  explicit QuietPrefs(bool saveLog = false) : saveLog_(saveLog) {}
  void setup() override {}
  bool saveLogChecked() override { return saveLog_; }
  bool GPSIsEnabled() override { return false; }
  Rgba colorForValue(const Value& v) override { return v.asNumber() >= 50 ? Rgba{0, 1, 0, 1} : Rgba{1, 0, 0, 1}; }
  std::optional<std::string> WEPSound() override { return std::nullopt; }
  std::optional<std::string> noWEPSound() override { return std::nullopt; }
  void speakText(const std::string&) override {}

 private:
  bool saveLog_;
};

}  // namespace tw::bench
