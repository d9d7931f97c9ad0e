#include "core/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

namespace tw {

namespace fs = std::filesystem;

const char kTemporaryMarker[] = ".tarnwick-tmp-";
DurableCalls durableCalls = {::fsync, ::fdatasync, ::rename};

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

bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); }

// A temporary of the prefix: its writer ("" for a name without one), or nothing.
std::optional<std::string_view> temporaryOf(std::string_view name, std::string_view prefix) {
  if (name.size() < prefix.size() + kRandomChars || name.substr(0, prefix.size()) != prefix) return std::nullopt;
  for (char c : name.substr(name.size() - kRandomChars))
    if (!isAlnum(c)) return std::nullopt;
  std::string_view writer = name.substr(prefix.size(), name.size() - prefix.size() - kRandomChars);
  if (writer.empty()) return writer;
  // "PID-START-HOST-"
  if (writer.back() != '-') return std::nullopt;
  writer.remove_suffix(1);
  size_t a = writer.find('-'), b = a == std::string_view::npos ? a : writer.find('-', a + 1);
  if (b == std::string_view::npos || a == 0 || b == a + 1 || writer.size() - b - 1 != 8) return std::nullopt;
  for (size_t i = 0; i < writer.size(); ++i)
    if (i == a || i == b ? writer[i] != '-' : !(i > b ? isHex(writer[i]) : isDigit(writer[i]))) return std::nullopt;
  return writer;
}

std::string readSmallFile(const char* path) {
  std::string out;
  if (std::FILE* f = std::fopen(path, "re")) {
    char buf[1024];
    size_t n = std::fread(buf, 1, sizeof buf, f);
    out.assign(buf, n);
    std::fclose(f);
  }
  return out;
}

// This boot and pid namespace, as eight hex digits; empty when unknown.
const std::string& hostTag() {
  static const std::string tag = [] {
    std::string boot = readSmallFile("/proc/sys/kernel/random/boot_id");
    char ns[128] = {};
    ssize_t n = ::readlink("/proc/self/ns/pid", ns, sizeof ns - 1);
    if (boot.empty()) return std::string();
    std::string key = boot + std::string(ns, n > 0 ? size_t(n) : 0);
    uint32_t h = 2166136261u;  // FNV-1a
    for (unsigned char c : key) h = (h ^ c) * 16777619u;
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(h));
    return std::string(hex);
  }();
  return tag;
}

// Field 22 of /proc/PID/stat, after a name that may hold spaces and parentheses.
std::string startTimeOf(pid_t pid) {
  const std::string stat = readSmallFile(("/proc/" + std::to_string(pid) + "/stat").c_str());
  size_t at = stat.rfind(')');
  if (at == std::string::npos) return {};
  at += 1;
  for (int field = 3; field <= 22; ++field) {
    while (at < stat.size() && stat[at] == ' ') ++at;
    size_t end = stat.find(' ', at);
    if (end == std::string::npos) end = stat.size();
    if (field == 22) {
      std::string t = stat.substr(at, end - at);
      if (t.empty() || !std::all_of(t.begin(), t.end(), isDigit)) return {};
      return t;
    }
    at = end;
  }
  return {};
}

// The writer is known to be gone: this boot and namespace, and no process of that pid and start.
bool writerIsGone(std::string_view writer) {
  if (writer.empty() || hostTag().empty() || writer.substr(writer.size() - 8) != hostTag()) return false;
  const size_t dash = writer.find('-');
  const std::string pid(writer.substr(0, dash));
  if (pid.size() > 9) return true;  // no such pid
  return temporaryWriter(static_cast<pid_t>(std::stol(pid))) != writer;
}

// Where a save of path goes: the target of its symbolic links, if any.
fs::path followLinks(fs::path p) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(p, ec))) return p;
    fs::path to = fs::read_symlink(p, ec);
    if (ec) return p;
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
  return p;  // a loop: the save fails at the rename, or replaces a link of it
}

}  // namespace

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {}

AtomicFile::~AtomicFile() {
  stopSyncing(true);
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

std::string temporaryWriter(pid_t pid) {
  const std::string start = startTimeOf(pid);
  if (start.empty() || hostTag().empty()) return {};
  return std::to_string(pid) + "-" + start + "-" + hostTag();
}

bool AtomicFile::open(std::string* error) {
  const fs::path target = followLinks(path_);
  target_ = target.string();
  removeStaleTemporaries(target_);  // of earlier saves of it that were killed
  static const std::string writer = [] {
    std::string w = temporaryWriter(::getpid());
    return w.empty() ? w : w + "-";
  }();
  // A long name that leaves no room for the writer goes without it.
  for (const std::string& w : {writer, std::string()}) {
    temp_ = (target.parent_path() / (temporaryPrefix(target) + w + std::string(kRandomChars, 'X'))).string();
    fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
    if (fd_ >= 0 || errno != ENAMETOOLONG) break;
  }
  if (fd_ < 0) {
    errno_ = errno;
    if (error) *error = failure();
    temp_.clear();
    return false;
  }
  // Keep the mode an earlier file had; a new one is the owner's alone, whatever the umask.
  struct stat st {};
  ::fchmod(fd_, ::stat(target_.c_str(), &st) == 0 ? st.st_mode & 07777 : 0600);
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
          if (durableCalls.fdatasync(fd) != 0) {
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
  int err = durableCalls.fsync(fd_) == 0 ? 0 : errno;
  stopSyncing(true);
  if (err == 0) err = syncError_.load(std::memory_order_relaxed);
  if (::close(fd_) != 0 && err == 0) err = errno;
  fd_ = -1;
  if (err == 0 && durableCalls.rename(temp_.c_str(), target_.c_str()) != 0) err = errno;
  if (err != 0) {
    errno_ = err;
    if (error) *error = failure();
    return false;
  }
  committed_ = true;
  // The rename itself must reach the disk too.
  int dfd = ::open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    durableCalls.fsync(dfd);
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
  const fs::path target = followLinks(path);
  const std::string prefix = temporaryPrefix(target);
  const auto now = fs::file_time_type::clock::now();
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folderOf(target), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::optional<std::string_view> writer = temporaryOf(name, prefix);
    if (!writer) continue;
    std::error_code fileEc;
    if (!it->is_regular_file(fileEc) || it->is_symlink(fileEc)) continue;
    if (!writerIsGone(*writer)) {
      auto written = fs::last_write_time(it->path(), fileEc);
      if (fileEc || std::chrono::duration<double>(now - written).count() < maxAgeSeconds) continue;
    }
    if (fs::remove(it->path(), fileEc)) ++removed;
  }
  return removed;
}

}  // namespace tw
