/*
 * Holds settings in memory as an ordered list of key and value pairs and mirrors them to one
 * property list. The constructor loads the file once; after that, reads are answered from memory
 * alone. Setters go through put(), which reports whether anything changed, and a change reaches
 * save() through saveChanged(), at once or when the last open Batch ends. Each save writes the
 * whole list, so a later one also carries values that an earlier failed write left out.
 */
#include "platform/prefstore/PreferencesStore.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

#include "core/AtomicFile.h"
#include "core/Log.h"
#include "core/PrivateFiles.h"
#include "platform/UserFolders.h"
#include "platform/files/MoveAside.h"
#include "platform/files/PlistFile.h"

namespace tw {

namespace fs = std::filesystem;

namespace {

int32_t saturate(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// A text read as the integer it begins with (leading blanks, an optional sign).
int32_t leadingInteger(std::string_view s) {
  // For example, " -12abc" skips the blank, takes the sign, stops at 'a' and gives -12; "abc", "-"
  // and an empty text give 0.
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  int64_t n = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    n = n * 10 + (s[i++] - '0');
    // Stopping here also keeps n far below the int64_t limit, since one more digit at most
    // multiplies 2^40 by ten.
    if (n > int64_t{1} << 40) break;  // far past 32 bits: saturates below
  }
  return saturate(neg ? -n : n);
}

}  // namespace

PreferencesStore::PreferencesStore(std::string path) : path_(std::move(path)) { load(); }

std::string PreferencesStore::defaultPath() { return userConfigFolder() + "/preferences.plist"; }

void PreferencesStore::load() {
  removeStaleTemporaries(path_);
  makeOwnerOnly(path_);  // made 0644 by versions before
  std::error_code ec;
  // The link itself is examined, not its target, so a dangling link counts as present and goes on
  // to the read.
  fs::file_status st = fs::symlink_status(path_, ec);
  if (ec || st.type() == fs::file_type::not_found) return;  // first start

  std::string error;
  std::optional<Value> root = plist::readFile(path_, &error);
  if (root && root->isDict()) {
    // Keep one entry per key, the last one read, in the order first seen.
    for (const auto& [key, value] : root->asDict()) {
      if (Value* v = slot(key)) {
        *v = value;
      } else {
        values_.emplace_back(key, value);
      }
    }
    return;
  }
  // The read itself succeeded here, so the log line needs a reason of its own.
  if (root) error = "root is not a dictionary";

  // Never write over a file we could not read: move it aside first.
  std::string why;
  if (auto aside = moveAside(path_, &why)) {
    logf("Preferences file %s unreadable (%s), moved aside to %s; starting with defaults", path_.c_str(),
         error.c_str(), aside->c_str());
  } else {
    // From here on save() returns early, while setters still change the values in memory.
    writable_ = false;
    logf("Preferences file %s unreadable (%s) and could not be moved aside (%s); settings of this run "
         "are not saved",
         path_.c_str(), error.c_str(), why.c_str());
  }
}

// The pointer refers into values_ and holds only until an entry is added or erased.
Value* PreferencesStore::slot(const std::string& key) {
  for (auto& [k, v] : values_)
    if (k == key) return &v;
  return nullptr;
}

const Value* PreferencesStore::slot(const std::string& key) const {
  for (const auto& [k, v] : values_)
    if (k == key) return &v;
  return nullptr;
}

std::optional<std::string> PreferencesStore::stringForKey(const std::string& key) const {
  const Value* v = slot(key);
  if (!v || !v->isString()) return std::nullopt;
  return std::string(v->asString());
}

std::optional<Value> PreferencesStore::objectForKey(const std::string& key) const {
  const Value* v = slot(key);
  if (!v) return std::nullopt;
  return *v;
}

int32_t PreferencesStore::integerForKey(const std::string& key) const {
  const Value* v = slot(key);
  if (!v) return 0;
  switch (v->type()) {
    case Value::Type::Integer:
    case Value::Type::Real:
      return saturate(v->asInteger());
    case Value::Type::Boolean:
      return v->asBoolean() ? 1 : 0;
    case Value::Type::String:
      return leadingInteger(v->asString());
    default:
      return 0;
  }
}

bool PreferencesStore::put(const std::string& key, Value value) {
  if (Value* v = slot(key)) {
    // Reporting no change here is what spares the caller a write.
    if (*v == value) return false;
    *v = std::move(value);
  } else {
    values_.emplace_back(key, std::move(value));
  }
  return true;
}

void PreferencesStore::setObject(const std::string& key, Value value) {
  if (put(key, std::move(value))) saveChanged();
}

void PreferencesStore::setObjects(Dict values) {
  bool changed = false;
  // put() runs for every entry even once changed is true; a key given twice ends with its later
  // value.
  for (auto& [key, value] : values) changed |= put(key, std::move(value));
  if (changed) saveChanged();
}

void PreferencesStore::removeObjectForKey(const std::string& key) {
  for (auto it = values_.begin(); it != values_.end(); ++it) {
    if (it->first == key) {
      // Erasing invalidates the iterator, so the loop must not go on; keys are unique, so one
      // match is enough.
      values_.erase(it);
      saveChanged();
      return;
    }
  }
}

void PreferencesStore::saveChanged() {
  if (batches_ > 0) {
    dirty_ = true;
    return;
  }
  save();
}

void PreferencesStore::save() {
  // Cleared before the write is tried, so a failure is not repeated until another change asks for
  // a save.
  dirty_ = false;
  if (!writable_) return;
  std::string error;
  makePrivateFolder(fs::path(path_).parent_path().string());
  if (!writeFileAtomic(path_, plist::serialize(Value::dict(values_)), &error)) {
    logf("Writing preferences %s failed: %s", path_.c_str(), error.c_str());
  }
}

}  // namespace tw
