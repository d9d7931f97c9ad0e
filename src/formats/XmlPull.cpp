/*
 * Splits XML into tags and texts on request, either in place over a document in memory or through
 * a buffer refilled piece by piece. A caller steps between elements with nextTag, then takes the
 * inside of a text element with text or textPieces; peekLeaf is a shortcut that looks at a whole
 * text element at once. They share tok_, where the unread bytes begin, resume_, how far past tok_
 * an unfinished token was searched, and a stack of open element names that end tags must match. A
 * scanner that runs out of bytes returns Res::More; its caller calls more() and tries the same
 * token again from tok_. The first error stays and stops the later calls.
 */
#include "formats/XmlPull.h"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/Utf8.h"

namespace tw::plist {
namespace {

// kPlain must stay first: as zero it is what the zero-filled text table gives to the bytes
// makeTables does not name.
enum : uint8_t { kPlain, kLt, kAmp, kCr, kNul };

struct Tables {
  uint8_t text[256]{};
  bool blank[256]{};
  bool nameStart[256]{};
  bool nameChar[256]{};
};

// Runs at compile time. Bytes from 0x80 up count as name letters, so UTF-8 names pass byte by byte
// without being decoded or checked.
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


// Code points a character reference may name: surrogates, 0xFFFE, 0xFFFF and control characters
// other than tab, line feed and carriage return are out, so a reference to 0 is refused.
bool xmlChar(uint32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
         (cp >= 0x10000 && cp <= 0x10FFFF);
}

// The first byte in [q, e) that text cannot hold as it stands ('<', '&',
// '\r' or NUL), or e. Texts are short, but a long one goes 16 bytes a step.
const char* textStop(const char* q, const char* e) {
#if defined(__SSE2__)
  const __m128i lt = _mm_set1_epi8('<'), amp = _mm_set1_epi8('&'), cr = _mm_set1_epi8('\r'), nul = _mm_setzero_si128();
  // Only whole 16-byte steps are loaded, so nothing past e is read; the byte loop below takes the
  // tail.
  for (; e - q >= 16; q += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, amp)),
                               _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, nul)));
    // Bit i of the mask stands for byte i, so the lowest set bit is the first hit: a '<' at byte 5
    // and a '&' at byte 9 give q + 5.
    if (int mask = _mm_movemask_epi8(hit)) return q + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  while (q < e && kT.text[u8(*q)] == kPlain) ++q;
  return q;
}

// Where a name of lowercase letters at n ends, when a '>' follows it within
// 16 bytes; null otherwise (the caller then walks the name byte by byte).
// One step for the length, not a branch per letter.
const char* lowerName(const char* n, const char* e) {
#if defined(__SSE2__)
  // A 16-byte load here would run past e, so the end of the buffer is left to the byte walk.
  if (e - n < 16) return nullptr;
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(n));
  const auto gt = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('>'))));
  // The comparisons are signed: bytes from 0x80 up are negative and so fall below 'a', which keeps
  // them out of the lowercase range.
  const auto lower = static_cast<unsigned>(_mm_movemask_epi8(
      _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('z' + 1)))));
  if (gt == 0) return nullptr;
  const unsigned len = static_cast<unsigned>(__builtin_ctz(gt));
  // One bit for each byte before the '>'. For "key>" len is 3 and want is 0b111, so bits 0 to 2 of
  // lower must be set; what follows the '>' does not matter.
  const unsigned want = (1u << len) - 1;
  return len != 0 && (lower & want) == want ? n + len : nullptr;
#else
  (void)n, (void)e;
  return nullptr;
#endif
}

// a[0, len) == b[0, len), for the short names of end tags in one 8-byte step
// when both may be read that far (a + 8 <= e, b before a).
bool sameShort(const char* a, const char* b, size_t len, const char* e) {
  if (std::endian::native != std::endian::little || len > 8 || e - a < 8) return std::memcmp(a, b, len) == 0;
  uint64_t x, y;
  std::memcpy(&x, a, 8);
  std::memcpy(&y, b, 8);
  // Bytes past len are masked off, as they may differ: len 3 gives 0xFFFFFF. A length of 8 is set
  // apart because shifting a 64-bit value by 64 is undefined.
  const uint64_t mask = len == 8 ? ~uint64_t{0} : (uint64_t{1} << (len * 8)) - 1;  // little-endian: the first len bytes
  return ((x ^ y) & mask) == 0;
}

}  // namespace

// Tokens are views of the caller's bytes, which must outlive the reader.
XmlPull::XmlPull(std::string_view document) : data_(document.data()), end_(document.size()) {}

XmlPull::XmlPull(ByteSource& source, size_t pieceBytes, uint64_t size, uint64_t offset)
    : cap_(pieceBytes ? pieceBytes : 1), piece_(cap_), offset_(offset), source_(&source), eof_(false) {
  // A small input gets a small buffer, though not below 4096 bytes unless the piece is smaller.
  // The extra byte leaves room after the last one, so the read that finds the end does not first
  // double the buffer.
  if (size < cap_) cap_ = std::min(cap_, std::max<size_t>(static_cast<size_t>(size) + 1, 4096));
  own_.reset(new char[cap_]);
  data_ = own_.get();
}

// Starts in the middle of a document, inside the named elements, outermost first, so that their
// end tags find a match. With started_ set no byte-order mark is looked for, and with rootSeen_
// set a document type is refused. Call it before the first tag is pulled.
void XmlPull::resumeInside(std::initializer_list<std::string_view> open) {
  started_ = true;
  rootSeen_ = true;
  for (std::string_view name : open) push(name);
}

// Feeds a document in memory through the same refilled buffer as a source, copying at most
// pieceBytes at a time.
XmlPull::XmlPull(std::string_view document, size_t pieceBytes)
    : own_(new char[pieceBytes ? pieceBytes : 1]),
      cap_(pieceBytes ? pieceBytes : 1),
      piece_(cap_),
      src_(document.data()),
      srcLeft_(document.size()),
      eof_(false) {
  data_ = own_.get();
}

XmlPull::~XmlPull() = default;

// Returns false in every case, so that callers can return it directly. A read error replaces the
// complaint about the syntax, which a cut-off input would otherwise get. The position is that of
// the token's start, not of the exact byte: offset_ 65536 and tok_ 120 give byte 65656.
bool XmlPull::fail(const std::string& what) {
  if (error_.empty()) {
    if (ioError_) error_ = std::string("read error: ") + std::strerror(ioError_);
    else error_ = "XML error: " + what + " at byte " + std::to_string(offset_ + tok_);
  }
  return false;
}

bool XmlPull::eofError() {
  return fail(marks_.empty() ? std::string("unexpected end of file")
                             : "unexpected end of file inside <" + std::string(top()) + ">");
}

// Reads the next piece, keeping the unread bytes; false at the end of the input.
bool XmlPull::more() {
  if (eof_) return false;
  // Slides the unread bytes to the front, which makes pointers into the buffer stale: callers must
  // take p and e again from data_, tok_ and end_. Offsets counted from tok_, as resume_ is, stay
  // right. With tok_ 60000 and end_ 65536, 5536 bytes move and offset_ grows by 60000.
  if (tok_ > 0) {
    std::memmove(own_.get(), own_.get() + tok_, end_ - tok_);
    end_ -= tok_;
    offset_ += tok_;
    tok_ = 0;
  }
  // Doubling keeps the copying in proportion to the token's length, and leaves room for at least
  // one byte, so that a read of zero bytes can only mean the end.
  if (end_ == cap_) {  // one token fills the buffer: a long text
    std::unique_ptr<char[]> bigger(new char[cap_ * 2]);
    std::memcpy(bigger.get(), own_.get(), end_);
    own_ = std::move(bigger);
    cap_ *= 2;
    data_ = own_.get();
  }
  if (src_) {
    size_t n = std::min({cap_ - end_, piece_, srcLeft_});
    std::memcpy(own_.get() + end_, src_, n);
    src_ += n;
    srcLeft_ -= n;
    end_ += n;
    eof_ = n == 0;
    return n != 0;
  }
  // No bytes means the end, whether clean or by an error; ioError_ tells fail() which.
  const Taken got = source_->take(own_.get() + end_, std::min(cap_ - end_, piece_));
  if (got.bytes == 0) {
    ioError_ = got.error;
    eof_ = true;
    return false;
  }
  end_ += got.bytes;
  return true;
}

// Names lie end to end in stack_, with their starts in marks_. Inside plist and array, stack_
// holds "plistarray", marks_ holds 0 and 5, and the top is bytes 5 to 10.
std::string_view XmlPull::top() const {
  return marks_.empty() ? std::string_view("", 0) : std::string_view(stack_.data() + marks_.back(), stackLen_ - marks_.back());
}

// Copies the name, since the buffer it views moves at the next refill. The resize may move stack_,
// so a view from top() does not outlast a push.
void XmlPull::push(std::string_view name) {
  if (stackLen_ + name.size() > stack_.size()) stack_.resize(2 * (stackLen_ + name.size()) + 64);
  std::memcpy(stack_.data() + stackLen_, name.data(), name.size());
  marks_.push_back(static_cast<uint32_t>(stackLen_));
  stackLen_ += name.size();
}

XmlPull::Tag XmlPull::nextTag() {
  if (!error_.empty()) return Tag::Error;
  // A self-closing tag was reported as a start; its end comes now, without reading any input.
  if (pendingEnd_) {
    pendingEnd_ = false;
    pop();
    return Tag::End;
  }
  if (!started_) {
    started_ = true;
    // The mark may arrive split over several reads. An input shorter than three bytes just leaves
    // the loop.
    while (end_ - tok_ < 3 && more()) {
    }
    if (end_ - tok_ >= 3 && std::memcmp(data_ + tok_, "\xEF\xBB\xBF", 3) == 0) tok_ += 3;  // a byte-order mark
  }
  for (;;) {
    const char* p = data_ + tok_;
    const char* e = data_ + end_;
    while (p < e && kT.blank[u8(*p)]) ++p;
    // Blanks are given up at once, so that a refill does not carry them along.
    tok_ = static_cast<size_t>(p - data_);
    if (p == e) {
      if (more()) continue;
      // A part of a document may stop with partEnd_ elements still open, and that is its proper
      // end. At other depths an open element is an error.
      if (marks_.size() == partEnd_ && ioError_ == 0) return Tag::Done;
      if (!marks_.empty()) return eofError(), Tag::Error;
      if (!rootSeen_) return fail("no root element"), Tag::Error;
      return Tag::Done;
    }
    if (*p != '<') return fail(marks_.empty() ? "text outside the root element" : "text where an element belongs"), Tag::Error;
    // If '<' is the last byte held, r stays More, as the next byte decides the kind of markup.
    size_t len = 0;
    Res r = Res::More;
    Tag t = Tag::Start;
    if (p + 1 < e) {
      if (p[1] == '/') {
        r = endTag(p, e, &len);
        t = Tag::End;
      } else if (p[1] == '?' || p[1] == '!') {
        r = skipMarkup(p, e, &len);
        t = Tag::Done;  // nothing to report: go on
      } else {
        r = startTag(p, e, &len);
      }
    }
    if (r == Res::More) {
      // The token is tried again from its '<'. Tags are scanned anew, while comments, instructions
      // and the document type go on from resume_.
      if (more()) continue;
      return eofError(), Tag::Error;
    }
    if (r == Res::Bad) return Tag::Error;
    tok_ += len;
    resume_ = 0;
    if (t != Tag::Done) return t;
  }
}

// The offset of close in [p + from, e), resuming there when it is not found yet.
XmlPull::Res XmlPull::findEnd(const char* p, const char* e, const char* close, size_t from, size_t* at) {
  // Precondition: p + from is not past e. The offset in *at is set only with Res::Ok.
  size_t n = std::strlen(close);
  for (const char* q = p + from; q + n <= e;) {
    const void* hit = std::memchr(q, close[0], static_cast<size_t>(e - q));
    if (!hit) break;
    q = static_cast<const char*>(hit);
    if (q + n > e) break;
    if (std::memcmp(q, close, n) == 0) {
      *at = static_cast<size_t>(q - p);
      return Res::Ok;
    }
    ++q;
  }
  // The last n - 1 bytes are searched again, since the closing mark may be split by the refill.
  // For "-->" after 100 bytes, resume_ is 98: a "--" at the end is still found once its '>' comes.
  size_t scanned = static_cast<size_t>(e - p);
  resume_ = scanned >= n ? scanned - n + 1 : 0;
  // Not before from, or the dashes that open a comment could count towards its close.
  if (resume_ < from) resume_ = from;
  return Res::More;
}

// A comment, a processing instruction or the document type, at "<?" or "<!".
XmlPull::Res XmlPull::skipMarkup(const char* p, const char* e, size_t* len) {
  size_t at = 0;
  if (p[1] == '?') {
    Res r = findEnd(p, e, "?>", resume_ > 2 ? resume_ : 2, &at);
    *len = at + 2;
    return r;
  }
  // Four bytes tell a comment from other markup; below, nine are needed to tell a document type or
  // character data.
  if (e - p < 4) return Res::More;
  if (p[2] == '-' && p[3] == '-') {
    Res r = findEnd(p, e, "-->", resume_ > 4 ? resume_ : 4, &at);
    *len = at + 3;
    return r;
  }
  if (e - p < 9) return Res::More;
  if (std::memcmp(p + 2, "DOCTYPE", 7) == 0) return docType(p, e, len);
  // Reached from nextTag only: text and textPieces take character data themselves before they call
  // here.
  if (std::memcmp(p + 2, "[CDATA[", 7) == 0) return fail("character data where an element belongs"), Res::Bad;
  return fail("unknown markup"), Res::Bad;
}

XmlPull::Res XmlPull::docType(const char* p, const char* e, size_t* len) {
  if (rootSeen_ || docTypeSeen_) return fail("misplaced document type"), Res::Bad;
  const char* q = p + (resume_ > 9 ? resume_ : 9);
  // docQuote_ keeps an open quote across refills, so only a scan that starts afresh may clear it.
  if (resume_ <= 9) docQuote_ = 0;
  for (; q < e; ++q) {
    char c = *q;
    if (docQuote_) {
      if (c == docQuote_) docQuote_ = 0;
    } else if (c == '"' || c == '\'') {
      docQuote_ = c;
    } else if (c == '[') {
      // Entities could be declared there, and decode knows only the five built in.
      return fail("document type with an internal subset"), Res::Bad;
    } else if (c == '>') {
      docTypeSeen_ = true;
      *len = static_cast<size_t>(q + 1 - p);
      return Res::Ok;
    }
  }
  // Each byte was judged alone, so the scan resumes exactly at the end, with none looked at twice.
  resume_ = static_cast<size_t>(q - p);
  return Res::More;
}

// Needs p + 1 < e. Nothing but the error is changed until the whole tag has been seen, so after
// Res::More it can be scanned again from the start. Attributes are checked for their form and
// dropped.
XmlPull::Res XmlPull::startTag(const char* p, const char* e, size_t* len) {
  const char* q = p + 1;
  if (!kT.nameStart[u8(*q)]) return fail("bad element name"), Res::Bad;
  for (++q; q < e && kT.nameChar[u8(*q)];) ++q;
  const char* nameEnd = q;
  bool closed = false;
  for (;;) {
    // If q is still at b after the blanks, there were none, and a further attribute is refused:
    // a="1"b="2" fails.
    const char* b = q;
    while (q < e && kT.blank[u8(*q)]) ++q;
    if (q >= e) return Res::More;
    if (*q == '>') {
      ++q;
      break;
    }
    if (*q == '/') {
      if (q + 1 >= e) return Res::More;
      if (q[1] != '>') return fail("bad tag"), Res::Bad;
      q += 2;
      closed = true;
      break;
    }
    // An attribute: a blank before it, a name, '=', a quoted value without '<'.
    if (q == b || !kT.nameStart[u8(*q)]) return fail("bad attribute"), Res::Bad;
    for (++q; q < e && kT.nameChar[u8(*q)];) ++q;
    while (q < e && kT.blank[u8(*q)]) ++q;
    if (q >= e) return Res::More;
    if (*q != '=') return fail("bad attribute"), Res::Bad;
    for (++q; q < e && kT.blank[u8(*q)];) ++q;
    if (q >= e) return Res::More;
    char quote = *q;
    if (quote != '"' && quote != '\'') return fail("bad attribute"), Res::Bad;
    ++q;
    // Jumping to the closing quote lets a '>' inside the value pass without ending the tag.
    auto* close = static_cast<const char*>(std::memchr(q, quote, static_cast<size_t>(e - q)));
    if (!close) return Res::More;
    if (std::memchr(q, '<', static_cast<size_t>(close - q))) return fail("'<' in an attribute"), Res::Bad;
    q = close + 1;
  }
  if (marks_.empty()) {
    if (rootSeen_) return fail("more than one root element"), Res::Bad;
    rootSeen_ = true;
  }
  name_ = std::string_view(p + 1, static_cast<size_t>(nameEnd - p - 1));
  push(name_);
  // A self-closing element is pushed like the others, and its pop is left to whichever of nextTag,
  // text or textPieces comes next.
  pendingEnd_ = closed;
  *len = static_cast<size_t>(q - p);
  return Res::Ok;
}

XmlPull::Res XmlPull::endTag(const char* p, const char* e, size_t* len) {
  const char* q = p + 2;
  if (q >= e) return Res::More;
  if (!kT.nameStart[u8(*q)]) return fail("bad end tag"), Res::Bad;
  for (++q; q < e && kT.nameChar[u8(*q)];) ++q;
  const char* nameEnd = q;
  while (q < e && kT.blank[u8(*q)]) ++q;
  if (q >= e) return Res::More;
  if (*q != '>') return fail("bad end tag"), Res::Bad;
  name_ = std::string_view(p + 2, static_cast<size_t>(nameEnd - p - 2));
  // Only the innermost open element can be closed, so elements cannot overlap.
  if (marks_.empty() || name_ != top())
    return fail("</" + std::string(name_) + "> does not close <" + std::string(top()) + ">"), Res::Bad;
  pop();
  *len = static_cast<size_t>(q + 1 - p);
  return Res::Ok;
}

// Appends the run to out with its references resolved and each line end, "\r\n" or a lone '\r', as
// one '\n'. The run must not cut a reference or a "\r\n" in two. On failure out may hold part of
// the text.
bool XmlPull::decode(const char* p, size_t n, std::string& out) {
  for (size_t i = 0; i < n;) {
    char c = p[i];
    if (c == '\r') {
      out += '\n';
      i += (i + 1 < n && p[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    if (c != '&') {
      size_t j = i + 1;
      while (j < n && p[j] != '&' && p[j] != '\r') ++j;
      out.append(p + i, j - i);
      i = j;
      continue;
    }
    const void* semi = std::memchr(p + i, ';', n - i);
    if (!semi) return fail("bad reference");
    std::string_view ref(p + i + 1, static_cast<size_t>(static_cast<const char*>(semi) - (p + i + 1)));
    // Counts the '&' and the ';' too: for "&lt;" ref is 2 long and i moves by 4.
    i += ref.size() + 2;
    if (ref == "lt") out += '<';
    else if (ref == "gt") out += '>';
    else if (ref == "amp") out += '&';
    else if (ref == "quot") out += '"';
    else if (ref == "apos") out += '\'';
    else if (ref.size() >= 2 && ref[0] == '#') {
      bool hex = ref[1] == 'x';
      std::string_view digits = ref.substr(hex ? 2 : 1);
      // Eight digits cannot overflow cp: eight hexadecimal ones fill 32 bits exactly, and 99999999
      // fits. Longer ones are refused even if the rest are leading zeros.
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

// Looks at a start tag without attributes, its text and its end tag, all already in the buffer.
// False is not an error, only that nextTag must do the work. On success the text needs no
// decoding, as textStop would have stopped at a '&' or '\r'. tok_ is not moved; leafEnd_ notes
// where the element ends.
bool XmlPull::peekLeaf(std::string_view* name, std::string_view* text) {
  // Inside the root only, where a start tag needs no more checks than its name.
  if (!error_.empty() || pendingEnd_ || marks_.empty() || resume_ != 0) return false;
  const char* p = data_ + tok_;
  const char* e = data_ + end_;
  while (p < e && kT.blank[u8(*p)]) ++p;
  if (e - p < 4 || p[0] != '<' || !kT.nameStart[u8(p[1])]) return false;
  const char* n = p + 1;
  const char* q = lowerName(n, e);
  if (!q) {  // not the lowercase name of 1-15 letters that every plist element has
    q = n + 1;
    while (q < e && kT.nameChar[u8(*q)]) ++q;
  }
  if (q >= e || *q != '>') return false;
  const auto len = static_cast<size_t>(q - n);
  const char* t = q + 1;
  const char* lt = textStop(t, e);
  // The end tag takes len + 3 bytes: for "key" that is 6, with the '>' at lt[5]. The size is
  // tested first, so that the indexes after it stay in the buffer.
  if (static_cast<size_t>(e - lt) < len + 3 || lt[0] != '<' || lt[1] != '/' || lt[len + 2] != '>') return false;
  if (!sameShort(lt + 2, n, len, e)) return false;
  leafName_ = n;
  leafNameLen_ = len;
  *name = std::string_view(n, len);
  *text = std::string_view(t, static_cast<size_t>(lt - t));
  leafEnd_ = static_cast<size_t>(lt + len + 3 - data_);
  return true;
}

// To be called right after a start tag; consumes the element's end tag as well. The result views
// the buffer if the text stands there whole and plain, otherwise text_, so it must be used or
// copied before the next read.
bool XmlPull::text(std::string_view* out) {
  if (!error_.empty()) return false;
  if (pendingEnd_) {
    pendingEnd_ = false;
    pop();
    *out = std::string_view("", 0);  // empty, but with a place
    return true;
  }
  const std::string_view name = top();  // stays put until the pop below
  bool broken = false;  // comments or character data split the text: it gathers in text_
  text_.clear();
  for (;;) {
    // A run of text, up to the next '<'.
    const char* p = data_ + tok_;
    const char* e = data_ + end_;
    const char* q = p + resume_;
    // '&' and '\r' are only noted in plain_ and passed over: decoding waits until the whole run is
    // held, so that a refill cannot split a reference.
    for (; (q = textStop(q, e)) < e && *q != '<'; ++q) {
      if (*q == 0) {
        tok_ += static_cast<size_t>(q - p);
        return fail("NUL byte in text");
      }
      plain_ = false;
    }
    const size_t lt = static_cast<size_t>(q - p);
    resume_ = lt;
    if (q == e) {
      if (!more()) return eofError();
      continue;
    }
    // The usual case: this element's end tag.
    const char* r = q + 2 + name.size();
    // r < e also keeps q[1] and the name's bytes inside the buffer. An end tag not yet complete
    // takes the slower way below, with the same text as the result. So does a longer name: "keys"
    // for "key" has an 's' where the '>' should be, and endTag then refuses it.
    if (r < e && q[1] == '/' && std::memcmp(q + 2, name.data(), name.size()) == 0) {
      while (r < e && kT.blank[u8(*r)]) ++r;
      if (r < e && *r == '>') {
        if (!broken && plain_) {
          *out = std::string_view(p, lt);
        } else {
          if (!decode(p, lt, text_)) return false;
          *out = text_;
        }
        pop();
        tok_ += static_cast<size_t>(r + 1 - p);
        resume_ = 0;
        plain_ = true;
        return true;
      }
    }
    // Anything else: the text so far is kept, and the markup read.
    if (!decode(p, lt, text_)) return false;
    // From here on the result is text_, even if the later runs are plain, because the pieces no
    // longer lie together.
    broken = true;
    tok_ += lt;
    resume_ = 0;
    plain_ = true;
    for (;;) {
      p = data_ + tok_;
      e = data_ + end_;
      size_t len = 0;
      Res res = Res::More;
      if (e - p < 2) {
      } else if (p[1] == '/') {
        res = endTag(p, e, &len);
        if (res == Res::Ok) {
          tok_ += len;
          resume_ = 0;
          *out = text_;
          return true;
        }
      } else if (p[1] == '!' && e - p < 9) {
      } else if (p[1] == '!' && std::memcmp(p, "<![CDATA[", 9) == 0) {
        size_t at = 0;
        res = findEnd(p, e, "]]>", resume_ > 9 ? resume_ : 9, &at);
        if (res == Res::Ok) {
          // Character data is taken literally, with '&' and '<' as they are; only line ends
          // change. The '\r' of a "\r\n" is dropped, and its '\n' follows in the next round.
          for (size_t i = 9; i < at; ++i) {
            if (p[i] == 0) return fail("NUL byte in text");
            if (p[i] != '\r') text_ += p[i];
            else if (i + 1 >= at || p[i + 1] != '\n') text_ += '\n';
          }
          len = at + 3;
        }
      } else if (p[1] == '?' || p[1] == '!') {
        res = skipMarkup(p, e, &len);
      } else {
        return fail("element inside <" + std::string(name) + ">, which holds text");
      }
      if (res == Res::Bad) return false;
      if (res == Res::Ok) {
        tok_ += len;
        resume_ = 0;
        break;
      }
      // tok_ still points at the markup, so the inner loop reads it again with more bytes.
      if (!more()) return eofError();
    }
  }
}

// Hands the text to piece as it arrives, so that a long run does not grow the buffer as text()
// would. Each view holds only during the call. A false from piece ends the reading with false but
// sets no error, and the element is then left partly read.
bool XmlPull::textPieces(Piece piece, void* context) {
  if (!error_.empty()) return false;
  if (pendingEnd_) {
    pendingEnd_ = false;
    pop();
    return true;
  }
  resume_ = 0;
  std::string decoded;
  for (;;) {
    const char* p = data_ + tok_;
    const char* e = data_ + end_;
    const char* q = textStop(p, e);
    // The plain run before q goes now: the buffer never holds more than a piece of it.
    if (q != p && !piece(context, std::string_view(p, static_cast<size_t>(q - p)))) return false;
    // With tok_ at the markup itself, a refill keeps only that, and resume_ counts from its first
    // byte.
    tok_ += static_cast<size_t>(q - p);
    if (q == e) {
      if (!more()) return eofError();
      continue;
    }
    if (*q == 0) return fail("NUL byte in text");
    size_t len = 0;
    Res res = Res::More;
    if (*q == '\r') {
      // A '\r' at the end of the buffer waits for the next byte, or a split "\r\n" would give two
      // line breaks.
      if (e - q >= 2) {
        len = q[1] == '\n' ? 2 : 1;
        res = piece(context, "\n") ? Res::Ok : Res::Bad;
      }
    } else if (*q == '&') {
      constexpr size_t kLongest = 16;  // "&#x0010FFFF;" and the entities fit
      const void* semi = std::memchr(q, ';', std::min<size_t>(static_cast<size_t>(e - q), kLongest));
      if (semi) {
        len = static_cast<size_t>(static_cast<const char*>(semi) - q) + 1;
        decoded.clear();
        if (!decode(q, len, decoded)) return false;
        res = piece(context, decoded) ? Res::Ok : Res::Bad;
      } else if (e - q >= static_cast<ptrdiff_t>(kLongest)) {
        // Without this limit a stray '&' would pull in the rest of the text in search of a ';'.
        return fail("bad reference");
      }
    } else if (e - q < 2) {
    } else if (q[1] == '/') {
      res = endTag(q, e, &len);  // this element's, or it fails
      if (res == Res::Ok) {
        tok_ += len;
        resume_ = 0;
        return true;
      }
    } else if (q[1] == '!' && e - q < 9) {
    } else if (q[1] == '!' && std::memcmp(q, "<![CDATA[", 9) == 0) {
      size_t at = 0;
      // Unlike plain text, a section of character data is held whole until its end is found, so a
      // long one does grow the buffer.
      res = findEnd(q, e, "]]>", resume_ > 9 ? resume_ : 9, &at);
      if (res == Res::Ok) {
        decoded.clear();
        for (size_t i = 9; i < at; ++i) {
          if (q[i] == 0) return fail("NUL byte in text");
          if (q[i] != '\r') decoded += q[i];
          else if (i + 1 >= at || q[i + 1] != '\n') decoded += '\n';
        }
        if (!piece(context, decoded)) return false;
        len = at + 3;
      }
    } else if (q[1] == '?' || q[1] == '!') {
      res = skipMarkup(q, e, &len);
    } else {
      return fail("element inside <" + std::string(top()) + ">, which holds text");
    }
    // Either an error was set, or piece asked to stop.
    if (res == Res::Bad) return false;
    if (res == Res::Ok) {
      tok_ += len;
      resume_ = 0;
      continue;
    }
    if (!more()) return eofError();
  }
}

}  // namespace tw::plist
