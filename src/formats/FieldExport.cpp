/*
 * Turns a snapshot of network records into WiGLE CSV, KML or GPX text. The small readers at the
 * top give a missing value as empty text, no date or 0, so most code below needs no check of its
 * own; placeOf(), bandOf() and wigleAuthMode() then settle position, band and security. The three
 * writers share writePieces(), which hands the text to the sink in pieces and lets them stop once
 * it fails. The CSV keeps a network without a position and writes zeros for it, while both maps
 * leave it out and count it. parseWigleCsv() reads the CSV back, so header, row and bracket text
 * have to change together.
 */
#include "formats/FieldExport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "core/Channels.h"
#include "core/Dates.h"
#include "core/Geo.h"
#include "formats/Bytes.h"
#include "formats/Plist.h"

namespace tw {
namespace {

// A missing value and one that is not text both come back empty, so callers test for empty alone.
std::string_view textOf(const NetworkRecord& r, std::string_view key) {
  const Value* v = r.get(key);
  return v && v->isString() ? v->asString() : std::string_view{};
}

std::optional<double> dateOf(const NetworkRecord& r, std::string_view key) {
  const Value* v = r.get(key);
  if (v && v->isDate()) return v->asDate();
  return std::nullopt;
}

// A fraction is cut toward zero. A missing value counts as 0, which for a level later prints as
// -110 dBm.
int64_t numberOf(const NetworkRecord& r, KeyId k) {
  const Value* v = r.get(k);
  return v ? static_cast<int64_t>(v->asNumber()) : 0;
}

bool isAdHoc(const NetworkRecord& r) { return r.text(key::network) == "Ad-hoc"; }
bool hasPrivacy(const NetworkRecord& r) { return r.text(key::wep) == "Yes"; }

// Six places are about 0.1 m of latitude, enough to draw a map point. The CSV uses fixed8()
// because its positions are meant to be imported again.
std::string fixed6(double d) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.6f", d);
  return buf;
}

// Eight places: a hundred-millionth of a degree is under the half millionth
// of a minute the record's text keeps, so an import gives that text back.
std::string fixed8(double d) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.8f", d);
  return buf;
}

// "2003-06-14 14:05:00", UTC.
std::string wigleTime(double t) {
  auto c = civilUtc(t);
  if (!c) return "";
  return dayText(*c) + ' ' + clockText(*c);
}

// A field as RFC 4180 wants it: quoted when it holds a comma, a quote or a
// line break, quotes doubled.
void appendCsv(std::string& out, std::string_view s) {
  // A blank at either end also brings quotes, since a reader that trims bare fields would change
  // the SSID. For example a"b becomes "a""b".
  bool quote = s.find_first_of(",\"\r\n") != std::string_view::npos || (!s.empty() && (s.front() == ' ' || s.back() == ' '));
  if (!quote) {
    out += s;
    return;
  }
  out += '"';
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// Texts in the KML description are HTML inside XML: escaped for the one, then the other.
std::string html(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string securityText(const NetworkRecord& r) {
  // The decoder's text wins. A record without one has just the privacy flag, which tells WEP from
  // open and nothing finer.
  std::string_view s = textOf(r, "security");
  if (!s.empty()) return std::string(s);
  return hasPrivacy(r) ? "WEP" : "Open";
}

// open, WEP or protected, for the map's three colours.
std::string_view styleOf(const NetworkRecord& r) {
  // The names returned here are the Style ids writeKml() defines, so a new one needs an entry in
  // kStyles too. A security text not listed below, such as OWE or WPA2, counts as protected.
  std::string_view s = textOf(r, "security");
  if (s.empty()) return hasPrivacy(r) ? "wep" : "open";
  if (s == "Open" || s == "None") return "open";
  if (s == "WEP") return "wep";
  return "protected";
}

std::string dateText(const std::optional<double>& t) {
  // No date, or one civilUtc() cannot turn into a calendar day, leaves the value empty but keeps
  // its label.
  if (!t) return "";
  auto c = civilUtc(*t);
  return c ? dayText(*c) + ' ' + clockText(*c) + " UTC" : "";
}

// The details the map tools show, one "Label: value" per line (GPX) or table row (KML).
std::vector<std::pair<std::string_view, std::string>> details(const NetworkRecord& r) {
  // Levels are stored as dBm + 110, so taking 110 off turns a stored 50 into -60 dBm.
  return {{"BSSID", std::string(r.text(key::mac))},
          {"Vendor", std::string(r.text(key::vendor))},
          {"Security", securityText(r)},
          {"Channel", std::to_string(numberOf(r, key::channel))},
          {"Best signal", std::to_string(numberOf(r, key::maxsig) - 110) + " dBm"},
          {"Last signal", std::to_string(numberOf(r, key::signal) - 110) + " dBm"},
          {"First seen", dateText(dateOf(r, "firstseen"))},
          {"Last seen", dateText(dateOf(r, "date"))},
          {"Comment", std::string(r.text(key::comments))}};
}

// body(text, flush) appends the text, calling flush(false) between items;
// the text goes to sink a piece at a time.
template <class Body>
bool writePieces(ByteSink& sink, Body body) {
  // The body holds a reference to the writer's own buffer. A flush empties that buffer in place,
  // so the reference stays good from piece to piece.
  PieceWriter out(sink);
  auto flush = [&](bool force) { return out.flush(force); };
  body(out.text(), flush);
  // Forced, because what is left is usually shorter than a piece. It also returns false when an
  // earlier piece failed, so a body may simply stop early without reporting why.
  return out.flush(true);
}

}  // namespace

std::optional<Coordinates> placeOf(const NetworkRecord& r) {
  auto fold = [](std::optional<double> lon) {  // 180 E and 180 W are one meridian, and GPX wants it as -180
    return lon && *lon == 180.0 ? std::optional<double>(-180.0) : lon;
  };
  // Latitude and longitude are taken as a pair: if either half of the best position is no fix,
  // both come from the last position, together with that position's own date. Mixing the two would
  // name a place where nothing was heard.
  auto lat = fixDegrees(r.get(key::bestlatitude)), lon = fold(fixDegrees(r.get(key::bestlongitude)));
  if (lat && lon) return Coordinates{*lat, *lon, dateOf(r, "bestdate").value_or(0)};
  lat = fixDegrees(r.get(key::latitude));
  lon = fold(fixDegrees(r.get(key::longitude)));
  if (lat && lon) return Coordinates{*lat, *lon, dateOf(r, "date").value_or(0)};
  return std::nullopt;
}

// The decoder's cipher list ("CCMP-128, TKIP") as WiGLE joins it ("CCMP+TKIP").
std::string wigleCiphers(std::string_view pairwise, const char* fallback) {
  // "CCMP-128, TKIP" splits at the comma into "CCMP-128" and " TKIP"; blanks go, the first is
  // shortened, and the result is "CCMP+TKIP". A list that is empty or holds just commas and blanks
  // gives the fallback.
  std::string out;
  while (!pairwise.empty()) {
    size_t comma = pairwise.find(',');
    std::string_view one = pairwise.substr(0, comma);
    pairwise = comma == std::string_view::npos ? std::string_view{} : pairwise.substr(comma + 1);
    while (!one.empty() && one.front() == ' ') one.remove_prefix(1);
    while (!one.empty() && one.back() == ' ') one.remove_suffix(1);
    if (one.empty()) continue;
    if (one == "CCMP-128") one = "CCMP";
    if (!out.empty()) out += '+';
    out += one;
  }
  return out.empty() ? fallback : out;
}

std::string wigleAuthMode(const NetworkRecord& r) {
  const std::string_view network = isAdHoc(r) ? "[IBSS]" : "[ESS]";
  std::string_view security = textOf(r, "security");
  const std::string_view pairwise = textOf(r, "pairwise");
  // Without a recorded cipher, pure WPA is written with TKIP and the rest with CCMP. One cipher
  // text serves all the brackets of a row, so WPA/WPA2 without a list shows CCMP in both.
  const bool wpaOnly = security == "WPA" || security == "WPA-Enterprise";
  const std::string cipher = wigleCiphers(pairwise, wpaOnly ? "TKIP" : "CCMP");
  auto part = [&](const char* family, const char* akm) { return "[" + std::string(family) + "-" + akm + "-" + cipher + "]"; };
  std::string out;
  // Security "WPA2/WPA3" with cipher "CCMP-128" gives "[WPA2-PSK-CCMP][WPA3-SAE-CCMP]", then
  // "[ESS]" at the end. A text not listed goes into brackets as it stands. securityOf() in the
  // importer looks for these same prefixes.
  if (security.empty()) out = hasPrivacy(r) ? "[WEP]" : "";
  else if (security == "Open" || security == "None") out = "";
  else if (security == "WEP") out = "[WEP]";
  else if (security == "WPA") out = part("WPA", "PSK");
  else if (security == "WPA-Enterprise") out = part("WPA", "EAP");
  else if (security == "WPA/WPA2") out = part("WPA", "PSK") + part("WPA2", "PSK");
  else if (security == "WPA2") out = part("WPA2", "PSK");
  else if (security == "WPA2-Enterprise") out = part("WPA2", "EAP");
  else if (security == "WPA/WPA2-Enterprise") out = part("WPA", "EAP") + part("WPA2", "EAP");
  else if (security == "WPA2/WPA3") out = part("WPA2", "PSK") + part("WPA3", "SAE");
  else if (security == "WPA3") out = part("WPA3", "SAE");
  else if (security.rfind("WPA3-Enterprise", 0) == 0) out = part("WPA3", "EAP");
  else if (security == "OWE") out = "[OWE]";
  else out = "[" + std::string(security) + "]";
  // An unlisted security text and the cipher list come straight from the record, so commas, quotes
  // and control characters are replaced here. The field then needs no CSV quoting.
  for (char& c : out)
    if (c == ',' || c == '"' || static_cast<unsigned char>(c) < 0x20) c = '_';
  return out + std::string(network);
}

std::string bandOf(const NetworkRecord& r) {
  // The stored text wins over the guess, because a channel number alone can belong to more than
  // one band. writeKml() uses the result as a folder name.
  std::string_view band = textOf(r, "band");
  if (!band.empty()) return std::string(band);
  const Band guess = bandOfChannel(numberOf(r, key::channel));
  return guess == Band::None ? "Unknown band" : std::string(bandText(guess));
}

int frequencyOf(const NetworkRecord& r) {
  // A recorded frequency above 0 is used as it is; the channel is the fallback.
  if (const Value* f = r.get("freq"); f && f->asNumber() > 0) return static_cast<int>(f->asNumber());
  const int64_t ch = numberOf(r, key::channel);
  // Only a 6 GHz band is believed: other channel numbers say their band themselves.
  const Band band = bandOf(r).starts_with("6") ? Band::G6 : bandOfChannel(ch);
  // Channel 5 shows why the band matters: it is 2432 MHz in the 2.4 GHz band and 5975 MHz in the 6
  // GHz band.
  return static_cast<int>(frequencyOfChannel(ch, band));
}

std::string wigleRow(const NetworkRecord& r) {
  std::string out;
  out.reserve(160);
  // WiGLE's files use lower case here; the importer turns the address back to upper case.
  std::string mac(r.text(key::mac));
  for (char& c : mac)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  appendCsv(out, mac);
  out += ',';
  appendCsv(out, r.text(key::ssid));
  out += ',';
  appendCsv(out, wigleAuthMode(r));
  out += ',';
  // A record without a first date falls back to its last one. With neither the column stays empty,
  // and parseWigleCsv() would report such a row.
  auto first = dateOf(r, "firstseen");
  if (!first) first = dateOf(r, "date");
  out += first ? wigleTime(*first) : "";
  out += ',';
  out += std::to_string(numberOf(r, key::channel));
  out += ',';
  out += std::to_string(frequencyOf(r));
  out += ',';
  out += std::to_string(numberOf(r, key::maxsig) - 110);
  out += ',';
  auto place = placeOf(r);
  // An unplaced network still gets its row, with zeros for the position. The importer's
  // placeable() takes a zero degree as no position.
  out += place ? fixed8(place->latitude) : "0.00000000";
  out += ',';
  out += place ? fixed8(place->longitude) : "0.00000000";
  // These five columns complete the fourteen the header names. The importer rejects a row whose
  // field count differs from the header's, so both must be changed together.
  out += ",0,0,,,WIFI\n";  // altitude and accuracy are not recorded
  return out;
}

bool writeWigleCsv(const LogSnapshot& entries, ByteSink& sink) {
  return writePieces(sink, [&](std::string& buf, auto flush) {
    buf +=
        "WigleWifi-1.6,appRelease=0.75b,model=Tarnwick,release=0.75b,device=Tarnwick,display=Tarnwick,"
        "board=Linux,brand=Tarnwick,star=Sol,body=3,subBody=0\n"
        "MAC,SSID,AuthMode,FirstSeen,Channel,Frequency,RSSI,CurrentLatitude,CurrentLongitude,AltitudeMeters,"
        "AccuracyMeters,RCOIs,MfgrId,Type\n";
    // The flush comes before each row, so a failed sink ends the loop without formatting the
    // remaining rows.
    for (size_t i = 0; i < entries.size() && flush(false); ++i) buf += wigleRow(entries.at(i));
  });
}

bool writeKml(const LogSnapshot& entries, ByteSink& sink, size_t* leftOut) {
  // Folders by band, in the order the bands first appear.
  std::vector<std::pair<std::string, std::vector<size_t>>> bands;
  // The first pass just sorts indices into bands, because a folder has to be written whole and
  // records of different bands may alternate in the log.
  size_t left = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const NetworkRecord& r = entries.at(i);
    if (!placeOf(r)) {
      ++left;
      continue;
    }
    std::string band = bandOf(r);
    // A linear search over a short list keeps the order of first appearance, which a sorted map
    // would lose.
    auto it = std::find_if(bands.begin(), bands.end(), [&](auto& b) { return b.first == band; });
    if (it == bands.end()) it = bands.insert(bands.end(), {band, {}});
    it->second.push_back(i);
  }
  // Set before any text goes out, so the count is complete even when the sink then fails.
  if (leftOut) *leftOut = left;
  return writePieces(sink, [&](std::string& buf, auto flush) {
    buf +=
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n<name>Tarnwick log</name>\n";
    // KML colours are aabbggrr: green open, yellow WEP, red protected.
    static const std::array<std::pair<const char*, const char*>, 3> kStyles{
        {{"open", "ff00ff00"}, {"wep", "ff00ffff"}, {"protected", "ff0000ff"}}};
    for (auto& [id, colour] : kStyles)
      buf += std::string("<Style id=\"") + id + "\"><IconStyle><color>" + colour +
             "</color></IconStyle></Style>\n";
    for (auto& [band, rows] : bands) {
      buf += "<Folder>\n<name>";
      plist::appendEscaped(buf, band);
      buf += "</name>\n";
      for (size_t i : rows) {
        if (!flush(false)) return;
        const NetworkRecord& r = entries.at(i);
        // Has a value for every row here: the first pass put only placed networks of this same
        // snapshot into the folders.
        auto place = placeOf(r);
        buf += "<Placemark>\n<name>";
        plist::appendEscaped(buf, r.text(key::ssid));
        buf += "</name>\n<description>";
        std::string table = "<table>";
        for (auto& [label, value] : details(r))
          table += "<tr><td>" + std::string(label) + "</td><td>" + html(value) + "</td></tr>";
        table += "</table>";
        // The second escaping: an SSID-like text a&b is a&amp;b after html() and a&amp;amp;b in
        // the file, so the XML parser gives back HTML that is still escaped.
        plist::appendEscaped(buf, table);
        buf += "</description>\n<styleUrl>#";
        buf += styleOf(r);
        buf += "</styleUrl>\n<Point><coordinates>";
        // KML wants longitude first, the reverse of the order in the GPX attributes.
        buf += fixed6(place->longitude) + ',' + fixed6(place->latitude);
        buf += "</coordinates></Point>\n</Placemark>\n";
      }
      buf += "</Folder>\n";
    }
    buf += "</Document>\n</kml>\n";
  });
}

bool writeGpx(const LogSnapshot& entries, ByteSink& sink, size_t* leftOut) {
  size_t left = 0;
  bool ok = writePieces(sink, [&](std::string& buf, auto flush) {
    buf +=
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<gpx version=\"1.1\" creator=\"Tarnwick 0.75b\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
    for (size_t i = 0; i < entries.size() && flush(false); ++i) {
      const NetworkRecord& r = entries.at(i);
      auto place = placeOf(r);
      if (!place) {
        ++left;
        continue;
      }
      buf += "<wpt lat=\"" + fixed6(place->latitude) + "\" lon=\"" + fixed6(place->longitude) + "\">\n";
      // A date of 0 means unknown, and the time element is then left out rather than written as
      // 1970.
      if (place->when > 0 && civilUtc(place->when)) buf += "<time>" + isoDateText(place->when) + "</time>\n";
      buf += "<name>";
      plist::appendEscaped(buf, r.text(key::ssid));
      buf += "</name>\n<desc>";
      std::string desc;
      for (auto& [label, value] : details(r)) desc += std::string(label) + ": " + value + "\n";
      plist::appendEscaped(buf, desc);
      buf += "</desc>\n</wpt>\n";
    }
    buf += "</gpx>\n";
  });
  // Counted while writing, unlike in writeKml(), so after a failed sink the number covers just the
  // records reached.
  if (leftOut) *leftOut = left;
  return ok;
}

}  // namespace tw
