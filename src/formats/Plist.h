#pragma once
// XML property lists (version 1.0): the reader (pugixml) and a streaming
// writer of our own. Shared by the log files, the vendor table and the
// preferences file.
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/Value.h"

namespace tw::plist {

// Files larger than this are not property lists we wrote; refuse before reading.
constexpr size_t kMaxFileBytes = size_t{512} << 20;

// Parses a whole document; the root object, or nothing with a reason in error.
std::optional<Value> parse(std::string_view xml, std::string* error = nullptr);
std::optional<Value> readFile(const std::string& path, std::string* error = nullptr,
                              size_t maxBytes = kMaxFileBytes);
// For a file whose root is an array: hands each element to each(), in file
// order, one at a time, so a large file is never held twice as values. False
// with a reason when the file cannot be read, is not a property list, its root
// is not an array or an element is malformed (elements before it were delivered).
bool readArrayFile(const std::string& path, const std::function<void(Value&&)>& each,
                   std::string* error = nullptr, size_t maxBytes = kMaxFileBytes);
// The same walk for arrays of dicts, without building each dict as a value:
// a dict element comes as beginDict(), entry() per key in file order, endDict();
// any other element as other().
struct ArrayOfDictsReader {
  virtual ~ArrayOfDictsReader() = default;
  virtual void beginDict() = 0;
  virtual void entry(std::string_view key, Value&& value) = 0;
  virtual void endDict() = 0;
  virtual void other(Value&& element) = 0;
};
bool readArrayFile(const std::string& path, ArrayOfDictsReader& reader, std::string* error = nullptr,
                   size_t maxBytes = kMaxFileBytes);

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
