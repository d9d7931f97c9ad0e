#pragma once
// XML property lists (version 1.0): a reader and a streaming writer of our
// own. Shared by the log files, the vendor table and the preferences file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Value.h"
#include "formats/Bytes.h"

namespace tw::plist {

// Preferences and vendor tables larger than this are not ours; refused before
// reading (platform/files/PlistFile.h). Logs have no such limit.
constexpr size_t kMaxFileBytes = size_t{512} << 20;

// Parses a whole document; the root object, or nothing with a reason in error.
std::optional<Value> parse(std::string_view xml, std::string* error = nullptr);
// The same of bytes read in pieces; size, when known, sizes the buffer.
std::optional<Value> parse(ByteSource& in, uint64_t size, std::string* error = nullptr);

// For a document whose root is an array, read in one pass without a tree:
// a dict element comes as beginDict(), entry() or stringEntry() per key in
// file order, endDict(); any other element as other(). False with a reason
// when the bytes cannot be read, are not a property list, its root is not
// an array or an element is malformed (elements before it were delivered).
struct ArrayOfDictsReader {
  virtual ~ArrayOfDictsReader() = default;
  virtual void beginDict() = 0;
  virtual void entry(std::string_view key, Value&& value) = 0;
  // A string value as its text (valid during the call), so that the reader
  // may share one value among equal texts.
  virtual void stringEntry(std::string_view key, std::string_view text) { entry(key, Value::string(text)); }
  virtual void endDict() = 0;
  virtual void other(Value&& element) = 0;
};
bool readArray(ByteSource& in, uint64_t size, ArrayOfDictsReader& reader, std::string* error = nullptr);

// A large array document read in parts side by side. The parts start at 0
// and at these offsets: "<dict>" or "<dict/>" found near equal steps of
// the document (fewer parts where none is near), at most parts - 1 of them.
std::vector<uint64_t> arrayPartStarts(ByteSpans& in, uint64_t size, size_t parts);
// One part, bytes [begin, end) of the document, which part gives: the first
// reads the document's start, the others begin at an element of the root
// array; all but the last end between two of its elements, the last reads
// the document's end. False on anything else. A part may fail where the
// whole document is fine (a split in a comment or a nested dict), so the
// caller then reads it in one pass, which also gives the reason of a real
// failure.
bool readArrayPart(ByteSource& part, uint64_t begin, uint64_t end, bool last, ArrayOfDictsReader& reader);

// The value of a leaf element (string, integer, real, true, false, date,
// data) from its text; nothing with a reason when the text does not fit.
bool isScalar(std::string_view name);
std::optional<Value> scalarValue(std::string_view name, std::string_view text, std::string* error = nullptr);

// The base64 text of a <data> element, fed in pieces as it is read, decoded
// straight into the block the value keeps (blanks between are skipped).
class DataDecoder {
 public:
  // False when the text is not base64 or the value would be too large.
  bool feed(std::string_view text);
  Value take() { return out_.take(); }
  const char* error() const { return error_; }

 private:
  DataBuilder out_;
  uint32_t acc_ = 0;
  int bits_ = 0;
  const char* error_ = "bad data";
};

// The base64 text of bytes: the size of it, and the text of a piece whose
// size is a multiple of 3 (or the last piece) into out, which has room.
size_t base64Size(size_t bytes);
char* base64Put(char* out, std::string_view bytes);

// Text pieces of the writer, appended to out.
extern const char kHeader[];  // declaration, document type and <plist version="1.0">
extern const char kFooter[];  // </plist>
// The element for one value at an indent of depth tabs (one line per element).
void appendValue(std::string& out, const Value& v, int depth);
// Escapes &, < and >; a carriage return as &#13;; control characters XML 1.0
// cannot carry, U+FFFE/U+FFFF and invalid UTF-8 as U+FFFD.
void appendEscaped(std::string& out, std::string_view text);

// A whole document for one root value.
std::string serialize(const Value& root);

}  // namespace tw::plist
