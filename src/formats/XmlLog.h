#pragma once
// The log as an XML property list: a root array with one dict per entry, in
// log order. Here its text is made, a block of records at a time, and its
// records are built from the dicts a reader hands over. The files (read in
// parts side by side, blocks formatted on threads, saved atomically) are
// platform/files/LogFile.h's.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/Geo.h"
#include "core/NetworkRecord.h"
#include "formats/Bytes.h"
#include "formats/Plist.h"

namespace tw::xmllog {

// The document's text before the first record and after the last.
std::string head(size_t records);
std::string tail(size_t records);

// Records formatted one after another into a block of text. Data values of
// 64 KiB or more are left out of the text and their base64 goes straight to
// the sink at their place when the block is written, so that a large one is
// never held as text. Caches of its own: one block per thread.
class Block {
 public:
  explicit Block(size_t capacity = 0);
  ~Block();
  Block(Block&&) noexcept;
  Block& operator=(Block&&) noexcept;

  void add(const NetworkRecord& r);
  void clear();
  // Bytes of text held, the data values left out not counted.
  size_t size() const;
  // A data value was left out: write the block before it grows further.
  bool holdsLargeData() const;
  // The text, with the left-out values' base64 at their places.
  bool writeTo(ByteSink& sink) const;

  struct Impl;  // the text and the caches, formats' own

 private:
  std::unique_ptr<Impl> impl_;
};

// Entries a read refused: more keys than a record holds, or key names
// the process has no room for.
struct LeftOut {
  size_t wide = 0, unnamed = 0;
  void add(const LeftOut& o) {
    wide += o.wide;
    unnamed += o.unnamed;
  }
};
// What a read tells of the entries it refused, beside the records.
void tellLeftOut(const std::string& path, const LeftOut& left);

// Texts that many records repeat are kept once per read and shared.
inline bool pooled(KeyId k) {
  return k == key::vendor || k == key::latitude || k == key::longitude || k == key::network || k == key::wep ||
         k == key::comments;
}

class TextPool {
 public:
  // last: the value this key had in the record before (records of one scan
  // cycle share their position texts), tried before the table.
  Value get(std::string_view text, Value& last) {
    if (text.size() <= Value::kInlineText) return Value::string(text);
    if (last.isString() && last.asString() == text) return last;
    auto it = values_.find(text);
    if (it == values_.end()) {
      Value v = Value::string(text);
      it = values_.emplace(v.asString(), v).first;  // the key views the value's own bytes
    }
    last = it->second;
    return last;
  }

 private:
  std::unordered_map<std::string_view, Value> values_;
};

// Builds each dict of the document as a record, handed to Sink::add.
template <class Sink>
struct RecordReader : plist::ArrayOfDictsReader {
  explicit RecordReader(Sink& s) : sink(s) {}
  Sink& sink;
  NetworkRecord current;
  TextPool pool;
  Value last[key::comments + 1];
  size_t skipped = 0;
  LeftOut left;
  size_t keys = 0;
  bool refused = false;

  // The id of the entry's next key; kNoKey, the entry refused, past
  // kMaxRecordKeys keys or once the process has no room for another name.
  KeyId admit(std::string_view k) {
    if (refused) return kNoKey;
    KeyId id = ++keys > kMaxRecordKeys ? kNoKey : keyId(k);
    if (id == kNoKey) {
      refused = true;
      ++(keys > kMaxRecordKeys ? left.wide : left.unnamed);
      current = NetworkRecord();
    }
    return id;
  }

  void beginDict() override {
    keys = 0;
    refused = false;
    current = NetworkRecord();
    // The thirteen keys and the `firstseen` an import adds to an entry
    // without one: a fourteenth slot here, rather than every record's
    // values moved to a block twice the size after the read.
    current.reserve(14);
  }
  void entry(std::string_view k, Value&& v) override {
    if (KeyId id = admit(k); id != kNoKey) current.set(id, std::move(v));
  }
  void stringEntry(std::string_view k, std::string_view text) override {
    KeyId id = admit(k);
    if (id == kNoKey) return;
    // A position's text as its number, made here: no text is pooled or made for it.
    if (key::isPosition(id))
      if (auto c = coordinateOf(text, key::isLatitude(id))) return current.set(id, std::move(*c));
    current.set(id, pooled(id) ? pool.get(text, last[id]) : Value::string(text));
  }
  void endDict() override {
    if (!refused) sink.add(std::move(current));
  }
  void other(Value&&) override { ++skipped; }
};

}  // namespace tw::xmllog
