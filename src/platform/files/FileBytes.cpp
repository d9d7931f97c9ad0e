/*
 * Opens and reads files by descriptor, handing each read on as a byte count and an errno value.
 * FdSource moves the descriptor's own offset, while FdRange and FdSpans use pread and leave it
 * alone. Reads interrupted by a signal are retried, and short reads are passed on as they are.
 */
#include "platform/files/FileBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tw::files {

int openRegular(const std::string& path, std::string* error, uint64_t maxBytes, uint64_t* size) {
  // O_NONBLOCK keeps the open from waiting on a pipe that has no writer, so the type check below
  // can refuse it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    // The text is taken before close, which may change errno.
    if (error) *error = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    if (error) *error = "not a regular file";
    ::close(fd);
    return -1;
  }
  if (static_cast<uint64_t>(st.st_size) > maxBytes) {
    if (error) *error = "file too large (" + std::to_string(st.st_size) + " bytes)";
    ::close(fd);
    return -1;
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  if (size) *size = static_cast<uint64_t>(st.st_size);
  return fd;
}

Fd::~Fd() {
  if (fd >= 0) ::close(fd);
}

Taken FdSource::take(char* into, size_t room) {
  for (;;) {
    ssize_t n = ::read(fd_, into, room);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {0, errno};
    return {static_cast<size_t>(n), 0};
  }
}

Taken FdRange::take(char* into, size_t room) {
  if (stop_ && stop_->load(std::memory_order_relaxed)) return {0, ECANCELED};
  // The comparison keeps the unsigned difference from wrapping. With at_ 90, end_ 100 and room 64,
  // want is 10; once those are read, the next call returns zero bytes without an error.
  const size_t want = static_cast<size_t>(std::min<uint64_t>(room, end_ > at_ ? end_ - at_ : 0));
  if (want == 0) return {};
  for (;;) {
    ssize_t n = ::pread(fd_, into, want, static_cast<off_t>(at_));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {0, errno};
    at_ += static_cast<uint64_t>(n);
    return {static_cast<size_t>(n), 0};
  }
}

Taken FdSpans::takeAt(char* into, size_t room, uint64_t offset) {
  for (;;) {
    ssize_t n = ::pread(fd_, into, room, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {0, errno};
    return {static_cast<size_t>(n), 0};
  }
}

}  // namespace tw::files
