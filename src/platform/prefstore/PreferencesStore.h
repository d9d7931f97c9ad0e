#pragma once
// The per-user preferences: typed values under string keys, kept in one XML
// property list that is rewritten (atomically) whenever a value changes, so
// nothing waits for a flush at quit.
#include <cstdint>
#include <optional>
#include <string>

#include "core/Services.h"
#include "core/Value.h"

namespace tw {

class PreferencesStore : public SettingsStore {
 public:
  // Reads the file when it exists. A file that is not a readable property
  // list with a dictionary at its root is logged and moved aside as
  // "<path>.bad" (or "<path>.bad.N" when that name is taken); the store then
  // starts empty. If it cannot be moved aside, the store keeps its values in
  // memory only and never writes over the file.
  explicit PreferencesStore(std::string path);

  // $XDG_CONFIG_HOME/tarnwick/preferences.plist, ~/.config when that is unset,
  // empty or not an absolute path.
  static std::string defaultPath();

  const std::string& path() const { return path_; }

  // The value if it is a string; nothing when absent or of another type.
  std::optional<std::string> stringForKey(const std::string& key) const;
  // The value whatever its type; nothing when absent.
  std::optional<Value> objectForKey(const std::string& key) const override;
  // The value as a 32-bit signed integer: numbers truncate and saturate, a
  // text gives the integer it begins with, a truth value 0 or 1, anything
  // else (and an absent key) 0.
  int32_t integerForKey(const std::string& key) const;

  // Stores or replaces the value and writes the file. A failed write is
  // logged; the value is kept for this run. A value equal to the stored one
  // writes nothing.
  void setObject(const std::string& key, Value value) override;
  // Stores or replaces each value in turn, then writes the file once: the
  // file never holds half of them, and a dozen keys cost one write.
  void setObjects(Dict values);
  void removeObjectForKey(const std::string& key);

  // While one lives, changes are kept and written once when the last one
  // ends (if anything changed): start-up's defaults cost one write, or none.
  class Batch {
   public:
    explicit Batch(PreferencesStore& s) : s_(s) { ++s_.batches_; }
    ~Batch() {
      if (--s_.batches_ == 0 && s_.dirty_) s_.save();
    }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    PreferencesStore& s_;
  };

 private:
  void load();
  void save();
  void saveChanged();  // writes now, or at the end of the batch
  bool put(const std::string& key, Value value);  // true when it changed
  Value* slot(const std::string& key);
  const Value* slot(const std::string& key) const;

  std::string path_;
  Dict values_;
  bool writable_ = true;
  int batches_ = 0;
  bool dirty_ = false;
};

}  // namespace tw
