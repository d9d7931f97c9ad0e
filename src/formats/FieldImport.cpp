/*
 * Reads WiGLE CSV files and wi-scan summaries back into network records. Each parser checks its
 * header first and gives up with an error if it is not the expected format; after that a broken
 * line is noted in the problems and skipped, and reading goes on. A good line becomes a Sighting,
 * and the Collector merges sightings with the same BSSID into one record, held in the order the
 * networks first appear. Both formats end in the same units: seconds for times, degrees turned
 * into the record's own text for positions. importReport() then puts the outcome into words for
 * the user.
 */
#include "formats/FieldImport.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <unordered_map>

#include "core/Dates.h"
#include "core/Geo.h"
#include "core/Log.h"
#include "core/Plausible.h"

namespace tw {
namespace {

// Looked up once here, not again for each sighting.
const KeyId kFirstSeen = keyId("firstseen");
const KeyId kBestLat = keyId("bestlatitude");
const KeyId kBestLon = keyId("bestlongitude");
const KeyId kBestDate = keyId("bestdate");
const KeyId kSecurity = keyId("security");

// A carriage return is cut at the end alone, where a CRLF line leaves it. The result is a view
// into the caller's text, not a copy.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The whole trimmed text has to be one decimal number: "12a", an empty text and a value too large
// for 64 bits all give nothing. A minus sign is accepted, a plus sign is not.
std::optional<int64_t> integer(std::string_view s) {
  s = trim(s);
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// Changes ASCII letters alone, whatever the locale. The Collector compares addresses as text, so
// without this aa:… and AA:… would become two networks.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// "2003-06-14 14:05:00" (WiGLE) or "14:05:00" on a given day (wi-scan).
std::optional<CivilTime> clockOf(std::string_view s, CivilTime t) {
  // Returns the given day with its clock fields replaced.
  s = trim(s);
  if (s.size() != 8 || s[2] != ':' || s[5] != ':') return std::nullopt;
  auto h = integer(s.substr(0, 2)), m = integer(s.substr(3, 2)), sec = integer(s.substr(6, 2));
  // integer() accepts a sign, so "-1" gets this far and needs the lower bounds. Second 60 is let
  // through for a leap second.
  if (!h || !m || !sec || *h < 0 || *h > 23 || *m < 0 || *m > 59 || *sec < 0 || *sec > 60) return std::nullopt;
  t.hour = static_cast<unsigned>(*h);
  t.minute = static_cast<unsigned>(*m);
  t.second = static_cast<unsigned>(*sec);
  return t;
}

std::optional<CivilTime> dayOf(std::string_view s) {
  s = trim(s);
  // The fixed length and dashes come first, so the substrings below cut exactly the year, month
  // and day.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  auto y = integer(s.substr(0, 4)), mo = integer(s.substr(5, 2)), d = integer(s.substr(8, 2));
  if (!y || !mo || !d || *y < 1 || *mo < 1 || *mo > 12 || *d < 1 || *d > 31) return std::nullopt;
  CivilTime t;
  t.year = static_cast<int>(*y);
  t.month = static_cast<unsigned>(*mo);
  t.day = static_cast<unsigned>(*d);
  return t;
}

// "yyyy-MM-dd HH:mm:ss" in UTC: the ISO form with a blank for the T and no Z.
std::optional<double> wigleTime(std::string_view s) {
  s = trim(s);
  // With the shape settled, position 10 is known to be the blank, and "2003-06-14 14:05:00"
  // becomes "2003-06-14T14:05:00Z".
  if (s.size() != 19 || s[10] != ' ') return std::nullopt;
  std::string iso(s);
  iso[10] = 'T';
  iso += 'Z';
  return parseIsoDate(iso);
}

// One observation of a network, as a row or line gives it.
struct Sighting {
  // Both parsers set lat and lon together or not at all, after placeable() has agreed, and store
  // mac in upper case, as it is the key for merging.
  std::string mac, ssid;
  std::optional<double> lat, lon;
  double when = 0;
  int64_t level = 0, noise = 0;
  int64_t channel = 0;
  bool privacy = false, adhoc = false;
  std::string security;
};

NetworkRecord recordOf(const Sighting& s) {
  NetworkRecord r;
  // Thirteen values are set for every record, the first-seen date is one more, a position adds
  // three and a security text one: 18 at most.
  r.reserve(18);
  r.set(key::signal, Value::integer(s.level));
  r.set(key::maxsig, Value::integer(s.level));
  r.set(key::noise, Value::integer(s.noise));
  r.set(key::network, Value::string(s.adhoc ? "Ad-hoc" : "Managed"));
  r.set(key::channel, Value::integer(s.channel));
  r.set(key::mac, Value::string(s.mac));
  r.set(key::date, Value::date(s.when));
  r.set(key::wep, Value::string(s.privacy ? "Yes" : "No"));
  r.set(key::vendor, Value::string("unknown"));
  r.set(key::ssid, Value::string(s.ssid));
  // Without a position the last latitude and longitude are set to empty text, while the best ones
  // are not set at all.
  const bool placed = s.lat && s.lon;
  r.set(key::latitude, Value::string(placed ? nmeaText(*s.lat, true) : ""));
  r.set(key::longitude, Value::string(placed ? nmeaText(*s.lon, false) : ""));
  r.set(key::comments, Value::string(""));
  r.set(kFirstSeen, Value::date(s.when));
  if (placed) {
    r.set(kBestLat, Value::string(nmeaText(*s.lat, true)));
    r.set(kBestLon, Value::string(nmeaText(*s.lon, false)));
    r.set(kBestDate, Value::date(s.when));
  }
  // Left out for WEP and open networks. The exporter then falls back to the Yes or No stored under
  // key::wep.
  if (!s.security.empty()) r.set(kSecurity, Value::string(s.security));
  return r;
}

// Several sightings of one network make one record: first seen the earliest,
// last seen the latest (and its position), the best signal with its position.
class Collector {
 public:
  // Meant as the last step, after the final add(): it moves the records out, while rows_ still
  // holds indices into the emptied list.
  std::vector<RecordPtr> take() {
    std::vector<RecordPtr> shared;
    shared.reserve(out.size());
    for (NetworkRecord& r : out) shared.push_back(makeShared(std::move(r)));
    out.clear();
    return shared;
  }
  void add(const Sighting& s) {
    // The candidate index is the size before the push, which is just where a new record lands.
    // Indices stay right as the vector grows; pointers to its records would not.
    auto [it, fresh] = rows_.try_emplace(s.mac, out.size());
    if (fresh) {
      out.push_back(recordOf(s));
      return;
    }
    // Two sightings show the merge: time 100 at level 50, then time 200 at level 40, give first
    // seen 100, date 200, signal 40 and best signal 50. SSID, channel, network type and security
    // stay those of the first line read.
    NetworkRecord& r = out[it->second];
    const Value* first = r.get(kFirstSeen);
    if (first && s.when < first->asDate()) r.set(kFirstSeen, Value::date(s.when));
    const bool placed = s.lat && s.lon;
    // Strictly later, so of two sightings with the same time the first one read stays. Lines may
    // come in any time order.
    if (const Value* d = r.get(key::date); d && s.when > d->asDate()) {
      r.set(key::date, Value::date(s.when));
      r.set(key::signal, Value::integer(s.level));
      if (placed) {
        r.set(key::latitude, Value::string(nmeaText(*s.lat, true)));
        r.set(key::longitude, Value::string(nmeaText(*s.lon, false)));
      }
    }
    // Strictly stronger, so on equal levels the earlier line keeps its place and date. This test
    // is separate from the one on dates: an old sighting can still be the best.
    if (const Value* m = r.get(key::maxsig); m && s.level > m->asNumber()) {
      r.set(key::maxsig, Value::integer(s.level));
      if (placed) {
        r.set(kBestLat, Value::string(nmeaText(*s.lat, true)));
        r.set(kBestLon, Value::string(nmeaText(*s.lon, false)));
        r.set(kBestDate, Value::date(s.when));
      }
    }
  }
  std::vector<NetworkRecord> out;

 private:
  std::unordered_map<std::string, size_t> rows_;
};

// WiGLE's bracket form back to the security decoder's text; nothing for WEP
// and open networks, which the privacy bit tells.
std::string securityOf(std::string_view auth, bool* privacy) {
  auto has = [&](std::string_view s) { return auth.find(s) != std::string_view::npos; };
  *privacy = true;
  // The dash after WPA matters: "[WPA-" does not match "[WPA2-PSK-CCMP]", so each generation is
  // found by itself. RSN is another spelling of WPA2.
  const bool wpa = has("[WPA-"), wpa2 = has("[WPA2-") || has("[RSN-PSK") || has("[RSN-EAP"), wpa3 = has("[WPA3-") || has("SAE");
  // Tested before the personal forms, since an enterprise network carries the same WPA2 or WPA3
  // prefix and would be taken for one of them.
  if (has("EAP")) {
    if (has("[WPA3-")) return "WPA3-Enterprise";
    if (wpa && wpa2) return "WPA/WPA2-Enterprise";
    return wpa2 ? "WPA2-Enterprise" : "WPA-Enterprise";
  }
  // Mixed modes go before single ones. "[WPA2-PSK-CCMP][WPA3-SAE-CCMP][ESS]" sets both flags and
  // would otherwise come out as plain WPA3.
  if (wpa2 && wpa3) return "WPA2/WPA3";
  if (wpa3) return "WPA3";
  if (wpa && wpa2) return "WPA/WPA2";
  if (wpa2) return "WPA2";
  if (wpa) return "WPA";
  if (has("OWE")) return "OWE";
  // Empty text with the privacy flag still set means WEP; reaching the end below clears the flag
  // and means open.
  if (has("[WEP")) return "";
  *privacy = false;
  return "";
}

// RFC 4180 records, with the line each one starts on.
class CsvReader {
 public:
  explicit CsvReader(std::string_view text) : text_(text) {}
  // Fills fields with one record and returns false at the end of the text. A broken record still
  // returns true, so the caller can report it and go on with the next. The line is the one where
  // the record starts, even if a quoted field runs over several.
  bool next(std::vector<std::string>& fields, size_t* line, bool* broken) {
    fields.clear();
    *broken = false;
    if (pos_ >= text_.size()) return false;
    *line = line_;
    std::string field;
    bool quoted = false, wasQuoted = false;
    while (pos_ < text_.size()) {
      char c = text_[pos_++];
      if (quoted) {
        if (c == '"') {
          // A doubled quote is one quote of the text: "a""b" yields a"b. A single one closes the
          // field.
          if (pos_ < text_.size() && text_[pos_] == '"') {
            field += '"';
            ++pos_;
          } else {
            quoted = false;
          }
        } else {
          if (c == '\n') ++line_;
          field += c;
        }
        continue;
      }
      // A quote opens a quoted field at its very start alone; in the middle of a bare field it is
      // an ordinary character.
      if (c == '"' && field.empty() && !wasQuoted) {
        quoted = wasQuoted = true;
      } else if (c == ',') {
        fields.push_back(std::move(field));
        field.clear();
        wasQuoted = false;
      } else if (c == '\n' || c == '\r') {
        // CRLF is taken as one line break. Counted as two, it would produce an empty record after
        // every line and double the line numbers.
        if (c == '\r' && pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
        ++line_;
        fields.push_back(std::move(field));
        return true;
      } else {
        if (wasQuoted) *broken = true;  // text after a closing quote
        field += c;
      }
    }
    if (quoted) *broken = true;  // a quote never closed runs to the end
    // Reached when the text ends without a line break, so the last record is not lost.
    fields.push_back(std::move(field));
    return true;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0, line_ = 1;
};

// A position the record's text form can hold: in that form a zero degree is
// the receiver's "no fix", so a point on the equator or the prime meridian
// itself (to a millionth of a minute) is no position either.
bool placeable(std::optional<double> lat, std::optional<double> lon) {
  // Each value is written as the record would keep it and read back, so the rounding of that form
  // takes part in the decision.
  return lat && lon && nmeaDegrees(nmeaText(*lat, true)) && nmeaDegrees(nmeaText(*lon, false));
}

std::string at(const std::string& name, size_t line) { return name + " line " + std::to_string(line) + ": "; }

}  // namespace

bool isBssid(std::string_view mac) {
  // Seventeen characters are six pairs of hex digits with colons at 2, 5, 8, 11 and 14, the places
  // where i % 3 is 2. Both letter cases pass.
  if (mac.size() != 17) return false;
  for (size_t i = 0; i < 17; ++i) {
    const char c = mac[i];
    if (i % 3 == 2) {
      if (c != ':') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

std::optional<ImportResult> parseWigleCsv(std::string_view bytes, const std::string& name, std::string* error) {
  // A UTF-8 byte order mark would otherwise stick to the first field and hide the first column's
  // name.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  CsvReader csv(bytes);
  std::vector<std::string> f;
  size_t line = 0;
  bool broken = false;
  if (!csv.next(f, &line, &broken)) {
    if (error) *error = "the file is empty";
    return std::nullopt;
  }
  // The WigleWifi line is optional. If nothing follows it, the fields are cleared and the check
  // below reports the missing header.
  if (!f.empty() && f[0].rfind("WigleWifi-", 0) == 0 && !csv.next(f, &line, &broken)) f.clear();
  // The columns by name: 1.4 lacks Frequency, RCOIs and MfgrId, and tools add or reorder others.
  std::unordered_map<std::string, size_t> col;
  // emplace() keeps the first of two columns with the same name.
  for (size_t i = 0; i < f.size(); ++i) col.emplace(std::string(trim(f[i])), i);
  static const char* const kNeeded[] = {"MAC", "SSID", "AuthMode", "FirstSeen", "Channel", "RSSI",
                                        "CurrentLatitude", "CurrentLongitude", "Type"};
  for (const char* n : kNeeded)
    if (!col.count(n)) {
      if (error) *error = "not a WiGLE CSV file: the header has no " + std::string(n) + " column";
      return std::nullopt;
    }
  // Kept now because f is reused for each row below.
  const size_t columns = f.size();
  // 1.4 has no Frequency column; where there is one, 0 is unknown.
  const size_t frequencyAt = col.count("Frequency") ? col.at("Frequency") : std::string::npos;
  ImportResult out;
  out.format = "WiGLE CSV";
  Collector networks;
  while (csv.next(f, &line, &broken)) {
    if (f.size() == 1 && trim(f[0]).empty()) continue;  // a blank line
    if (broken || f.size() != columns) {
      out.problems.push_back(at(name, line) + (broken ? "a quoted field is not closed properly"
                                                      : "expected " + std::to_string(columns) + " fields, found " +
                                                            std::to_string(f.size())));
      continue;
    }
    // Every name asked for below is in kNeeded, so at() finds it, and the row has as many fields
    // as the header, so the index is in range. The views last until the next record is read into
    // f.
    auto get = [&](const char* n) { return std::string_view(f[col.at(n)]); };
    // Other kinds of entry are counted as skipped and not as problems: the line is sound, it just
    // describes no Wi-Fi network.
    if (trim(get("Type")) != "WIFI") {
      ++out.skipped;
      continue;
    }
    Sighting s;
    if (!isBssid(trim(get("MAC")))) {
      out.problems.push_back(at(name, line) + "the MAC is not a BSSID");
      continue;
    }
    s.mac = upper(trim(get("MAC")));
    s.ssid = std::string(get("SSID"));
    auto when = wigleTime(get("FirstSeen"));
    auto channel = integer(get("Channel"));
    auto rssi = integer(get("RSSI"));
    if (!when || !channel || !rssi) {
      out.problems.push_back(at(name, line) + (!when ? "FirstSeen is not a yyyy-MM-dd HH:mm:ss time"
                                               : !channel ? "Channel is not a number"
                                                          : "RSSI is not a number"));
      continue;
    }
    // What no network on the air can have: the row is broken.
    Band band = Band::None;
    std::string odd = checkSsidText(s.ssid);
    if (!odd.empty()) odd = "the SSID is " + odd;
    // The frequency is checked before the channel because it settles the band, and one channel
    // number can exist in several bands. A field that is not a whole number is passed over, and
    // the channel is then checked with no band.
    if (auto mhz = odd.empty() && frequencyAt != std::string::npos ? integer(f[frequencyAt]) : std::nullopt) {
      if (std::string why = checkFrequency(static_cast<double>(*mhz), true); !why.empty()) odd = "Frequency: " + why;
      band = bandOfFrequency(static_cast<double>(*mhz));
    }
    if (odd.empty())
      if (std::string why = checkChannel(static_cast<double>(*channel), band); !why.empty()) odd = "Channel: " + why;
    if (!odd.empty()) {
      out.problems.push_back(at(name, line) + odd);
      continue;
    }
    s.when = *when;
    s.channel = *channel;
    // To the record's scale, the reverse of the exporter's step: -60 dBm is stored as 50.
    s.level = *rssi + 110;
    auto lat = decimalDegrees(get("CurrentLatitude"), true), lon = decimalDegrees(get("CurrentLongitude"), false);
    // An empty field means no position and is fine; text that cannot be read as degrees costs the
    // whole row.
    if ((!lat && !trim(get("CurrentLatitude")).empty()) || (!lon && !trim(get("CurrentLongitude")).empty())) {
      out.problems.push_back(at(name, line) + "the position is not in decimal degrees");
      continue;
    }
    // A position that fails this test is dropped, but the network itself is still taken.
    if (placeable(lat, lon)) {
      s.lat = lat;
      s.lon = lon;
    }
    const std::string_view auth = get("AuthMode");
    s.security = securityOf(auth, &s.privacy);
    s.adhoc = auth.find("[IBSS]") != std::string_view::npos;
    networks.add(s);
  }
  out.records = networks.take();
  return out;
}

// Reads line by line: the # lines set the date and the way positions are written for the entries
// after them, and every other line is one sighting. Creator and date lines therefore have to come
// before the entries they describe.
std::optional<ImportResult> parseWiScan(std::string_view bytes, const std::string& name, std::string* error) {
  ImportResult out;
  out.format = "wi-scan summary";
  Collector networks;
  bool decimal = false, sawFormat = false;
  std::optional<CivilTime> day;
  size_t line = 0;
  while (!bytes.empty()) {
    size_t nl = bytes.find('\n');
    std::string_view l = bytes.substr(0, nl);
    // Consumed before anything is checked, so each continue below moves on to the next line. The
    // last line may lack its line break.
    bytes.remove_prefix(nl == std::string_view::npos ? bytes.size() : nl + 1);
    ++line;
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    if (trim(l).empty()) continue;
    if (l[0] == '#') {
      std::string_view h = trim(l.substr(1));
      if (h.rfind("$Creator:", 0) == 0) {
        // Our own summaries keep the receiver's degrees and minutes; NetStumbler writes decimal degrees.
        decimal = trim(h.substr(9)).rfind("Tarnwick", 0) != 0;
      } else if (h.rfind("$Format:", 0) == 0) {
        // Only a value that starts with "wi-scan" opens the way for entries.
        sawFormat = trim(h.substr(8)).rfind("wi-scan", 0) == 0;
      } else if (h.rfind("$DateGMT:", 0) == 0) {
        // A date that cannot be read also clears the earlier one, so the entries that follow do
        // not get a wrong day from it.
        day = dayOf(h.substr(9));
        if (!day) out.problems.push_back(at(name, line) + "the date is not yyyy-mm-dd");
      }
      continue;
    }
    // Refuses the whole file at its first entry, where a broken entry later on costs just its own
    // line.
    if (!sawFormat) {
      if (error) *error = "not a wi-scan summary: no \"# $Format: wi-scan\" line before the first entry";
      return std::nullopt;
    }
    // Latitude and longitude, then "( SSID ) TYPE ( BSSID )" with tabs or blanks around TYPE.
    auto fail = [&](const char* what) { out.problems.push_back(at(name, line) + what); };
    // Only the first two tabs are used as separators here, so a tab inside the SSID stays in the
    // rest.
    size_t t1 = l.find('\t');
    size_t t2 = t1 == std::string_view::npos ? t1 : l.find('\t', t1 + 1);
    if (t2 == std::string_view::npos) {
      fail("expected tab-separated latitude, longitude and SSID");
      continue;
    }
    std::string_view latText = l.substr(0, t1), lonText = l.substr(t1 + 1, t2 - t1 - 1), rest = l.substr(t2 + 1);
    // The BSSID is the last "( xx:xx:xx:xx:xx:xx )": an SSID may hold anything, even that.
    size_t macAt = std::string_view::npos;
    // Searches backwards for a bracket that really holds a BSSID. The column is 21 characters: "(
    // ", 17 of address and " )". A later "( name )" after the signal fails the test and the search
    // moves left.
    for (size_t p = rest.rfind("( "); p != std::string_view::npos; p = p ? rest.rfind("( ", p - 1) : std::string_view::npos) {
      if (rest.size() >= p + 21 && isBssid(rest.substr(p + 2, 17)) && rest.substr(p + 19, 2) == " )") {
        macAt = p;
        break;
      }
      if (p == 0) break;
    }
    if (macAt == std::string_view::npos || rest.substr(0, 2) != "( ") {
      fail("no \"( SSID )\" and \"( BSSID )\" columns");
      continue;
    }
    std::string_view before = rest.substr(0, macAt);  // "( SSID ) BSS "
    while (!before.empty() && (before.back() == ' ' || before.back() == '\t')) before.remove_suffix(1);
    // The type is the last word before the BSSID. It is split off from the right because the SSID
    // may contain blanks itself.
    size_t typeAt = before.find_last_of(" \t");
    std::string_view type = typeAt == std::string_view::npos ? before : before.substr(typeAt + 1);
    std::string_view ssidPart = typeAt == std::string_view::npos ? std::string_view{} : before.substr(0, typeAt);
    if (ssidPart.size() < 3 || ssidPart.substr(ssidPart.size() - 2) != " )" ||
        (type != "BSS" && type != "IBSS" && type != "ESS")) {
      fail("the SSID column is not \"( SSID )\" followed by BSS or IBSS");
      continue;
    }
    Sighting s;
    // Cuts "( " and " )" off: "( cafe )" has 8 characters, of which the 4 from position 2 are the
    // SSID. Blanks belonging to the SSID stay.
    s.ssid = std::string(ssidPart.substr(2, ssidPart.size() - 4));
    if (std::string why = checkSsidText(s.ssid); !why.empty()) {
      out.problems.push_back(at(name, line) + "the SSID is " + why);
      continue;
    }
    s.mac = upper(rest.substr(macAt + 2, 17));
    s.adhoc = type == "IBSS";
    std::string_view tail = rest.substr(macAt + 21);
    // Tab-separated: time, "[ snr sig noise ] # ( name )", flags, channel bits, beacon interval.
    std::vector<std::string_view> cols;
    // Empty columns count once a filled one has been seen, so later columns keep their places;
    // before that they are dropped. "<tab>14:05:00 (GMT)<tab>[ 40 50 10 ]<tab>0011" gives time,
    // signal and flags as 0, 1 and 2.
    for (size_t p = 0; p <= tail.size();) {
      size_t q = tail.find('\t', p);
      if (q == std::string_view::npos) q = tail.size();
      if (q > p || !cols.empty()) cols.push_back(tail.substr(p, q - p));
      p = q + 1;
    }
    while (!cols.empty() && trim(cols.front()).empty()) cols.erase(cols.begin());
    // NetStumbler gives "# ( Name )" a column of its own; ours ends the signal column with it.
    if (cols.size() > 2 && trim(cols[2]).rfind("#", 0) == 0) cols.erase(cols.begin() + 2);
    if (cols.size() < 3) {
      fail("expected time, signal and flags after the BSSID");
      continue;
    }
    std::string_view time = trim(cols[0]);
    // "14:05:00 (GMT)" becomes "14:05:00", the exact eight characters clockOf() asks for. A time
    // without the suffix passes as well.
    if (time.size() > 6 && time.substr(time.size() - 5) == "(GMT)") time = trim(time.substr(0, time.size() - 5));
    auto t = clockOf(time, day.value_or(CivilTime{}));
    std::string_view sig = trim(cols[1]);
    // Looks for the brackets alone, so a "# ( name )" behind them in the same column does no harm.
    size_t open = sig.find('['), close = sig.find(']');
    int64_t levels[3] = {0, 0, 0};
    bool levelsOk = open != std::string_view::npos && close != std::string_view::npos && close > open;
    if (levelsOk) {
      std::string_view in = sig.substr(open + 1, close - open - 1);
      // Takes one number per turn: "40 50 10" gives 40 and leaves " 50 10". With fewer than three
      // numbers integer() meets an empty text and the line fails.
      for (int i = 0; i < 3 && levelsOk; ++i) {
        in = trim(in);
        size_t sp = in.find(' ');
        auto n = integer(in.substr(0, sp));
        levelsOk = n.has_value();
        if (n) levels[i] = *n;
        in = sp == std::string_view::npos ? std::string_view{} : in.substr(sp);
      }
    }
    int flags = 0;
    std::string_view fl = trim(cols[2]);
    // Base 16 without a 0x prefix. The end pointer is compared below, so "00g1" is refused instead
    // of being read as 0.
    auto [fp, fec] = std::from_chars(fl.data(), fl.data() + fl.size(), flags, 16);
    if (!t || !levelsOk || fl.empty() || fec != std::errc{} || fp != fl.data() + fl.size()) {
      fail(!t ? "the time is not HH:MM:SS (GMT)" : !levelsOk ? "the signal is not \"[ SNR Sig Noise ]\"" : "the flags are not hexadecimal");
      continue;
    }
    s.when = secondsOf(*t);
    // The middle and last numbers are stored as they stand, with no 110 added as in the CSV
    // reader. The first, the SNR, is not kept.
    s.level = levels[1];
    s.noise = levels[2];
    // The flags are 802.11 capability bits, the same values as kCapPrivacy and kCapIbss. "0011"
    // has the privacy bit set and the IBSS bit clear.
    s.privacy = flags & 0x0010;
    // Can only add to what the type column said: a clear bit does not undo IBSS there.
    if (flags & 0x0002) s.adhoc = true;
    std::optional<double> lat, lon;
    // Chosen by the $Creator line. Without one the columns are read in the record's own form, a
    // hemisphere letter with degrees and minutes.
    if (decimal) {
      lat = decimalDegrees(latText, true);
      lon = decimalDegrees(lonText, false);
    } else {
      lat = recordDegrees(latText, true);
      lon = recordDegrees(lonText, false);
    }
    // An empty column is no position; anything else must be one.
    if ((!lat && !trim(latText).empty()) || (!lon && !trim(lonText).empty())) {
      fail(decimal ? "the position is not in decimal degrees on the earth"
                   : "the position is not a hemisphere letter with degrees and minutes on the earth");
      continue;
    }
    if (placeable(lat, lon)) {
      s.lat = lat;
      s.lon = lon;
    }
    networks.add(s);
  }
  // Catches an empty file and one with nothing but other # lines, where the check at the first
  // entry never ran.
  if (!sawFormat) {
    if (error) *error = "not a wi-scan summary: no \"# $Format: wi-scan\" line";
    return std::nullopt;
  }
  out.records = networks.take();
  return out;
}

std::string importReport(const std::string& path, const ImportResult& r) {
  // Empty text when there is nothing to report, however many networks were taken.
  if (r.problems.empty() && r.skipped == 0) return "";
  // The skipped figure joins both kinds: 3 entries of another type and 12 problems read "15
  // skipped", and the two parts are named after it.
  std::string out = path + " (" + r.format + "): " + std::to_string(r.records.size()) + " networks taken, " +
                    std::to_string(r.skipped + r.problems.size()) + " skipped";
  if (r.skipped) out += "; " + std::to_string(r.skipped) + " entries are not Wi-Fi networks";
  if (!r.problems.empty()) out += "; " + std::to_string(r.problems.size()) + " broken lines";
  out += ".";
  constexpr size_t kShown = 10;
  // With 12 problems the first 10 are printed and the last line says 2 more, so a badly damaged
  // file cannot flood the message.
  for (size_t i = 0; i < r.problems.size() && i < kShown; ++i) out += "\n" + r.problems[i];
  if (r.problems.size() > kShown) out += "\n(and " + std::to_string(r.problems.size() - kShown) + " more)";
  return out;
}

}  // namespace tw
