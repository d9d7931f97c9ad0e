#include "formats/XmlPull.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tw::plist {
namespace {

constexpr size_t npos = static_cast<size_t>(-1);
constexpr size_t kPiece = size_t{1} << 20;  // bytes per read of a file

enum : uint8_t { kPlain, kLt, kAmp, kCr, kNul };

struct Tables {
  uint8_t text[256]{};
  bool blank[256]{};
  bool nameStart[256]{};
  bool nameChar[256]{};
};

constexpr Tables makeTables() {
  Tables t;
  t.text[static_cast<unsigned char>('<')] = kLt;
  t.text[static_cast<unsigned char>('&')] = kAmp;
  t.text[static_cast<unsigned char>('\r')] = kCr;
  t.text[0] = kNul;
  for (unsigned char c : {' ', '\t', '\n', '\r'}) t.blank[c] = true;
  for (int c = 0; c < 256; ++c) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
    t.nameStart[c] = letter;
    t.nameChar[c] = letter || (c >= '0' && c <= '9') || c == '-' || c == '.';
  }
  return t;
}

constexpr Tables kT = makeTables();

inline unsigned char u8(char c) { return static_cast<unsigned char>(c); }

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool xmlChar(uint32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
         (cp >= 0x10000 && cp <= 0x10FFFF);
}

}  // namespace

XmlPull::XmlPull(std::string_view document) : data_(document.data()), end_(document.size()) {}

XmlPull::XmlPull(int fd) : own_(new char[kPiece]), cap_(kPiece), fd_(fd), eof_(false) { data_ = own_.get(); }

XmlPull::~XmlPull() = default;

bool XmlPull::fail(const std::string& what) {
  if (error_.empty()) {
    if (ioError_) error_ = std::string("read error: ") + std::strerror(ioError_);
    else error_ = "XML error: " + what + " at byte " + std::to_string(offset_ + tok_);
  }
  return false;
}

// Reads the next piece, keeping the unread bytes; false at the end of the input.
bool XmlPull::more() {
  if (eof_) return false;
  if (tok_ > 0) {
    std::memmove(own_.get(), own_.get() + tok_, end_ - tok_);
    end_ -= tok_;
    offset_ += tok_;
    tok_ = 0;
  }
  if (end_ == cap_) {  // one token fills the buffer: a long text
    std::unique_ptr<char[]> bigger(new char[cap_ * 2]);
    std::memcpy(bigger.get(), own_.get(), end_);
    own_ = std::move(bigger);
    cap_ *= 2;
    data_ = own_.get();
  }
  for (;;) {
    ssize_t n = ::read(fd_, own_.get() + end_, cap_ - end_);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) ioError_ = errno;
      eof_ = true;
      return false;
    }
    end_ += static_cast<size_t>(n);
    return true;
  }
}

bool XmlPull::ensure(size_t n) {
  while (end_ - tok_ < n)
    if (!more()) return false;
  return true;
}

size_t XmlPull::find(char c, size_t from) {
  for (;;) {
    if (tok_ + from < end_) {
      const void* p = std::memchr(data_ + tok_ + from, c, end_ - tok_ - from);
      if (p) return static_cast<size_t>(static_cast<const char*>(p) - (data_ + tok_));
      from = end_ - tok_;
    }
    if (!more()) return npos;
  }
}

size_t XmlPull::findPair(char a, char b, size_t from) {
  for (;;) {
    size_t k = find(a, from);
    if (k == npos || !ensure(k + 2)) return npos;
    if (at(k + 1) == b) return k;
    from = k + 1;
  }
}

size_t XmlPull::skipBlanks(size_t from) {
  size_t k = from;
  for (;;) {
    while (tok_ + k < end_ && kT.blank[u8(at(k))]) ++k;
    if (tok_ + k < end_) return k;
    if (!more()) return npos;
  }
}

std::string_view XmlPull::top() const {
  return marks_.empty() ? std::string_view{} : std::string_view(stack_).substr(marks_.back());
}

void XmlPull::pop() {
  stack_.resize(marks_.back());
  marks_.pop_back();
}

XmlPull::Tag XmlPull::nextTag() {
  if (!error_.empty()) return Tag::Error;
  if (pendingEnd_) {
    pendingEnd_ = false;
    pop();
    return Tag::End;
  }
  if (!started_) {
    started_ = true;
    if (ensure(3) && std::memcmp(data_ + tok_, "\xEF\xBB\xBF", 3) == 0) consume(3);  // a byte-order mark
  }
  for (;;) {
    size_t k = skipBlanks(0);
    if (k == npos) {
      consume(end_ - tok_);
      if (!marks_.empty()) fail("unexpected end of file inside <" + std::string(top()) + ">");
      else if (!rootSeen_) fail("no root element");
      else return Tag::Done;
      return Tag::Error;
    }
    consume(k);
    if (at(0) != '<') {
      fail(marks_.empty() ? "text outside the root element" : "text where an element belongs");
      return Tag::Error;
    }
    if (!ensure(2)) {
      fail("unexpected end of file in a tag");
      return Tag::Error;
    }
    char c = at(1);
    if (c == '/') return endTag() ? Tag::End : Tag::Error;
    if (c == '?' || c == '!') {
      if (!skipMarkup()) return Tag::Error;
      continue;
    }
    return startTag() ? Tag::Start : Tag::Error;
  }
}

// A comment, a processing instruction or the document type, at '<'.
bool XmlPull::skipMarkup() {
  if (at(1) == '?') {
    size_t k = findPair('?', '>', 2);
    if (k == npos) return fail("unfinished processing instruction");
    consume(k + 2);
    return true;
  }
  if (ensure(4) && at(2) == '-' && at(3) == '-') {
    for (size_t from = 4;;) {
      size_t k = findPair('-', '-', from);
      if (k == npos || !ensure(k + 3)) return fail("unfinished comment");
      if (at(k + 2) == '>') {
        consume(k + 3);
        return true;
      }
      from = k + 1;
    }
  }
  if (ensure(9) && std::memcmp(data_ + tok_ + 2, "DOCTYPE", 7) == 0) return docType();
  if (ensure(9) && std::memcmp(data_ + tok_ + 2, "[CDATA[", 7) == 0) return fail("character data where an element belongs");
  return fail("unknown markup");
}

bool XmlPull::docType() {
  if (rootSeen_ || docTypeSeen_) return fail("misplaced document type");
  docTypeSeen_ = true;
  char quote = 0;
  for (size_t k = 9;; ++k) {
    if (!ensure(k + 1)) return fail("unfinished document type");
    char c = at(k);
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      return fail("document type with an internal subset");
    } else if (c == '>') {
      consume(k + 1);
      return true;
    }
  }
}

bool XmlPull::startTag() {
  if (!kT.nameStart[u8(at(1))]) return fail("bad element name");
  size_t k = 2;
  for (;;) {
    if (!ensure(k + 1)) return fail("unexpected end of file in a tag");
    if (!kT.nameChar[u8(at(k))]) break;
    ++k;
  }
  name_.assign(data_ + tok_ + 1, k - 1);
  bool closed = false;
  for (;;) {
    size_t b = skipBlanks(k);
    if (b == npos) return fail("unexpected end of file in a tag");
    char c = at(b);
    if (c == '>') {
      k = b + 1;
      break;
    }
    if (c == '/') {
      if (!ensure(b + 2) || at(b + 1) != '>') return fail("bad tag <" + name_ + ">");
      k = b + 2;
      closed = true;
      break;
    }
    // An attribute: blank, name, '=', a quoted value without '<'.
    if (b == k || !kT.nameStart[u8(c)]) return fail("bad attribute in <" + name_ + ">");
    k = b + 1;
    while (ensure(k + 1) && kT.nameChar[u8(at(k))]) ++k;
    k = skipBlanks(k);
    if (k == npos || at(k) != '=') return fail("bad attribute in <" + name_ + ">");
    k = skipBlanks(k + 1);
    if (k == npos || (at(k) != '"' && at(k) != '\'')) return fail("bad attribute in <" + name_ + ">");
    size_t close = find(at(k), k + 1);
    if (close == npos) return fail("unexpected end of file in a tag");
    if (std::memchr(data_ + tok_ + k + 1, '<', close - k - 1)) return fail("'<' in an attribute of <" + name_ + ">");
    k = close + 1;
  }
  if (marks_.empty()) {
    if (rootSeen_) return fail("more than one root element");
    rootSeen_ = true;
  }
  marks_.push_back(static_cast<uint32_t>(stack_.size()));
  stack_ += name_;
  consume(k);
  pendingEnd_ = closed;
  return true;
}

bool XmlPull::endTag() {
  if (!ensure(3) || !kT.nameStart[u8(at(2))]) return fail("bad end tag");
  size_t k = 3;
  while (ensure(k + 1) && kT.nameChar[u8(at(k))]) ++k;
  size_t nameEnd = k;
  k = skipBlanks(k);
  if (k == npos || at(k) != '>') return fail("bad end tag");
  name_.assign(data_ + tok_ + 2, nameEnd - 2);
  if (marks_.empty() || name_ != top())
    return fail("</" + name_ + "> does not close <" + std::string(top()) + ">");
  pop();
  consume(k + 1);
  return true;
}

// The offset of the '<' that ends the text starting at from; *plain stays
// true while nothing in it needs decoding.
size_t XmlPull::scanText(size_t from, bool* plain) {
  size_t k = from;
  for (;;) {
    if (tok_ + k >= end_) {
      if (!more()) {
        fail("unexpected end of file inside <" + std::string(top()) + ">");
        return npos;
      }
      continue;
    }
    uint8_t cls = kT.text[u8(at(k))];
    if (cls == kPlain) {
      ++k;
      continue;
    }
    if (cls == kLt) return k;
    if (cls == kNul) {
      fail("NUL byte in text");
      return npos;
    }
    *plain = false;
    ++k;
  }
}

bool XmlPull::decode(size_t from, size_t to, std::string& out) {
  const char* p = data_ + tok_;
  for (size_t i = from; i < to;) {
    char c = p[i];
    if (c == '\r') {
      out += '\n';
      i += (i + 1 < to && p[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    if (c != '&') {
      out += c;
      ++i;
      continue;
    }
    const void* semi = std::memchr(p + i, ';', to - i);
    if (!semi) return fail("bad reference");
    std::string_view ref(p + i + 1, static_cast<size_t>(static_cast<const char*>(semi) - (p + i + 1)));
    i += ref.size() + 2;
    if (ref == "lt") out += '<';
    else if (ref == "gt") out += '>';
    else if (ref == "amp") out += '&';
    else if (ref == "quot") out += '"';
    else if (ref == "apos") out += '\'';
    else if (ref.size() >= 2 && ref[0] == '#') {
      bool hex = ref[1] == 'x';
      std::string_view digits = ref.substr(hex ? 2 : 1);
      if (digits.empty() || digits.size() > 8) return fail("bad character reference");
      uint32_t cp = 0;
      for (char d : digits) {
        int v = d >= '0' && d <= '9' ? d - '0'
                : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                              : -1;
        if (v < 0) return fail("bad character reference");
        cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
      }
      if (!xmlChar(cp)) return fail("bad character reference");
      appendUtf8(out, cp);
    } else {
      return fail("unknown entity &" + std::string(ref.substr(0, 32)) + ";");
    }
  }
  return true;
}

bool XmlPull::text(std::string_view* out) {
  if (!error_.empty()) return false;
  if (pendingEnd_) {
    pendingEnd_ = false;
    pop();
    *out = {};
    return true;
  }
  // The usual case: text, then this element's end tag.
  bool plain = true;
  size_t lt = scanText(0, &plain);
  if (lt == npos) return false;
  std::string_view name = top();
  if (ensure(lt + name.size() + 3) && at(lt + 1) == '/' &&
      std::memcmp(data_ + tok_ + lt + 2, name.data(), name.size()) == 0) {
    size_t k = skipBlanks(lt + 2 + name.size());
    if (k != npos && at(k) == '>') {
      if (plain) {
        *out = std::string_view(data_ + tok_, lt);
      } else {
        text_.clear();
        if (!decode(0, lt, text_)) return false;
        *out = text_;
      }
      name_.assign(name);
      pop();
      consume(k + 1);
      return true;
    }
  }
  // Text broken by comments, processing instructions or character data.
  text_.clear();
  for (;;) {
    if (!decode(0, lt, text_)) return false;
    consume(lt);
    if (!ensure(2)) return fail("unexpected end of file");
    char c = at(1);
    if (c == '/') {
      if (!endTag()) return false;
      *out = text_;
      return true;
    }
    if (c == '!' && ensure(9) && std::memcmp(data_ + tok_ + 2, "[CDATA[", 7) == 0) {
      size_t from = 9, k;
      for (;;) {
        k = findPair(']', ']', from);
        if (k == npos || !ensure(k + 3)) return fail("unfinished character data");
        if (at(k + 2) == '>') break;
        from = k + 1;
      }
      for (size_t i = 9; i < k; ++i) {
        if (at(i) == '\r') {
          text_ += '\n';
          if (i + 1 < k && at(i + 1) == '\n') ++i;
        } else if (at(i) == 0) {
          return fail("NUL byte in text");
        } else {
          text_ += at(i);
        }
      }
      consume(k + 3);
    } else if (c == '?' || c == '!') {
      if (!skipMarkup()) return false;
    } else {
      return fail("element inside <" + std::string(top()) + ">, which holds text");
    }
    lt = scanText(0, &plain);
    if (lt == npos) return false;
  }
}

}  // namespace tw::plist
