#pragma once
// The settings' keys, their defaults and the small rules around them that
// need no window: colours as stored dictionaries, truth values, sound
// titles, and which colour a signal level is drawn in.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/Services.h"
#include "core/Value.h"

namespace tw {

class PreferencesStore;

namespace prefkey {
inline constexpr char WEPSound[] = "WEPSound";
inline constexpr char noWEPSound[] = "noWEPSound";
inline constexpr char Voice[] = "Voice";
inline constexpr char useVoice[] = "useVoice";
inline constexpr char strongColor[] = "strongColor";
inline constexpr char mediumColor[] = "mediumColor";
inline constexpr char weakColor[] = "weakColor";
inline constexpr char strongThreshold[] = "strongThreshold";
inline constexpr char mediumThreshold[] = "mediumThreshold";
inline constexpr char saveLog[] = "saveLog";
inline constexpr char useGPS[] = "useGPS";
inline constexpr char gpsDevice[] = "gpsDevice";
// The fleet: where each cycle is published and this scanner's name there; read at start.
inline constexpr char fleetPublishURL[] = "FleetPublishURL";
inline constexpr char fleetSensorID[] = "FleetSensorID";
// Seconds between scans; absent until chosen in the sheet. --interval wins over it.
inline constexpr char scanInterval[] = "scanInterval";
}  // namespace prefkey

namespace prefdefault {
inline constexpr char WEPSound[] = "Ping";
inline constexpr char noWEPSound[] = "Submarine";
inline constexpr char Voice[] = "Fred";
inline constexpr Rgba strongColor{0, 0, 1, 1};
inline constexpr Rgba mediumColor{0, 1, 0, 1};
inline constexpr Rgba weakColor{1, 0, 0, 1};
inline constexpr int32_t strongThreshold = 70;
inline constexpr int32_t mediumThreshold = 40;
inline constexpr int32_t scanInterval = 4;
inline constexpr int32_t scanIntervalMin = 1;
inline constexpr int32_t scanIntervalMax = 600;
}  // namespace prefdefault

// The sentence that announces a new network; the name follows directly.
inline constexpr char kFoundAccessPoint[] = "Found Access Point ";

// A colour from four components, each held to 0..1 (NaN counts as 0).
Rgba makeColor(float red, float green, float blue, float alpha);

// A fresh dictionary "red", "green", "blue", "alpha", each a single-precision number.
Value colorToDict(const Rgba& theColor);
// The colour of such a dictionary, components held to 0..1. A missing or
// non-numeric colour component counts as 0, a missing alpha as 1 (opaque),
// so a damaged entry never turns the table text invisible.
Rgba dictToColor(const Value& theDict);

// "YES"/"NO" as stored: only the exact string "NO" is off.
inline bool truthIsOn(const std::optional<std::string>& stored) { return !(stored && *stored == "NO"); }
inline const char* truthText(bool on) { return on ? "YES" : "NO"; }

// The pop-up title of a sound folder entry: its first ".aiff" removed,
// wherever it stands; other names unchanged.
std::string soundTitle(std::string_view entryName);

// A number as a signal level: integers as they are, reals truncated
// (saturating), a text as the integer it begins with, anything else 0.
int64_t integerValue(const Value& value);

// The stored scan interval in seconds, held to scanIntervalMin..Max; the
// default when it is absent or not a number.
int32_t storedScanInterval(const PreferencesStore& defaults);

enum class SignalClass { Strong, Medium, Weak };
// Strict, signed comparisons; the thresholds are not compared with each other.
SignalClass classifySignal(int64_t value, int32_t strongThreshold, int32_t mediumThreshold);

// The seven default rules, each writing its group's defaults when the
// stored values are missing or of the wrong type.
void applySoundRule(PreferencesStore& defaults);
void applyVoiceRule(PreferencesStore& defaults);
void applySpeechRule(PreferencesStore& defaults);
void applyColorRule(PreferencesStore& defaults);
void applyThresholdRule(PreferencesStore& defaults);
void applySaveLogRule(PreferencesStore& defaults);
void applyGpsRule(PreferencesStore& defaults);

}  // namespace tw
