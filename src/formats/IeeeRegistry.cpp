#include "formats/IeeeRegistry.h"

#include <cctype>
#include <string>
#include <vector>

namespace tw {
namespace {

// The fields of one CSV record starting at pos; pos moves past it. Quoted
// fields may hold commas, doubled quotes and line breaks.
std::vector<std::string> record(std::string_view text, size_t& pos) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  while (pos < text.size()) {
    const char c = text[pos++];
    if (quoted) {
      if (c != '"') {
        fields.back() += c;
      } else if (pos < text.size() && text[pos] == '"') {
        fields.back() += '"';
        ++pos;
      } else {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else if (c == '\n') {
      break;
    } else if (c != '\r') {
      fields.back() += c;
    }
  }
  return fields;
}

std::string trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

}  // namespace

size_t readIeeeCsv(std::string_view text, VendorTable& table) {
  size_t added = 0, pos = 0;
  while (pos < text.size()) {
    std::vector<std::string> f = record(text, pos);
    if (f.size() < 3) continue;
    std::string prefix = trimmed(f[1]), name = trimmed(f[2]);
    if ((prefix.size() != 6 && prefix.size() != 7 && prefix.size() != 9) || name.empty()) continue;
    bool hex = true;
    for (char& c : prefix) {
      if (!std::isxdigit(static_cast<unsigned char>(c))) hex = false;
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (!hex) continue;  // the header line, or damage
    table.insert_or_assign(std::move(prefix), std::move(name));
    ++added;
  }
  return added;
}

}  // namespace tw
