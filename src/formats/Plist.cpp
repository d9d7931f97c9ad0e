#include "formats/Plist.h"

#include "core/Dates.h"
#include "core/Utf8.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <pugixml.hpp>

namespace tw::plist {

const char kHeader[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";
const char kFooter[] = "</plist>\n";

namespace {

constexpr int kMaxDepth = 256;  // nesting beyond this is hostile, not a log
constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64Encode(std::string_view in) {
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    uint32_t n = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
    out += kB64[n >> 18], out += kB64[(n >> 12) & 63], out += kB64[(n >> 6) & 63], out += kB64[n & 63];
  }
  if (i + 1 == in.size()) {
    uint32_t n = uint8_t(in[i]) << 16;
    out += kB64[n >> 18], out += kB64[(n >> 12) & 63], out += "==";
  } else if (i + 2 == in.size()) {
    uint32_t n = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
    out += kB64[n >> 18], out += kB64[(n >> 12) & 63], out += kB64[(n >> 6) & 63], out += '=';
  }
  return out;
}

std::optional<std::string> base64Decode(std::string_view in) {
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : in) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else if (c == '=' || c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    else return std::nullopt;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::strchr(" \t\r\n", s.front())) s.remove_prefix(1);
  while (!s.empty() && std::strchr(" \t\r\n", s.back())) s.remove_suffix(1);
  return s;
}

struct Converter {
  std::string error;

  std::optional<Value> convert(const pugi::xml_node& n, int depth) {
    if (depth > kMaxDepth) return fail("nesting too deep");
    std::string_view name = n.name();
    std::string_view text = n.child_value();
    if (name == "string") return Value::string(text);
    if (name == "integer") {
      std::string_view t = trim(text);
      int64_t v = 0;
      if (!t.empty() && t.front() == '+') t.remove_prefix(1);
      auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
      if (ec == std::errc() && p == t.data() + t.size()) return Value::integer(v);
      // Beyond 64 signed bits: keep the magnitude rather than refuse the file.
      double d = 0;
      auto [p2, ec2] = std::from_chars(t.data(), t.data() + t.size(), d);
      if (!t.empty() && ec2 == std::errc() && p2 == t.data() + t.size()) return Value::real(d);
      return fail("bad integer");
    }
    if (name == "real") {
      std::string_view t = trim(text);
      double d = 0;
      auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
      if (t.empty() || ec != std::errc() || p != t.data() + t.size()) {
        if (t == "nan") return Value::real(NAN);
        if (t == "inf" || t == "+infinity") return Value::real(INFINITY);
        if (t == "-inf" || t == "-infinity") return Value::real(-INFINITY);
        return fail("bad real");
      }
      return Value::real(d);
    }
    if (name == "true") return Value::boolean(true);
    if (name == "false") return Value::boolean(false);
    if (name == "date") {
      auto d = parseIsoDate(trim(text));
      if (!d) return fail("bad date");
      return Value::date(*d);
    }
    if (name == "data") {
      auto bytes = base64Decode(text);
      if (!bytes) return fail("bad data");
      return Value::data(*bytes);
    }
    if (name == "array") {
      Array items;
      for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        auto v = convert(c, depth + 1);
        if (!v) return std::nullopt;
        items.push_back(std::move(*v));
      }
      return Value::array(std::move(items));
    }
    if (name == "dict") {
      Dict items;
      for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        if (std::string_view(c.name()) != "key") return fail("dict entry without key");
        pugi::xml_node vn = c.next_sibling();
        while (vn && vn.type() != pugi::node_element) vn = vn.next_sibling();
        if (!vn) return fail("key without value");
        auto v = convert(vn, depth + 1);
        if (!v) return std::nullopt;
        items.emplace_back(c.child_value(), std::move(*v));
        c = vn;
      }
      return Value::dict(std::move(items));
    }
    return fail("unknown element <" + std::string(name) + ">");
  }

  std::optional<Value> fail(std::string why) {
    if (error.empty()) error = std::move(why);
    return std::nullopt;
  }
};

constexpr unsigned kParseFlags = pugi::parse_default | pugi::parse_ws_pcdata_single;

std::optional<Value> fromDocument(const pugi::xml_document& doc, std::string* error) {
  pugi::xml_node root = doc.child("plist");
  if (!root) {
    if (error) *error = "no <plist> element";
    return std::nullopt;
  }
  pugi::xml_node top;
  for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    if (top) {
      if (error) *error = "more than one root object";
      return std::nullopt;
    }
    top = c;
  }
  if (!top) {
    if (error) *error = "empty <plist>";
    return std::nullopt;
  }
  Converter conv;
  auto v = conv.convert(top, 0);
  if (!v && error) *error = conv.error;
  return v;
}

void tabs(std::string& out, int depth) { out.append(static_cast<size_t>(depth), '\t'); }

}  // namespace

std::optional<Value> parse(std::string_view xml, std::string* error) {
  pugi::xml_document doc;
  pugi::xml_parse_result res = doc.load_buffer(xml.data(), xml.size(), kParseFlags, pugi::encoding_utf8);
  if (!res) {
    if (error) *error = std::string("XML error: ") + res.description();
    return std::nullopt;
  }
  return fromDocument(doc, error);
}

namespace {

bool loadDocument(pugi::xml_document& doc, const std::string& path, std::string* error, size_t maxBytes,
                  unsigned flags = kParseFlags) {
  std::error_code ec;
  const auto st = std::filesystem::status(path, ec);
  if (ec) {
    if (error) *error = ec.message();
    return false;
  }
  if (!std::filesystem::is_regular_file(st)) {
    if (error) *error = "not a regular file";
    return false;
  }
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) {
    if (error) *error = ec.message();
    return false;
  }
  if (size > maxBytes) {
    if (error) *error = "file too large (" + std::to_string(size) + " bytes)";
    return false;
  }
  pugi::xml_parse_result res = doc.load_file(path.c_str(), flags, pugi::encoding_utf8);
  if (!res) {
    if (error) *error = std::string("XML error: ") + res.description();
    return false;
  }
  return true;
}

}  // namespace

std::optional<Value> readFile(const std::string& path, std::string* error, size_t maxBytes) {
  pugi::xml_document doc;
  if (!loadDocument(doc, path, error, maxBytes)) return std::nullopt;
  return fromDocument(doc, error);
}

namespace {

bool walkArray(const std::string& path, ArrayOfDictsReader* reader, const std::function<void(Value&&)>* each,
               std::string* error, size_t maxBytes);

}  // namespace

bool readArrayFile(const std::string& path, ArrayOfDictsReader& reader, std::string* error, size_t maxBytes) {
  return walkArray(path, &reader, nullptr, error, maxBytes);
}

bool readArrayFile(const std::string& path, const std::function<void(Value&&)>& each, std::string* error,
                   size_t maxBytes) {
  return walkArray(path, nullptr, &each, error, maxBytes);
}

namespace {

bool walkArray(const std::string& path, ArrayOfDictsReader* reader, const std::function<void(Value&&)>* each,
               std::string* error, size_t maxBytes) {
  pugi::xml_document doc;
  // Text kept inside its element rather than in a node of its own: a large
  // log's document then takes about half the memory.
  if (!loadDocument(doc, path, error, maxBytes, kParseFlags | pugi::parse_embed_pcdata)) return false;
  pugi::xml_node root = doc.child("plist");
  pugi::xml_node top;
  for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    if (top) {
      if (error) *error = "more than one root object";
      return false;
    }
    top = c;
  }
  if (!top || std::string_view(top.name()) != "array") {
    if (error) *error = !root ? "no <plist> element" : !top ? "empty <plist>" : "root is not an array";
    return false;
  }
  Converter conv;
  for (pugi::xml_node c = top.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    if (reader && std::string_view(c.name()) == "dict") {
      reader->beginDict();
      for (pugi::xml_node k = c.first_child(); k; k = k.next_sibling()) {
        if (k.type() != pugi::node_element) continue;
        if (std::string_view(k.name()) != "key") {
          if (error) *error = "dict entry without key";
          return false;
        }
        pugi::xml_node vn = k.next_sibling();
        while (vn && vn.type() != pugi::node_element) vn = vn.next_sibling();
        if (!vn) {
          if (error) *error = "key without value";
          return false;
        }
        auto v = conv.convert(vn, 2);
        if (!v) {
          if (error) *error = conv.error;
          return false;
        }
        reader->entry(k.child_value(), std::move(*v));
        k = vn;
      }
      reader->endDict();
      continue;
    }
    auto v = conv.convert(c, 1);
    if (!v) {
      if (error) *error = conv.error;
      return false;
    }
    if (reader) reader->other(std::move(*v));
    else (*each)(std::move(*v));
  }
  return true;
}

}  // namespace

void appendEscaped(std::string& out, std::string_view s) {
  static const char kReplacement[] = "\xEF\xBF\xBD";
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\r': out += "&#13;"; break;
        case '\t':
        case '\n': out += static_cast<char>(c); break;
        default:
          if (c < 0x20 || c == 0x7F) {
            if (c == 0x7F) out += static_cast<char>(c);  // DEL is a legal XML character
            else out += kReplacement;
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    // XML 1.0 cannot carry U+FFFE and U+FFFF either.
    uint32_t cp = 0;
    size_t len = utf8Sequence(s, i, &cp);
    bool ok = len != 0 && cp != 0xFFFE && cp != 0xFFFF;
    if (ok) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += kReplacement;
      ++i;
    }
  }
}

void appendValue(std::string& out, const Value& v, int depth) {
  tabs(out, depth);
  switch (v.type()) {
    case Value::Type::None:
      out += "<string></string>\n";  // nothing to say; never break the document
      break;
    case Value::Type::String:
      out += "<string>";
      appendEscaped(out, v.asString());
      out += "</string>\n";
      break;
    case Value::Type::Integer:
      out += "<integer>";
      out += std::to_string(v.asInteger());
      out += "</integer>\n";
      break;
    case Value::Type::Real: {
      char buf[64];
      double d = v.asReal();
      if (std::isnan(d)) {
        out += "<real>nan</real>\n";
      } else if (std::isinf(d)) {
        out += d > 0 ? "<real>+infinity</real>\n" : "<real>-infinity</real>\n";
      } else {
        auto [p, ec] = std::to_chars(buf, buf + sizeof buf, d);
        (void)ec;
        out += "<real>";
        out.append(buf, p);
        out += "</real>\n";
      }
      break;
    }
    case Value::Type::Boolean:
      out += v.asBoolean() ? "<true/>\n" : "<false/>\n";
      break;
    case Value::Type::Date:
      out += "<date>" + isoDateText(v.asDate()) + "</date>\n";
      break;
    case Value::Type::Data:
      out += "<data>" + base64Encode(v.asData()) + "</data>\n";
      break;
    case Value::Type::Array:
      if (v.asArray().empty()) {
        out += "<array/>\n";
        break;
      }
      out += "<array>\n";
      for (const auto& item : v.asArray()) appendValue(out, item, depth + 1);
      tabs(out, depth);
      out += "</array>\n";
      break;
    case Value::Type::Dict:
      if (v.asDict().empty()) {
        out += "<dict/>\n";
        break;
      }
      out += "<dict>\n";
      for (const auto& [k, item] : v.asDict()) {
        tabs(out, depth + 1);
        out += "<key>";
        appendEscaped(out, k);
        out += "</key>\n";
        appendValue(out, item, depth + 1);
      }
      tabs(out, depth);
      out += "</dict>\n";
      break;
  }
}

std::string serialize(const Value& root) {
  std::string out = kHeader;
  appendValue(out, root, 0);
  out += kFooter;
  return out;
}

}  // namespace tw::plist
