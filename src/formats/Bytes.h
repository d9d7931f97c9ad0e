#pragma once
// Where the readers get their bytes and the writers put their text: small
// interfaces, called once per piece (about a MiB, or a buffer's refill),
// never per byte or per record. Files, descriptors and their errors are the
// platform's (platform/files); here only the bytes pass.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tw {

// What one take gave: bytes > 0, or 0 at the end (error 0) or on a failure
// (error an errno value, which the reader names).
struct Taken {
  size_t bytes = 0;
  int error = 0;
};

// Bytes in order, as a file read to its end.
struct ByteSource {
  virtual ~ByteSource() = default;
  virtual Taken take(char* into, size_t room) = 0;
};

// Bytes at any offset, as a file read with pread.
struct ByteSpans {
  virtual ~ByteSpans() = default;
  virtual Taken takeAt(char* into, size_t room, uint64_t offset) = 0;
};

// Text out; false when it cannot be kept, and the writer stops.
struct ByteSink {
  virtual ~ByteSink() = default;
  virtual bool put(std::string_view bytes) = 0;
};

// Text gathered into pieces of about kPiece bytes before it goes to a sink:
// append freely, call flush() between items.
class PieceWriter {
 public:
  static constexpr size_t kPiece = size_t{1} << 20;
  explicit PieceWriter(ByteSink& sink, size_t slack = 8192) : sink_(sink) { buf_.reserve(kPiece + slack); }
  std::string& text() { return buf_; }
  // The gathered text to the sink once it is a piece; false once the sink failed.
  bool flush(bool force = false) {
    if (ok_ && (force || buf_.size() >= kPiece)) {
      ok_ = sink_.put(buf_);
      buf_.clear();
    }
    return ok_;
  }
  bool ok() const { return ok_; }

 private:
  ByteSink& sink_;
  std::string buf_;
  bool ok_ = true;
};

}  // namespace tw
