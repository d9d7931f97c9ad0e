#pragma once
// Files as the byte sources and sinks the readers and writers of formats/
// take: a descriptor read to its end or in ranges, an AtomicFile written.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/AtomicFile.h"
#include "formats/Bytes.h"

namespace tw::files {

// Opens a regular file of at most maxBytes for reading, read ahead in order;
// -1 with a reason otherwise. *size gets its size.
int openRegular(const std::string& path, std::string* error, uint64_t maxBytes, uint64_t* size);

// Closes the descriptor when it goes.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd();
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// An open descriptor read to its end; does not close it.
class FdSource : public ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  Taken take(char* into, size_t room) override;

 private:
  int fd_;
};

// Bytes [begin, end) of an open file with pread, so that several readers
// share one descriptor. Once *stop is set it ends with ECANCELED.
class FdRange : public ByteSource {
 public:
  FdRange(int fd, uint64_t begin, uint64_t end, const std::atomic<bool>* stop = nullptr)
      : fd_(fd), at_(begin), end_(end), stop_(stop) {}
  Taken take(char* into, size_t room) override;

 private:
  int fd_;
  uint64_t at_, end_;
  const std::atomic<bool>* stop_;
};

// Any bytes of an open file, with pread.
class FdSpans : public ByteSpans {
 public:
  explicit FdSpans(int fd) : fd_(fd) {}
  Taken takeAt(char* into, size_t room, uint64_t offset) override;

 private:
  int fd_;
};

// What a writer puts goes into the file.
class FileSink : public ByteSink {
 public:
  explicit FileSink(AtomicFile& file) : file_(file) {}
  bool put(std::string_view bytes) override { return file_.write(bytes); }

 private:
  AtomicFile& file_;
};

}  // namespace tw::files
