#pragma once
// Counts the writes of one file as the kernel reports them: a file closed
// after writing, or another renamed over it (an atomic save), is one write.
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace tw::test {

class FileWrites {
 public:
  // The folder must exist already.
  explicit FileWrites(const std::string& path) : name_(std::filesystem::path(path).filename().string()) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0)
      ::inotify_add_watch(fd_, std::filesystem::path(path).parent_path().c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
  }
  ~FileWrites() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileWrites(const FileWrites&) = delete;
  FileWrites& operator=(const FileWrites&) = delete;

  bool ok() const { return fd_ >= 0; }

  // Writes since the last call (or since construction). The events are
  // queued by the write itself, so nothing needs waiting for.
  int take() {
    int n = 0;
    alignas(inotify_event) char buf[4096];
    for (;;) {
      const ssize_t got = ::read(fd_, buf, sizeof buf);
      if (got <= 0) return n;
      for (ssize_t at = 0; at < got;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        if (e->len > 0 && name_ == e->name) ++n;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
  }

 private:
  std::string name_;
  int fd_ = -1;
};

}  // namespace tw::test
