/*
 * Turns one network record into the plain strings the drawer shows, keeping no state between
 * calls. drawerText sorts the record's values into three places: a line for each fixed label, the
 * one multi-line text that wirelessDetails builds, and a list of titled fields for the rest. The
 * skips in its loop have to match the other two places, or a value appears twice or nowhere.
 */
#include "ui/DrawerText.h"

#include <string_view>

#include "core/Dates.h"
#include "core/Geo.h"

namespace tw {

// Empty when civilLocal finds no calendar time for the number.
std::string logDateText(double seconds) {
  auto t = civilLocal(seconds);
  return t ? twelveHourText(*t) : std::string();
}

DrawerText drawerText(const NetworkRecord& r, bool gpsEnabled) {
  // A record read from a file may lack a key or hold a number: show it as text.
  auto text = [&](KeyId k) -> std::string {
    const Value* v = r.get(k);
    if (!v) return "";
    if (v->isString() || v->isCoordinate()) return positionText(v);
    if (v->isInteger()) return std::to_string(v->asInteger());
    // A date, real or boolean under one of the fixed labels shows as empty text.
    return "";
  };
  DrawerText out;
  auto& lines = out.lines;
  if (!gpsEnabled) {
    lines.emplace_back(DetailField::GPSText, "GPS Disabled");
  } else {
    lines.emplace_back(DetailField::GPSText, "GPS Enabled");
    lines.emplace_back(DetailField::Lat, text(key::latitude));
    lines.emplace_back(DetailField::Lon, text(key::longitude));
  }
  lines.emplace_back(DetailField::Name, text(key::ssid));
  lines.emplace_back(DetailField::MAC, text(key::mac));
  lines.emplace_back(DetailField::Vendor, text(key::vendor));
  lines.emplace_back(DetailField::Type, text(key::network));
  lines.emplace_back(DetailField::Comments, text(key::comments));
  lines.emplace_back(DetailField::Wireless, wirelessDetails(r));
  // The rest of the record, whatever keys it holds, as text.
  static const std::vector<std::pair<std::string_view, std::string>> kTitles = {
      {"channel", "Channel"}, {"signal", "Signal"}, {"maxsig", "Max Signal"}, {"noise", "Noise"},
      {"wep", "WEP"},         {"date", "Last Seen"},          {"firstseen", "First Seen"},
      {"bestdate", "Best Signal At"}, {"bestlatitude", "Best Latitude"}, {"bestlongitude", "Best Longitude"}};
  auto& fields = out.fields;
  for (size_t i = 0; i < r.size(); ++i) {
    const KeyId k = r.keyAt(i);
    // Skipped with GPS off too, so latitude and longitude are then in neither list.
    if (k == key::ssid || k == key::mac || k == key::vendor || k == key::network || k == key::latitude ||
        k == key::longitude || k == key::comments)
      continue;
    // Relies on the order of the key ids: a key placed between these two has to be handled by
    // wirelessDetails, or it is shown nowhere.
    if (k >= key::security && k <= key::lastWireless) continue;  // in the wireless text above
    const std::string_view name = keyName(k);
    // A key missing from kTitles keeps its own name as the title.
    std::string title(name);
    for (const auto& [id, t] : kTitles)
      if (id == name) title = t;
    const Value& v = r.valueAt(i);
    // std::to_string gives a real six decimals, so 1.5 reads 1.500000. A value of no kind tested
    // here keeps its title, with an empty text.
    std::string shown = v.isDate() ? logDateText(v.asDate()) : v.isString() || v.isCoordinate() ? positionText(&v)
                        : v.isInteger()                    ? std::to_string(v.asInteger())
                        : v.isReal()                       ? std::to_string(v.asReal())
                        : v.isBoolean()                    ? (v.asBoolean() ? "YES" : "NO")
                                                           : std::string();
    fields.emplace_back(std::move(title), std::move(shown));
  }
  return out;
}

std::string wirelessDetails(const NetworkRecord& r) {
  static constexpr struct {
    KeyId key;
    const char* label;
    const char* unit;
  } kLines[] = {
      {key::security, "Security", ""},      {key::akm, "AKM", ""},
      {key::pairwise, "Pairwise", ""},      {key::group, "Group cipher", ""},
      {key::mfp, "Management frame protection", ""},
      {key::wpa_akm, "WPA AKM", ""},        {key::wpa_pairwise, "WPA pairwise", ""},
      {key::band, "Band", ""},              {key::freq, "Frequency", " MHz"},
      {key::width, "Width", " MHz"},        {key::center_freq, "Centre frequency", " MHz"},
      {key::generation, "Generation", ""},  {key::wps, "WPS", ""},
      {key::wps_state, "WPS state", ""},    {key::stations, "Stations", ""},
      {key::utilisation, "Utilisation", " %"}, {key::hidden, "Hidden", ""},
      {key::country, "Country", ""},        {key::malformed_ies, "Malformed elements", ""},
  };
  std::string out;
  // The order of kLines, not of the record, sets the order shown. An integer width of 80 becomes
  // "Width: 80 MHz".
  for (const auto& line : kLines) {
    const Value* v = r.get(line.key);
    if (!v) continue;
    std::string t = v->isString() ? std::string(v->asString()) : v->isInteger() ? std::to_string(v->asInteger()) : "";
    // Drops an empty string and a value that is neither string nor integer, so no label stands
    // without a value.
    if (t.empty()) continue;
    if (!out.empty()) out += '\n';
    out += std::string(line.label) + ": " + t + line.unit;
  }
  // Only the exact text "Yes" adds this line.
  if (r.text(key::local_mac) == "Yes") {
    if (!out.empty()) out += '\n';
    out += "Locally administered address (a hotspot or a randomized address)";
  }
  return out;
}

}  // namespace tw
