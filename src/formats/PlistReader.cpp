// Property lists read through XmlPull: values built as the tags come, and
// arrays of dicts handed over entry by entry, so no document tree is held.
#include <charconv>
#include <cstring>
#include <memory>

#include "formats/Plist.h"
#include "formats/XmlPull.h"

namespace tw::plist {
namespace {

constexpr int kMaxDepth = 256;  // nesting beyond this is hostile, not a log

using Tag = XmlPull::Tag;

struct Parser {
  XmlPull& x;
  std::string error;

  bool fail(std::string why) {
    if (error.empty()) error = std::move(why);
    return false;
  }
  bool xmlFail() { return fail(x.error().empty() ? "XML error" : x.error()); }

  // A start tag is expected (or the end of the enclosing element: End).
  bool start(Tag t) { return t == Tag::Start || (t == Tag::End ? fail("unexpected end tag") : xmlFail()); }

  // The value whose start tag was just read.
  std::optional<Value> value(int depth) {
    if (depth > kMaxDepth) return fail("nesting too deep"), std::nullopt;
    std::string_view name = x.name();
    if (name == "array") {
      Array items;
      for (;;) {
        Tag t = x.nextTag();
        if (t == Tag::End) return Value::array(std::move(items));
        if (t != Tag::Start) return xmlFail(), std::nullopt;
        auto v = value(depth + 1);
        if (!v) return std::nullopt;
        items.push_back(std::move(*v));
      }
    }
    if (name == "dict") {
      Dict items;
      for (;;) {
        Tag t = x.nextTag();
        if (t == Tag::End) return Value::dict(std::move(items));
        std::string key;
        if (!entryKey(t, &key)) return std::nullopt;
        auto v = value(depth + 1);
        if (!v) return std::nullopt;
        items.emplace_back(std::move(key), std::move(*v));
      }
    }
    return scalar();
  }

  // After the tag t inside a dict: <key>, its text, and the start tag of its value.
  bool entryKey(Tag t, std::string* key) {
    if (t != Tag::Start) return xmlFail();
    if (x.name() != "key") return fail("dict entry without key");
    std::string_view k;
    if (!x.text(&k)) return xmlFail();
    key->assign(k);
    t = x.nextTag();
    if (t == Tag::End) return fail("key without value");
    return t == Tag::Start || xmlFail();
  }

  std::optional<Value> scalar() {
    std::string name(x.name());
    if (name == "data") return data();
    if (!isScalar(name)) return fail("unknown element <" + name + ">"), std::nullopt;
    std::string_view text;
    if (!x.text(&text)) return xmlFail(), std::nullopt;
    return scalarValue(name, text, &error);
  }

  // A <data> whose text is decoded as it is read: its bytes are held once.
  std::optional<Value> data() {
    DataDecoder d;
    bool bad = false;
    auto piece = [&](std::string_view text) { return d.feed(text) || (bad = true, false); };
    if (!x.textPieces(piece)) return (bad ? fail(d.error()) : xmlFail()), std::nullopt;
    return d.take();
  }

  // Up to the start tag of the one object inside <plist>.
  bool openRoot() {
    Tag t = x.nextTag();
    if (t != Tag::Start) return xmlFail();
    if (x.name() != "plist") return fail("no <plist> element");
    t = x.nextTag();
    if (t == Tag::End) return fail("empty <plist>");
    return t == Tag::Start || xmlFail();
  }

  // After the root object: </plist> and nothing but the end of the document.
  bool closeRoot() {
    Tag t = x.nextTag();
    if (t == Tag::Start) return fail("more than one root object");
    if (t != Tag::End) return xmlFail();
    return x.nextTag() == Tag::Done || xmlFail();
  }

  std::optional<Value> document() {
    if (!openRoot()) return std::nullopt;
    auto v = value(0);
    if (!v || !closeRoot()) return std::nullopt;
    return v;
  }

  // A scalar entry whose text came whole: the common types without scalarValue's detours.
  bool leafEntry(ArrayOfDictsReader& reader, std::string_view key, std::string_view name, std::string_view text) {
    if (name == "string") {
      reader.stringEntry(key, text);
      return true;
    }
    if (name == "integer") {
      int64_t v = 0;
      auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
      if (!text.empty() && ec == std::errc() && p == text.data() + text.size()) {
        reader.entry(key, Value::integer(v));
        return true;
      }
    }
    auto v = scalarValue(name, text, &error);
    if (!v) return false;
    reader.entry(key, std::move(*v));
    return true;
  }

  bool arrayOfDicts(ArrayOfDictsReader& reader) {
    if (!openRoot()) return false;
    if (x.name() != "array") return fail("root is not an array");
    return arrayItems(reader);
  }

  // The file's end is another part's.
  bool partEnd = false;

  // The elements of the root array, through the end of the document.
  bool arrayItems(ArrayOfDictsReader& reader) {
    for (;;) {
      Tag t = x.nextTag();
      if (t == Tag::End) {
        if (partEnd) return fail("the array ends before the part does");
        break;
      }
      if (t == Tag::Done && partEnd) return true;
      if (t != Tag::Start) return xmlFail();
      if (x.name() != "dict") {
        auto v = value(1);
        if (!v) return false;
        reader.other(std::move(*v));
        continue;
      }
      reader.beginDict();
      std::string key;
      for (;;) {
        std::string_view name, text;
        if (x.peekLeaf(&name, &text) && name == "key") {
          x.takeLeaf();
          const std::string_view k = text;  // in the reader's buffer until the next read
          if (x.peekLeaf(&name, &text) && isScalar(name)) {
            x.takeLeaf();
            if (!leafEntry(reader, k, name, text)) return false;
            continue;
          }
          key.assign(k);
          t = x.nextTag();
          if (t == Tag::End) return fail("key without value");
          if (t != Tag::Start) return xmlFail();
        } else {
          t = x.nextTag();
          if (t == Tag::End) break;
          if (!entryKey(t, &key)) return false;
        }
        name = x.name();
        if (name == "string") {
          std::string_view text;
          if (!x.text(&text)) return xmlFail();
          reader.stringEntry(key, text);
          continue;
        }
        auto v = name == "array" || name == "dict" ? value(2) : scalar();
        if (!v) return false;
        reader.entry(key, std::move(*v));
      }
      reader.endDict();
    }
    return closeRoot();
  }
};

}  // namespace

std::optional<Value> parse(std::string_view xml, std::string* error) {
  XmlPull x(xml);
  Parser p{x, {}};
  auto v = p.document();
  if (!v && error) *error = p.error;
  return v;
}

std::optional<Value> parse(ByteSource& in, uint64_t size, std::string* error) {
  XmlPull x(in, size_t{1} << 20, size);
  Parser p{x, {}};
  auto v = p.document();
  if (!v && error) *error = p.error;
  return v;
}

std::vector<uint64_t> arrayPartStarts(ByteSpans& in, uint64_t fileBytes, size_t parts) {
  // A dict of the root array is looked for this far after each step: far
  // enough for a few of a log's entries, near enough to keep parts even.
  constexpr size_t kLook = 64 * 1024;
  constexpr std::string_view kDict = "<dict";
  std::vector<uint64_t> starts;
  if (parts < 2 || fileBytes == 0) return starts;
  std::unique_ptr<char[]> buf(new char[kLook]);
  uint64_t bufAt = 0;
  size_t bufLen = 0;
  for (size_t k = 1; k < parts; ++k) {
    uint64_t from = static_cast<uint64_t>(static_cast<unsigned __int128>(fileBytes) * k / parts);
    if (!starts.empty() && from <= starts.back()) from = starts.back() + 1;
    if (from >= fileBytes) break;
    // Steps closer than the window share one read.
    const uint64_t bufEnd = bufAt + bufLen;
    const bool toEof = bufLen < kLook;
    if (from < bufAt || from >= bufEnd || (!toEof && bufEnd - from < 4096)) {
      bufLen = 0;
      bufAt = from;
      while (bufLen < kLook) {
        const Taken got = in.takeAt(buf.get() + bufLen, kLook - bufLen, bufAt + bufLen);
        if (got.bytes == 0) break;
        bufLen += got.bytes;
      }
    }
    std::string_view window(buf.get(), bufLen);
    // An entry of the root array as plistlib and Tarnwick indent it, one tab
    // in, rather than a dict nested in one; any "<dict" when none is.
    size_t found = std::string_view::npos, any = std::string_view::npos;
    for (size_t at = window.find(kDict, static_cast<size_t>(from - bufAt)); at != std::string_view::npos;
         at = window.find(kDict, at + 1)) {
      std::string_view rest = window.substr(at + kDict.size());
      if (!(rest.starts_with(">") || rest.starts_with("/>"))) continue;
      if (any == std::string_view::npos) any = at;
      if (at >= 2 && window[at - 1] == '\t' && window[at - 2] == '\n') {
        found = at;
        break;
      }
    }
    if (found == std::string_view::npos) found = any;
    if (found != std::string_view::npos && bufAt + found != 0) starts.push_back(bufAt + found);
  }
  return starts;
}

bool readArrayPart(ByteSource& part, uint64_t begin, uint64_t end, bool last, ArrayOfDictsReader& reader) {
  // Several at once: smaller pieces than one pass reads.
  XmlPull x(part, size_t{128} << 10, end > begin ? end - begin : 0, begin);
  Parser p{x, {}};
  p.partEnd = !last;
  if (!last) x.endPartAt(2);
  if (begin == 0) return p.arrayOfDicts(reader);
  x.resumeInside({"plist", "array"});
  return p.arrayItems(reader);
}

bool readArray(ByteSource& in, uint64_t size, ArrayOfDictsReader& reader, std::string* error) {
  XmlPull x(in, size_t{1} << 20, size);
  Parser p{x, {}};
  bool ok = p.arrayOfDicts(reader);
  if (!ok && error) *error = p.error;
  return ok;
}

}  // namespace tw::plist
