#pragma once
// XML property lists (version 1.0): a reader and a streaming writer of our
// own. Shared by the log files, the vendor table and the preferences file.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "core/Value.h"

namespace tw::plist {

// Preferences and vendor tables larger than this are not ours; refused before
// reading. Logs have no such limit (see XmlLog.h).
constexpr size_t kMaxFileBytes = size_t{512} << 20;

// Parses a whole document; the root object, or nothing with a reason in error.
std::optional<Value> parse(std::string_view xml, std::string* error = nullptr);
std::optional<Value> readFile(const std::string& path, std::string* error = nullptr,
                              size_t maxBytes = kMaxFileBytes);

// For a document whose root is an array, read in one pass without a tree:
// a dict element comes as beginDict(), entry() or stringEntry() per key in
// file order, endDict(); any other element as other(). False with a reason
// when the file cannot be read, is not a property list, its root is not an
// array or an element is malformed (elements before it were delivered).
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
bool readArrayFile(const std::string& path, ArrayOfDictsReader& reader, std::string* error = nullptr);
bool readArray(std::string_view xml, ArrayOfDictsReader& reader, std::string* error = nullptr);

// The value of a leaf element (string, integer, real, true, false, date,
// data) from its text; nothing with a reason when the text does not fit.
bool isScalar(std::string_view name);
std::optional<Value> scalarValue(std::string_view name, std::string_view text, std::string* error = nullptr);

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
