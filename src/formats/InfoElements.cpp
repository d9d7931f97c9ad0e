#include "formats/InfoElements.h"

#include "core/Channels.h"
#include "core/Plausible.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

namespace tw {
namespace {

// A cursor over one element's body. Every read of the decoders goes
// through here, so this is the one place that checks bounds: a read past
// the end gives nullopt and leaves the cursor where it was.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> b) : b_(b) {}
  size_t left() const { return b_.size() - off_; }
  std::optional<uint8_t> u8() {
    if (left() < 1) return std::nullopt;
    return b_[off_++];
  }
  std::optional<uint16_t> le16() {
    if (left() < 2) return std::nullopt;
    uint16_t v = uint16_t(b_[off_] | b_[off_ + 1] << 8);
    off_ += 2;
    return v;
  }
  std::optional<uint16_t> be16() {
    if (left() < 2) return std::nullopt;
    uint16_t v = uint16_t(b_[off_] << 8 | b_[off_ + 1]);
    off_ += 2;
    return v;
  }
  std::optional<uint32_t> le24() {
    if (left() < 3) return std::nullopt;
    uint32_t v = uint32_t(b_[off_]) | uint32_t(b_[off_ + 1]) << 8 | uint32_t(b_[off_ + 2]) << 16;
    off_ += 3;
    return v;
  }
  // A cipher or AKM suite: three bytes of OUI and a type, as one number.
  std::optional<uint32_t> suite() {
    if (left() < 4) return std::nullopt;
    uint32_t v = uint32_t(b_[off_]) << 24 | uint32_t(b_[off_ + 1]) << 16 | uint32_t(b_[off_ + 2]) << 8 | b_[off_ + 3];
    off_ += 4;
    return v;
  }
  std::optional<Reader> take(size_t n) {
    if (left() < n) return std::nullopt;
    Reader r(b_.subspan(off_, n));
    off_ += n;
    return r;
  }
  bool skip(size_t n) {
    if (left() < n) return false;
    off_ += n;
    return true;
  }
  std::span<const uint8_t> rest() const { return b_.subspan(off_); }

 private:
  std::span<const uint8_t> b_;
  size_t off_ = 0;
};

constexpr uint32_t kOuiIeee = 0x000FAC;  // RSN suites
constexpr uint32_t kOuiMs = 0x0050F2;    // WPA and WPS

constexpr uint32_t suiteOf(uint32_t oui, uint8_t type) { return oui << 8 | type; }

struct Width {
  uint32_t mhz = 20;
  uint8_t centre = 0;  // channel number in the BSS's band
};

// What the walk gathers; turned into WirelessInfo at the end.
struct Gathered {
  std::optional<uint32_t> rsnGroup, wpaGroup;
  std::vector<uint32_t> rsnPairwise, rsnAkms, wpaPairwise, wpaAkms;
  bool rsn = false, wpa = false, wps = false;
  std::optional<uint16_t> rsnCaps;
  std::optional<uint8_t> wpsState;
  std::optional<bool> hidden;
  std::string country;
  std::optional<uint32_t> stations, utilisation;
  uint8_t dsChannel = 0;
  bool ht = false, vht = false, he = false, eht = false;  // operation or capabilities seen
  std::optional<uint8_t> htPrimary;
  std::optional<Width> htWidth, vhtWidth, heVhtWidth, he6Width, ehtWidth;
  uint8_t he6Primary = 0;
  uint32_t malformed = 0;  // elements outside their lengths
  bool any = false;  // at least one element
  bool cut = false;  // the last element ran past the bytes: what came after it is unknown
};

using Decoder = void (*)(Reader, Gathered&);

void ssid(Reader r, Gathered& g) {
  auto b = r.rest();
  g.hidden = std::all_of(b.begin(), b.end(), [](uint8_t c) { return c == 0; });
}

void ds(Reader r, Gathered& g) {
  if (auto c = r.u8()) g.dsChannel = *c;
}

void country(Reader r, Gathered& g) {
  auto a = r.u8(), b = r.u8();
  auto letter = [](std::optional<uint8_t> c) { return c && *c >= 'A' && *c <= 'Z'; };
  if (letter(a) && letter(b)) g.country = {char(*a), char(*b)};
}

void bssLoad(Reader r, Gathered& g) {
  auto n = r.le16();
  auto u = r.u8();
  if (!n || !u) return;
  g.stations = *n;
  g.utilisation = (uint32_t(*u) * 100 + 127) / 255;  // the AP counts in 255ths
}

// Version, group suite, pairwise suites, AKM suites, capabilities: each
// part read as far as the bytes go. Shared by RSN and WPA, which differ in
// the suites' OUI and in WPA having no capabilities worth reading.
void suites(Reader& r, std::optional<uint32_t>& group, std::vector<uint32_t>& pairwise, std::vector<uint32_t>& akms) {
  if (!r.le16()) return;  // version
  group = r.suite();
  if (!group) return;
  auto list = [&](std::vector<uint32_t>& out) {
    auto n = r.le16();
    if (!n) return false;
    for (uint16_t i = 0; i < *n; ++i) {
      auto s = r.suite();
      if (!s) return false;
      out.push_back(*s);
    }
    return true;
  };
  if (list(pairwise)) list(akms);
}

void rsn(Reader r, Gathered& g) {
  g.rsn = true;
  suites(r, g.rsnGroup, g.rsnPairwise, g.rsnAkms);
  g.rsnCaps = r.le16();
}

void wpa(Reader r, Gathered& g) {
  if (g.wpa) return;
  g.wpa = true;
  suites(r, g.wpaGroup, g.wpaPairwise, g.wpaAkms);
}

// WPS is a run of big-endian type-length-value attributes.
void wps(Reader r, Gathered& g) {
  if (g.wps) return;
  g.wps = true;
  while (r.left() >= 4) {
    uint16_t type = *r.be16(), len = *r.be16();
    auto v = r.take(len);
    if (!v) return;
    if (type == 0x1044) {  // Wi-Fi Protected Setup State
      g.wpsState = v->u8();
      return;
    }
  }
}

void vendor(Reader r, Gathered& g) {
  auto kind = r.suite();  // OUI and type, as a suite is
  if (kind == suiteOf(kOuiMs, 1)) wpa(r, g);
  if (kind == suiteOf(kOuiMs, 4)) wps(r, g);
}

void htCap(Reader, Gathered& g) { g.ht = true; }
void vhtCap(Reader, Gathered& g) { g.vht = true; }
void heCap(Reader, Gathered& g) { g.he = true; }
void ehtCap(Reader, Gathered& g) { g.eht = true; }

void htOp(Reader r, Gathered& g) {
  g.ht = true;
  auto primary = r.u8();
  if (!primary) return;
  g.htPrimary = *primary;
  auto info = r.u8();
  if (!info) return;
  Width w{20, *primary};
  const unsigned offset = *info & 0x3;
  if ((*info & 0x4) && (offset == 1 || offset == 3)) {
    w.mhz = 40;
    w.centre = static_cast<uint8_t>(offset == 1 ? *primary + 2 : *primary - 2);
  }
  g.htWidth = w;
}

// The three bytes of VHT operation information: width, segments 0 and 1.
// Width 0 says "as the HT element", so gives nothing here.
std::optional<Width> vhtInfo(Reader& r) {
  auto width = r.u8(), seg0 = r.u8(), seg1 = r.u8();
  if (!width || !seg0 || *width == 0) return std::nullopt;
  Width w{80, *seg0};
  const uint8_t s1 = seg1.value_or(0);
  if (*width == 1 && s1 != 0) {
    const int gap = std::abs(int(s1) - int(*seg0));
    if (gap == 8) w = {160, s1};  // 160 MHz: segment 1 is its centre
    else if (gap > 16) w.mhz = 160;  // 80+80: reported by the primary segment
  } else if (*width == 2 || *width == 3) {
    w.mhz = 160;
  }
  return w;
}

void vhtOp(Reader r, Gathered& g) {
  g.vht = true;
  g.vhtWidth = vhtInfo(r);
}

// Centre of a 6 GHz or EHT channel: segment 1 for the widest channels when set.
Width wideWidth(uint32_t mhz, uint8_t ccfs0, uint8_t ccfs1) {
  return {mhz, (mhz >= 160 && ccfs1 != 0) ? ccfs1 : ccfs0};
}

void heOp(Reader r, Gathered& g) {
  g.he = true;
  auto params = r.le24();
  if (!params || !r.skip(3)) return;  // BSS colour, basic HE-MCS and NSS set
  if (*params & (1u << 14)) {
    auto info = r.take(3);
    if (!info) return;
    g.heVhtWidth = vhtInfo(*info);
  }
  if ((*params & (1u << 15)) && !r.skip(1)) return;  // max co-hosted BSSID indicator
  if (*params & (1u << 17)) {
    auto primary = r.u8(), control = r.u8(), ccfs0 = r.u8(), ccfs1 = r.u8();
    if (!primary) return;
    g.he6Primary = *primary;
    if (!control || !ccfs0) return;
    static constexpr uint32_t kMhz[] = {20, 40, 80, 160};
    g.he6Width = wideWidth(kMhz[*control & 0x3], *ccfs0, ccfs1.value_or(0));
  }
}

void ehtOp(Reader r, Gathered& g) {
  g.eht = true;
  auto params = r.u8();
  if (!params || !r.skip(4) || !(*params & 1)) return;  // basic EHT-MCS and NSS set
  auto control = r.u8(), ccfs0 = r.u8(), ccfs1 = r.u8();
  if (!control || !ccfs0) return;
  static constexpr uint32_t kMhz[] = {20, 40, 80, 160, 320, 0, 0, 0};
  uint32_t mhz = kMhz[*control & 0x7];
  if (mhz) g.ehtWidth = wideWidth(mhz, *ccfs0, ccfs1.value_or(0));
}

constexpr uint8_t kExtension = 255;
constexpr uint8_t kVendor = 221;

// The elements read: id (and extension id for id 255), name, the least and
// most bytes of the body (after the extension id), decoder. An element
// outside its lengths is malformed: it is counted and tells nothing, and
// the next of its kind may count instead. Only the first of a repeated
// element counts, except vendor elements, whose decoders tell their own
// kinds apart.
struct Rule {
  uint8_t id, ext;
  std::string_view name;
  size_t minLength, maxLength;
  Decoder decode;
};
constexpr Rule kRules[] = {
    {0, 0, "SSID", 0, kSsidMaxBytes, ssid},  // over 32 bytes the frame parsers refuse the frame
    {3, 0, "DS Parameter set", 1, 1, ds},
    {7, 0, "Country", 3, 255, country},
    {11, 0, "BSS Load", 5, 5, bssLoad},
    {45, 0, "HT capabilities", 26, 26, htCap},
    {48, 0, "RSN", 2, 255, rsn},
    {61, 0, "HT operation", 22, 22, htOp},
    // The VHT elements may grow in later amendments (iw reads them so): longer is no fault.
    {191, 0, "VHT capabilities", 12, 255, vhtCap},
    {192, 0, "VHT operation", 5, 255, vhtOp},
    {kVendor, 0, "Vendor specific", 3, 255, vendor},  // the OUI at least
    {kExtension, 35, "HE capabilities", 21, 54, heCap},
    {kExtension, 36, "HE operation", 6, 15, heOp},
    {kExtension, 106, "EHT operation", 5, 10, ehtOp},
    {kExtension, 108, "EHT capabilities", 13, 30, ehtCap},
};

// Calls f(id, body, length) for each element, length as the element says;
// a last element cut short gives the bytes it has, and sets *cut.
template <class F>
size_t walk(std::span<const uint8_t> ies, F f, bool* cut = nullptr) {
  size_t n = 0;
  if (cut) *cut = ies.size() == 1;
  while (ies.size() >= 2) {
    if (cut && ies[1] > ies.size() - 2) *cut = true;
    const uint8_t id = ies[0];
    const size_t len = std::min<size_t>(ies[1], ies.size() - 2);
    f(id, ies.subspan(2, len), size_t{ies[1]});
    ies = ies.subspan(2 + len);
    ++n;
  }
  return n;
}

std::string suiteName(uint32_t s, bool akm) {
  const uint32_t oui = s >> 8;
  const uint8_t type = s & 0xFF;
  static constexpr const char* kCiphers[] = {"Group",  "WEP-40",   "TKIP",     nullptr,    "CCMP-128", "WEP-104",
                                             "BIP-CMAC-128", "None", "GCMP-128", "GCMP-256", "CCMP-256",
                                             "BIP-GMAC-128", "BIP-GMAC-256", "BIP-CMAC-256"};
  static constexpr const char* kAkms[] = {nullptr,       "802.1X",          "PSK",            "FT-802.1X",
                                          "FT-PSK",      "802.1X-SHA256",   "PSK-SHA256",     "TDLS",
                                          "SAE",         "FT-SAE",          "AP-PeerKey",     "802.1X-Suite-B",
                                          "802.1X-Suite-B-192", "FT-802.1X-SHA384", "FILS-SHA256", "FILS-SHA384",
                                          "FT-FILS-SHA256", "FT-FILS-SHA384", "OWE",          "FT-PSK-SHA384",
                                          "PSK-SHA384",  nullptr,           nullptr,          nullptr,
                                          "SAE-EXT-KEY", "FT-SAE-EXT-KEY"};
  if (oui == kOuiIeee) {
    if (akm && type < std::size(kAkms) && kAkms[type]) return kAkms[type];
    if (!akm && type < std::size(kCiphers) && kCiphers[type]) return kCiphers[type];
  }
  if (oui == kOuiMs) {
    static constexpr const char* kWpaCiphers[] = {"Group", "WEP-40", "TKIP", nullptr, "CCMP-128", "WEP-104"};
    static constexpr const char* kWpaAkms[] = {nullptr, "802.1X", "PSK"};
    if (akm && type < std::size(kWpaAkms) && kWpaAkms[type]) return kWpaAkms[type];
    if (!akm && type < std::size(kWpaCiphers) && kWpaCiphers[type]) return kWpaCiphers[type];
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02X-%02X-%02X:%u", unsigned(oui >> 16), unsigned(oui >> 8 & 0xFF),
                unsigned(oui & 0xFF), unsigned(type));
  return buf;
}

std::string names(const std::vector<uint32_t>& list, bool akm) {
  std::string out;
  for (uint32_t s : list) {
    if (!out.empty()) out += ", ";
    out += suiteName(s, akm);
  }
  return out;
}

bool hasAkm(const Gathered& g, std::initializer_list<uint8_t> types) {
  for (uint32_t s : g.rsnAkms)
    if (s >> 8 == kOuiIeee && std::find(types.begin(), types.end(), uint8_t(s & 0xFF)) != types.end()) return true;
  return false;
}

std::string securityLabel(const Gathered& g, uint16_t capability) {
  if (!g.rsn) {
    if (g.wpa) {
      for (uint32_t s : g.wpaAkms)
        if (s == suiteOf(kOuiMs, 1)) return "WPA-Enterprise";
      return "WPA";
    }
    return (capability & kCapPrivacy) ? "WEP" : "Open";
  }
  const bool mfpRequired = g.rsnCaps && (*g.rsnCaps & 0x40);
  if (hasAkm(g, {12, 13})) return "WPA3-Enterprise 192-bit";
  const bool personal2 = hasAkm(g, {2, 4, 6, 19, 20}), personal3 = hasAkm(g, {8, 9, 24, 25});
  if (personal2 && personal3) return "WPA2/WPA3";
  if (personal3) return "WPA3";
  if (personal2) return g.wpa ? "WPA/WPA2" : "WPA2";
  if (hasAkm(g, {11}) || (mfpRequired && hasAkm(g, {5, 14, 15, 16, 17}) && !hasAkm(g, {1, 3})))
    return "WPA3-Enterprise";
  if (hasAkm(g, {1, 3, 5, 14, 15, 16, 17})) return g.wpa ? "WPA/WPA2-Enterprise" : "WPA2-Enterprise";
  if (hasAkm(g, {18})) return "OWE";
  return "WPA2";
}

}  // namespace

size_t countElements(std::span<const uint8_t> ies) {
  return walk(ies, [](uint8_t, std::span<const uint8_t>, size_t) {});
}

std::string_view elementName(uint8_t id, uint8_t ext) {
  for (const Rule& rule : kRules)
    if (rule.id == id && rule.ext == ext) return rule.name;
  return {};
}

WirelessInfo decodeElements(std::span<const uint8_t> ies, uint16_t capability, uint32_t frequency) {
  Gathered g;
  uint32_t seen = 0;  // a bit per rule: the first of each counts
  static_assert(std::size(kRules) <= 32);
  walk(ies, [&](uint8_t id, std::span<const uint8_t> body, size_t length) {
    g.any = true;
    uint8_t ext = 0;
    if (id == kExtension) {
      if (body.empty()) return;
      ext = body[0];
      body = body.subspan(1);
      --length;
    }
    for (size_t i = 0; i < std::size(kRules); ++i) {
      const Rule& rule = kRules[i];
      if (rule.id != id || rule.ext != ext) continue;
      if (length < rule.minLength || length > rule.maxLength) {
        ++g.malformed;
        return;
      }
      if (id != kVendor && (seen & (1u << i))) return;
      seen |= 1u << i;
      rule.decode(Reader(body), g);
      return;
    }
  }, &g.cut);

  WirelessInfo w;
  w.malformedElements = g.malformed;
  w.hidden = g.hidden;
  w.country = g.country;
  w.stations = g.stations;
  w.utilisation = g.utilisation;
  if (g.wps) {
    w.wps = true;
    if (g.wpsState == 1) w.wpsState = "Not configured";
    if (g.wpsState == 2) w.wpsState = "Configured";
  } else if (g.any && !g.cut) {
    w.wps = false;
  }
  // A cut frame that shows no suite may have lost them: it says nothing about security.
  if (g.any && (g.rsn || g.wpa || !g.cut || !(capability & kCapPrivacy))) w.security = securityLabel(g, capability);
  if (g.rsn) {
    w.akm = names(g.rsnAkms, true);
    w.pairwise = names(g.rsnPairwise, false);
    if (g.rsnGroup) w.group = suiteName(*g.rsnGroup, false);
    if (g.rsnCaps) w.mfp = (*g.rsnCaps & 0x40) ? "Required" : (*g.rsnCaps & 0x80) ? "Capable" : "No";
  }
  if (g.wpa) {
    w.wpaAkm = names(g.wpaAkms, true);
    w.wpaPairwise = names(g.wpaPairwise, false);
  }
  w.generation = g.eht ? "Wi-Fi 7" : g.he ? "Wi-Fi 6" : g.vht ? "Wi-Fi 5" : g.ht ? "Wi-Fi 4" : "";

  w.primaryChannel = g.htPrimary ? *g.htPrimary : g.dsChannel ? g.dsChannel : g.he6Primary;
  w.sixGhz = frequency ? bandOfFrequency(frequency) == Band::G6 : (g.he6Primary != 0 && !g.htPrimary);
  if (g.any) {
    // The widest channel the elements name; a legacy BSS is 20 MHz wide.
    std::optional<Width> width = g.ehtWidth     ? g.ehtWidth
                                 : g.he6Width   ? g.he6Width
                                 : g.vhtWidth   ? g.vhtWidth
                                 : g.heVhtWidth ? g.heVhtWidth
                                                : g.htWidth;
    // Without an operation element, a whole set is a legacy 20 MHz BSS; a cut one may have lost it.
    if (!width && !g.cut) width = Width{20, w.primaryChannel};
    if (!width) return w;
    w.width = width->mhz;
    if (width->centre) {
      const bool two = frequency ? bandOfFrequency(frequency) == Band::G2_4
                                 : (!w.sixGhz && bandOfChannel(w.primaryChannel) == Band::G2_4);
      const Band band = w.sixGhz ? Band::G6 : two ? Band::G2_4 : Band::G5;
      if (uint32_t mhz = frequencyOfChannel(width->centre, band)) w.centerFreq = mhz;
    }
  }
  return w;
}

void decodeEntry(BssEntry& e) { e.info = decodeElements(e.ies, e.capability, e.frequency); }

}  // namespace tw
