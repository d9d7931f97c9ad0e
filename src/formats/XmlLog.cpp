#include "formats/XmlLog.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Geo.h"
#include "core/Log.h"
#include "formats/Plist.h"
#include "formats/TextOut.h"

namespace tw::xmllog {
namespace {

using textout::Buffer;
using textout::put;

// Bytes that go out as they are; anything else takes the full escaper.
bool plain(std::string_view text) { return textout::plainText<'&', '<', '>'>(text); }

// The key line and the value's opening tag of a key, padded
// so that it is copied whole in one fixed-size move.
struct Opening {
  static constexpr size_t kRoom = 48;
  char text[kRoom] = {};
  size_t size = 0;  // 0: too long for the table
};

enum Kind { kString, kInteger, kDate, kKinds };
constexpr std::string_view kOpenTag[kKinds] = {"\t\t<string>", "\t\t<integer>", "\t\t<date>"};

using Openings = std::array<Opening, kKinds>;

Openings makeOpenings(KeyId k) {
  Openings o{};
  for (int kind = 0; kind < kKinds; ++kind) {
    std::string line = "\t\t<key>";
    plist::appendEscaped(line, keyName(k));
    line += "</key>\n";
    line += kOpenTag[kind];
    if (line.size() > Opening::kRoom) continue;
    std::memcpy(o[kind].text, line.data(), line.size());
    o[kind].size = line.size();
  }
  return o;
}

// Keys with an id below this have their openings made once per part.
constexpr KeyId kCachedKeys = 4096;

constexpr size_t kSplicedData = 64 * 1024;

}  // namespace

// What one formatting thread owns: its text and its caches.
struct Block::Impl {
  explicit Impl(size_t capacity) : out(capacity) {}
  Buffer out;
  textout::DateText dates;
  std::string scratch;
  std::vector<Openings> openings;  // by key id, made when first met
  std::vector<char> made;
  // Data values of kSplicedData bytes or more, left out of the text: their
  // base64 goes straight to the sink at these offsets of the text when it
  // is written, so that a large one is never held as text.
  std::vector<std::pair<size_t, Value>> spliced;
  void clear() {
    out.clear();
    spliced.clear();
  }

  Openings uncached;
  const Openings& openingsOf(KeyId k) {
    if (k < made.size() && made[k]) [[likely]]
      return openings[k];
    if (k >= kCachedKeys) {  // ids run to a million: a table of them all would cost more than it saves
      uncached = makeOpenings(k);
      return uncached;
    }
    if (k >= made.size()) {
      made.resize(k + 1u);
      openings.resize(k + 1u);
    }
    if (!made[k]) {
      openings[k] = makeOpenings(k);
      made[k] = true;
    }
    return openings[k];
  }
};

namespace {

using Part = Block::Impl;

// open + text + close in one piece, the text escaped when it must be.
void putElement(Part& part, std::string_view open, std::string_view text, std::string_view close) {
  if (!plain(text)) {
    part.scratch.clear();
    plist::appendEscaped(part.scratch, text);
    text = part.scratch;
  }
  char* p = part.out.room(open.size() + text.size() + close.size());
  p = put(p, open);
  p = put(p, text);
  part.out.done(put(p, close));
}

// The common types straight into the buffer; the same text
// plist::appendValue writes, which handles everything else.
void putField(Part& part, KeyId k, const Value& v) {
  const Openings& table = part.openingsOf(k);
  if (v.isData() && v.asData().size() >= kSplicedData) {
    if (table[kString].size != 0)
      part.out.append(std::string_view(table[kString].text, table[kString].size - kOpenTag[kString].size()));
    else
      putElement(part, "\t\t<key>", keyName(k), "</key>\n");
    part.out.append("\t\t<data>");
    part.spliced.emplace_back(part.out.size(), v);
    part.out.append("</data>\n");
    return;
  }
  const Opening* o = nullptr;
  auto type = v.type();
  int kind = type == Value::Type::String || type == Value::Type::Coordinate ? kString
             : type == Value::Type::Integer ? kInteger
             : type == Value::Type::Date ? kDate
                                          : kKinds;
  if (kind != kKinds && table[kind].size != 0) o = &table[kind];
  if (o) {
    switch (v.type()) {
      case Value::Type::String: {
        std::string_view text = v.asString();
        if (!plain(text)) {
          part.scratch.clear();
          plist::appendEscaped(part.scratch, text);
          text = part.scratch;
        }
        char* p = part.out.room(Opening::kRoom + text.size() + 16);
        std::memcpy(p, o->text, Opening::kRoom);
        p = put(p + o->size, text);
        part.out.done(put(p, "</string>\n"));
        return;
      }
      case Value::Type::Coordinate: {
        char* p = part.out.room(Opening::kRoom + kCoordinateText + 16);
        std::memcpy(p, o->text, Opening::kRoom);
        p = putCoordinate(p + o->size, v);
        part.out.done(put(p, "</string>\n"));
        return;
      }
      case Value::Type::Integer: {
        char* p = part.out.room(Opening::kRoom + 48);
        std::memcpy(p, o->text, Opening::kRoom);
        p += o->size;
        p = std::to_chars(p, p + 24, v.asInteger()).ptr;
        part.out.done(put(p, "</integer>\n"));
        return;
      }
      default: {
        char* p = part.out.room(Opening::kRoom + 48);
        std::memcpy(p, o->text, Opening::kRoom);
        if (!part.dates.put(p + o->size, v.asDate())) break;  // before 1970 or odd: the general writer
        part.out.done(put(p + o->size + textout::DateText::kSize, "</date>\n"));
        return;
      }
    }
  }
  if (table[kString].size != 0) {
    std::string_view line(table[kString].text, table[kString].size - kOpenTag[kString].size());
    part.out.append(line);
  } else {
    putElement(part, "\t\t<key>", keyName(k), "</key>\n");
  }
  part.scratch.clear();
  plist::appendValue(part.scratch, v, 2);
  part.out.append(part.scratch);
}

void putRecord(Part& part, const NetworkRecord& r) {
  if (r.size() == 0) {
    part.out.append("\t<dict/>\n");
    return;
  }
  part.out.append("\t<dict>\n");
  for (size_t i = 0; i < r.size(); ++i) putField(part, r.keyAt(i), r.valueAt(i));
  part.out.append("\t</dict>\n");
}

// A block of scanned records without growing.
constexpr size_t kBlockBytes = 2048 * 720;

}  // namespace

Block::Block(size_t capacity) : impl_(std::make_unique<Impl>(capacity ? capacity : kBlockBytes)) {}
Block::~Block() = default;
Block::Block(Block&&) noexcept = default;
Block& Block::operator=(Block&&) noexcept = default;

void Block::add(const NetworkRecord& r) { putRecord(*impl_, r); }
void Block::clear() { impl_->clear(); }
size_t Block::size() const { return impl_->out.size(); }
bool Block::holdsLargeData() const { return !impl_->spliced.empty(); }

// The text, with the base64 of its spliced data values encoded into the
// sink through a small buffer.
bool Block::writeTo(ByteSink& sink) const {
  const std::string_view text = impl_->out.view();
  size_t at = 0;
  for (const auto& [offset, v] : impl_->spliced) {
    if (!sink.put(text.substr(at, offset - at))) return false;
    constexpr size_t kPiece = 48 * 1024;  // a multiple of 3: the pieces' texts join
    char buf[kPiece / 3 * 4];
    const std::string_view bytes = v.asData();
    for (size_t i = 0; i < bytes.size(); i += kPiece) {
      char* end = plist::base64Put(buf, bytes.substr(i, kPiece));
      if (!sink.put(std::string_view(buf, static_cast<size_t>(end - buf)))) return false;
    }
    at = offset;
  }
  return sink.put(text.substr(at));
}

std::string head(size_t records) {
  std::string out = plist::kHeader;
  out += records == 0 ? "<array/>\n" : "<array>\n";
  return out;
}

std::string tail(size_t records) { return std::string(records != 0 ? "</array>\n" : "") + plist::kFooter; }

void tellLeftOut(const std::string& path, const LeftOut& left) {
  if (left.wide != 0)
    logf("%s: left out %zu entries with more than %zu keys", path.c_str(), left.wide, kMaxRecordKeys);
  if (left.unnamed != 0)
    logf("%s: left out %zu entries whose key names found no room (more than %zu names, or %zu MiB of them, "
         "in this run)", path.c_str(), left.unnamed, kMaxKeyNames, kMaxKeyNameBytes >> 20);
}

}  // namespace tw::xmllog
