#include "core/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace tw {

namespace fs = std::filesystem;

const char kTemporaryMarker[] = ".tarnwick-tmp-";

namespace {

constexpr size_t kRandomChars = 6;  // what mkostemp puts in place of XXXXXX
// The disk is started on each MiB written; from 2 MiB on, what it has been
// handed is synced as well. Files smaller than that (preferences, spools) get
// no thread.
constexpr unsigned long long kStartWritebackBytes = 1ull << 20;
constexpr unsigned long long kSyncFromBytes = 2ull << 20;
constexpr uint64_t kWritingDone = ~uint64_t{0};

fs::path folderOf(const fs::path& path) {
  fs::path dir = path.parent_path();
  return dir.empty() ? fs::path(".") : dir;
}

std::string temporaryPrefix(const fs::path& path) {
  return "." + path.filename().string() + kTemporaryMarker;
}

bool isTemporaryOf(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + kRandomChars || name.substr(0, prefix.size()) != prefix) return false;
  for (char c : name.substr(prefix.size()))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

}  // namespace

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {}

AtomicFile::~AtomicFile() {
  stopSyncing(true);
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

bool AtomicFile::open(std::string* error) {
  const fs::path target(path_);
  temp_ = (target.parent_path() / (temporaryPrefix(target) + std::string(kRandomChars, 'X'))).string();
  fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    errno_ = errno;
    if (error) *error = failure();
    temp_.clear();
    return false;
  }
  // Keep the mode an earlier file had; a new one gets the usual 0644 under the umask.
  struct stat st {};
  mode_t mode = 0644;
  if (::stat(path_.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  ::fchmod(fd_, mode);
  return true;
}

bool AtomicFile::write(std::string_view bytes) {
  if (fd_ < 0 || failed_) return false;
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      failed_ = true;
      errno_ = errno;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
    written_ += static_cast<unsigned long long>(n);
  }
  if (written_ - started_ >= kStartWritebackBytes) startWriteback();
  return true;
}

// Starts the disk on what is written so far, without waiting. A disk with a
// cache of its own keeps that data there until a sync flushes it, which takes
// about as long as the transfer; the syncs as the file grows overlap that with
// the writing, so that the commit's fsync waits only for the last of it.
void AtomicFile::startWriteback() {
  ::sync_file_range(fd_, static_cast<off_t>(started_), static_cast<off_t>(written_ - started_),
                    SYNC_FILE_RANGE_WRITE);
  started_ = written_;
  if (!syncer_.joinable() && started_ >= kSyncFromBytes) {
    try {
      syncer_ = std::jthread([this, fd = fd_] {
        uint64_t synced = 0;
        for (;;) {
          uint64_t to = toSync_.load(std::memory_order_acquire);
          if (to == kWritingDone) return;
          if (to == synced) {
            toSync_.wait(to, std::memory_order_acquire);
            continue;
          }
          if (::fdatasync(fd) != 0) {
            syncError_.store(errno, std::memory_order_relaxed);
            return;
          }
          synced = to;
        }
      });
    } catch (const std::system_error&) {
      return;  // no thread to be had: the commit's fsync does it all
    }
  }
  if (syncer_.joinable()) {
    toSync_.store(started_, std::memory_order_release);
    toSync_.notify_one();
  }
}

// Tells the syncing thread the writing is done; with join, waits for its last sync.
void AtomicFile::stopSyncing(bool join) {
  if (!syncer_.joinable()) return;
  toSync_.store(kWritingDone, std::memory_order_release);
  toSync_.notify_one();
  if (join) syncer_.join();
}

bool AtomicFile::commit(std::string* error) {
  if (fd_ < 0 || failed_) {
    if (error) *error = failure();
    return false;
  }
  // The fsync runs beside the syncing thread's last sync, not after it. An
  // error of the thread's syncs is reported to them alone, so it counts here.
  stopSyncing(false);
  int err = ::fsync(fd_) == 0 ? 0 : errno;
  stopSyncing(true);
  if (err == 0) err = syncError_.load(std::memory_order_relaxed);
  if (::close(fd_) != 0 && err == 0) err = errno;
  fd_ = -1;
  if (err == 0 && ::rename(temp_.c_str(), path_.c_str()) != 0) err = errno;
  if (err != 0) {
    errno_ = err;
    if (error) *error = failure();
    return false;
  }
  committed_ = true;
  // The rename itself must reach the disk too.
  int dfd = ::open(folderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

std::string AtomicFile::failure() const {
  return errno_ != 0 ? std::strerror(errno_) : "not open";
}

bool writeFileAtomic(const std::string& path, std::string_view contents, std::string* error) {
  AtomicFile f(path);
  if (!f.open(error)) return false;
  if (!f.write(contents)) {
    if (error) *error = f.failure();
    return false;
  }
  return f.commit(error);
}

int removeStaleTemporaries(const std::string& path, double maxAgeSeconds) {
  const fs::path target(path);
  const std::string prefix = temporaryPrefix(target);
  const auto now = fs::file_time_type::clock::now();
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folderOf(target), ec), end; !ec && it != end; it.increment(ec)) {
    if (!isTemporaryOf(it->path().filename().string(), prefix)) continue;
    std::error_code fileEc;
    if (!it->is_regular_file(fileEc) || it->is_symlink(fileEc)) continue;
    auto written = fs::last_write_time(it->path(), fileEc);
    if (fileEc || std::chrono::duration<double>(now - written).count() < maxAgeSeconds) continue;
    if (fs::remove(it->path(), fileEc)) ++removed;
  }
  return removed;
}

}  // namespace tw
