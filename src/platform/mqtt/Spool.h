#pragma once
// Messages waiting for the broker, oldest first, in memory and in a file so
// that a run that ends while the broker is away sends them next time. The
// file is a row of records: 4 bytes of length (little-endian), the bytes.
// Bounded: past the limit the oldest go first, and are counted.
// Used by one thread.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace tw {

class Spool {
 public:
  // Reads what an earlier run left in PATH (an empty path keeps no file).
  Spool(std::string path, size_t limitBytes);

  // Appends; drops the oldest while over the limit. How many were dropped.
  size_t push(std::string message);
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  size_t bytes() const { return bytes_; }
  const std::string& at(size_t i) const { return items_[i]; }
  // The oldest is sent: gone from memory, and from the file (which is
  // rewritten now and then, not at every message).
  void popFront();
  // Brings the file in line with memory.
  void sync();
  const std::string& path() const { return path_; }
  // The file could not be written: the reason, and the spool lives in memory only.
  const std::string& fileError() const { return fileError_; }

 private:
  void appendToFile(const std::string& m);
  void rewrite();

  std::string path_;
  size_t limit_;
  std::deque<std::string> items_;
  size_t bytes_ = 0;
  size_t poppedSinceRewrite_ = 0;  // bytes of the file already sent
  std::string fileError_;
};

}  // namespace tw
