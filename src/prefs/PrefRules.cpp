/*
 * Turns stored preference values into the types the program works with, and fills in entries that
 * are missing or of the wrong type. The conversions fall back to fixed values instead of failing.
 * The rules look before they write, so running them again over good entries changes nothing; where
 * entries belong together, one bad entry rewrites its whole group.
 */
#include "prefs/PrefRules.h"

#include <algorithm>
#include <cmath>

#include "platform/prefstore/PreferencesStore.h"

namespace tw {

namespace {

float clamp01(float v) {
  // NaN compares false with everything, so the negated test catches it; v <= 0 would let it
  // through.
  if (!(v > 0)) return 0;  // also NaN
  return v > 1 ? 1 : v;
}

std::optional<float> component(const Value& dict, std::string_view key) {
  const Value* v = dict.find(key);
  if (!v || !v->isNumber()) return std::nullopt;
  return static_cast<float>(v->asReal());
}

bool holdsDict(const PreferencesStore& s, const char* key) {
  auto v = s.objectForKey(key);
  return v && v->isDict();
}

}  // namespace

Rgba makeColor(float red, float green, float blue, float alpha) {
  return Rgba{clamp01(red), clamp01(green), clamp01(blue), clamp01(alpha)};
}

Value colorToDict(const Rgba& theColor) {
  return Value::dict({{"red", Value::real(theColor.red)},
                      {"green", Value::real(theColor.green)},
                      {"blue", Value::real(theColor.blue)},
                      {"alpha", Value::real(theColor.alpha)}});
}

Rgba dictToColor(const Value& theDict) {
  return makeColor(component(theDict, "red").value_or(0), component(theDict, "green").value_or(0),
                   component(theDict, "blue").value_or(0), component(theDict, "alpha").value_or(1));
}

std::string soundTitle(std::string_view entryName) {
  std::string title(entryName);
  // Only lower case matches: "Ping.aiff" gives "Ping", "a.aiff.b" gives "a.b", "Ping.AIFF" stays.
  if (size_t at = title.find(".aiff"); at != std::string::npos) title.erase(at, 5);
  return title;
}

int64_t integerValue(const Value& value) {
  if (value.isInteger() || value.isReal()) return value.asInteger();
  return static_cast<int64_t>(value.asNumber());  // bounded, never NaN for other types
}

int32_t storedScanInterval(const PreferencesStore& d) {
  std::optional<Value> v = d.objectForKey(prefkey::scanInterval);
  if (!v || !v->isNumber()) return prefdefault::scanInterval;
  const int64_t s = integerValue(*v);
  // Clamped while still 64 bits wide: a stored 4294967300 becomes 600, where narrowing first would
  // make it 4.
  return static_cast<int32_t>(std::clamp<int64_t>(s, prefdefault::scanIntervalMin, prefdefault::scanIntervalMax));
}

// With 70 and 40, 71 is Strong, 70 Medium and 40 Weak. Strong is tested first, so a medium
// threshold at or above the strong one leaves no value for Medium.
SignalClass classifySignal(int64_t value, int32_t strongThreshold, int32_t mediumThreshold) {
  if (value > strongThreshold) return SignalClass::Strong;
  if (value > mediumThreshold) return SignalClass::Medium;
  return SignalClass::Weak;
}

void applySoundRule(PreferencesStore& d) {
  if (!d.stringForKey(prefkey::WEPSound) || !d.stringForKey(prefkey::noWEPSound)) {
    d.setObject(prefkey::WEPSound, Value::string(prefdefault::WEPSound));
    d.setObject(prefkey::noWEPSound, Value::string(prefdefault::noWEPSound));
  }
}

void applyVoiceRule(PreferencesStore& d) {
  if (!d.stringForKey(prefkey::Voice)) d.setObject(prefkey::Voice, Value::string(prefdefault::Voice));
}

void applySpeechRule(PreferencesStore& d) {
  // truthIsOn takes a missing entry as on, so the "NO" has to be written out.
  if (!d.stringForKey(prefkey::useVoice)) d.setObject(prefkey::useVoice, Value::string("NO"));
}

void applyColorRule(PreferencesStore& d) {
  // A dictionary that lacks some components passes here; dictToColor has fallbacks for those.
  if (!holdsDict(d, prefkey::strongColor) || !holdsDict(d, prefkey::mediumColor) ||
      !holdsDict(d, prefkey::weakColor)) {
    const Rgba& s = prefdefault::strongColor;
    const Rgba& m = prefdefault::mediumColor;
    const Rgba& w = prefdefault::weakColor;
    d.setObject(prefkey::strongColor, colorToDict(makeColor(s.red, s.green, s.blue, s.alpha)));
    d.setObject(prefkey::mediumColor, colorToDict(makeColor(m.red, m.green, m.blue, m.alpha)));
    d.setObject(prefkey::weakColor, colorToDict(makeColor(w.red, w.green, w.blue, w.alpha)));
  }
}

void applyThresholdRule(PreferencesStore& d) {
  // Zero counts as unset: a 0 in either entry brings both back to 70 and 40, while negative
  // numbers stay.
  if (d.integerForKey(prefkey::strongThreshold) == 0 || d.integerForKey(prefkey::mediumThreshold) == 0) {
    d.setObject(prefkey::strongThreshold, Value::integer(prefdefault::strongThreshold));
    d.setObject(prefkey::mediumThreshold, Value::integer(prefdefault::mediumThreshold));
  }
}

void applySaveLogRule(PreferencesStore& d) {
  if (!d.stringForKey(prefkey::saveLog)) d.setObject(prefkey::saveLog, Value::string("NO"));
}

void applyGpsRule(PreferencesStore& d) {
  if (!d.stringForKey(prefkey::useGPS)) d.setObject(prefkey::useGPS, Value::string("NO"));
}

}  // namespace tw
