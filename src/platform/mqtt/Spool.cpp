/*
 * Keeps a bounded queue of messages in memory and mirrors it in numbered, checksummed segment
 * files. The constructor opens the folder, moves an old single file in and then loads the
 * segments; if one of these steps fails, dirFd_ goes back to -1 and the queue lives in memory
 * alone. push() writes to the tail segment and commit() makes that durable, while drops at the
 * front count up gone_ until the head segment can be deleted. A failed write sets broken_, which
 * stops appends and head deletions until commit() has rebuild() write memory out afresh.
 */
#include "platform/mqtt/Spool.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/Log.h"
#include "core/PrivateFiles.h"

namespace tw {
namespace {

constexpr size_t kRecordHead = 8;  // length, check
constexpr size_t kMinSegment = size_t{64} << 10;

// The table for the reflected CRC-32, one entry per byte value. Entry 128, for example, shifts
// right seven times to 1, and the eighth step finds the low bit set and leaves 0xEDB88320.
constexpr std::array<uint32_t, 256> makeCrcTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}
constexpr std::array<uint32_t, 256> kCrcTable = makeCrcTable();

// Takes and returns the raw running value, so a check can go on over several pieces; recordCheck()
// supplies the starting ones and the final inversion.
uint32_t crc32(uint32_t crc, std::string_view bytes) {
  for (unsigned char b : bytes) crc = kCrcTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc;
}

// Lowest byte first whatever the machine's own order: 258 goes out as 02 01 00 00.
void putU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t getU32(const char* p) {
  uint32_t v = 0;
  // Through unsigned char, so that a byte of 0x80 or more does not spread its sign into the higher
  // bits.
  for (int k = 0; k < 4; ++k) v |= uint32_t{static_cast<unsigned char>(p[k])} << (8 * k);
  return v;
}

// Over the length too: a tail of zeros that a crash can leave never passes
// as an empty message.
uint32_t recordCheck(std::string_view lengthBytes, std::string_view message) {
  // Eight zero bytes would read as length 0 with check 0, but the check of four zero length bytes
  // is 0x2144DF1C, so parsing stops there.
  return ~crc32(crc32(0xFFFFFFFFu, lengthBytes), message);
}

void putRecord(std::string& out, const std::string& m) {
  const size_t at = out.size();
  putU32(out, static_cast<uint32_t>(m.size()));
  // The check covers the length bytes just appended, so they must be in place first. A 3-byte
  // message takes 11 bytes in all.
  putU32(out, recordCheck(std::string_view(out).substr(at, 4), m));
  out += m;
}

// Splits what a segment holds into its messages; returns the bytes of the
// whole records, after which a torn or damaged one ends the readable part.
size_t parseRecords(std::string_view all, std::deque<std::string>* out) {
  size_t i = 0;
  while (i + kRecordHead <= all.size()) {
    const uint32_t n = getU32(all.data() + i);
    // Compared by subtraction, which the loop's condition keeps from going below zero. In a
    // 30-byte file whose first record holds 10 bytes, i becomes 18; a second length of 10 exceeds
    // the 4 bytes left, and 18 is returned.
    if (n > all.size() - i - kRecordHead) break;
    const std::string_view m = all.substr(i + kRecordHead, n);
    if (getU32(all.data() + i + 4) != recordCheck(all.substr(i, 4), m)) break;
    out->emplace_back(m);
    i += kRecordHead + n;
  }
  return i;
}

// The earlier versions' file: 4 bytes of length and the bytes, no check.
void parseOldRecords(std::string_view all, std::deque<std::string>* out) {
  size_t i = 0;
  while (i + 4 <= all.size()) {
    const uint32_t n = getU32(all.data() + i);
    if (n > all.size() - i - 4) break;
    out->emplace_back(all.substr(i + 4, n));
    i += 4 + n;
  }
}

bool readAll(int fd, std::string* out) {
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out->append(buf, static_cast<size_t>(n));
  }
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A write may take just part of the bytes; the loop goes on with the rest, so false can leave
    // a part written for the caller to deal with.
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Padded with zeros to 16 digits: 5 becomes 0000000000000005.seg, the form segmentNumber() reads
// back.
std::string segmentName(uint64_t number) {
  char name[32];
  std::snprintf(name, sizeof name, "%016llu.seg", static_cast<unsigned long long>(number));
  return name;
}

// A segment's name: 16 digits and ".seg".
bool segmentNumber(const char* name, uint64_t* number) {
  // The length is tested first, so that name + 16 lies inside the string. Sixteen digits also fit
  // a uint64_t without overflow.
  if (std::strlen(name) != 20 || std::strcmp(name + 16, ".seg") != 0) return false;
  uint64_t n = 0;
  for (int i = 0; i < 16; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    n = n * 10 + static_cast<uint64_t>(name[i] - '0');
  }
  *number = n;
  return true;
}

}  // namespace

// Without a segment size in the options, a limit of 16 MiB gives segments of 1 MiB, while one of
// 512 KiB gives 32 KiB, raised to the 64 KiB minimum.
Spool::Spool(std::string folder, size_t limitBytes, Options options)
    : folder_(std::move(folder)),
      limit_(limitBytes),
      segmentBytes_(options.segmentBytes ? options.segmentBytes : std::max(limitBytes / 16, kMinSegment)),
      oldFile_(std::move(options.oldFile)) {
  if (folder_.empty()) return;
  // The order matters: the later steps work through dirFd_, and the old file must have become
  // segment 0 before the folder is listed, or its messages would not be loaded in this run.
  if (!openFolder() || (!oldFile_.empty() && !adoptOldFile(oldFile_)) || !readSegments()) {
    // Nothing of the folder is used or changed: the user sees why at start.
    closeTail();
    if (dirFd_ >= 0) ::close(dirFd_);
    dirFd_ = -1;
    items_.clear();
    segments_.clear();
    bytes_ = gone_ = 0;
    return;
  }
  size_t dropped = 0;
  while (bytes_ > limit_ && items_.size() > 1) dropFront(), ++dropped;
  if (dropped) logf("MQTT: spool over %zu bytes at start, %zu oldest messages dropped", limit_, dropped);
}

Spool::~Spool() {
  // Must come before the descriptors close: it commits and trims the head segment through them.
  sync();
  closeTail();
  if (dirFd_ >= 0) ::close(dirFd_);
}

std::string Spool::segmentPath(uint64_t number) const { return folder_ + "/" + segmentName(number); }

bool Spool::openFolder() {
  if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) {
    refused_ = "cannot make the spool folder " + folder_ + ": " + std::strerror(errno);
    return false;
  }
  dirFd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (dirFd_ < 0) {
    // Saved because the lstat() below may overwrite errno before the message is made.
    const int e = errno;
    struct stat st {};
    if (::lstat(folder_.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
      refused_ = "the spool folder " + folder_ + " is " + fileKind(st.st_mode) + ", not a folder";
    else
      refused_ = "cannot open the spool folder " + folder_ + ": " + std::strerror(e);
    return false;
  }
  struct stat st {};
  if (::fstat(dirFd_, &st) != 0 || ((st.st_mode & 07777) != 0700 && ::fchmod(dirFd_, 0700) != 0)) {
    refused_ = "cannot make the spool folder " + folder_ + " private: " + std::strerror(errno);
    return false;
  }
  return true;
}

// Moved in as segment 0, ahead of any other; a crash after the move and
// before the old file's removal finds segment 0 there and only removes it.
bool Spool::adoptOldFile(const std::string& path) {
  std::string why;
  int err = 0;
  int fd = openPrivateFileAt(AT_FDCWD, path, O_RDONLY, &why, &err);
  if (fd < 0) {
    if (err == ENOENT) return true;
    refused_ = "the spool file " + path + " " + why;
    return false;
  }
  std::string all;
  const bool read = readAll(fd, &all);
  ::close(fd);
  if (!read) {
    refused_ = "cannot read the spool file " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  // Looks at the entry itself without following a link. If segment 0 is already there, the old
  // messages are not converted again, which would undo any trimming done to it since.
  const bool moved = ::fstatat(dirFd_, segmentName(0).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (moved && !S_ISREG(st.st_mode)) {
    refused_ = "the spool file " + segmentPath(0) + " is " + fileKind(st.st_mode) + ", not a regular file";
    return false;
  }
  if (!moved) {
    std::deque<std::string> old;
    parseOldRecords(all, &old);
    std::string bytes;
    for (const std::string& m : old) putRecord(bytes, m);
    if (!old.empty() && !writeSegmentFile(0, bytes)) return true;  // kept for the next run
  }
  if (::unlink(path.c_str()) != 0) fileError_ = "cannot remove " + path + ": " + std::strerror(errno);
  return true;
}

bool Spool::readSegments() {
  std::vector<uint64_t> numbers;
  std::vector<std::string> temporaries;
  // closedir() closes the descriptor it was given, so the stream gets a duplicate and dirFd_ stays
  // open.
  int fd = ::dup(dirFd_);
  DIR* d = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (!d) {
    if (fd >= 0) ::close(fd);
    refused_ = "cannot read the spool folder " + folder_ + ": " + std::strerror(errno);
    return false;
  }
  while (dirent* e = ::readdir(d)) {
    uint64_t n = 0;
    const std::string name = e->d_name;
    if (segmentNumber(e->d_name, &n)) numbers.push_back(n);
    else if (name.size() > 8 && name.compare(name.size() - 8, 8, ".seg.tmp") == 0)
      temporaries.push_back(name);  // a rewrite cut short; the segment it was for is whole
  }
  ::closedir(d);
  // readdir() promises no order, and rising numbers are what puts the oldest messages first in
  // items_.
  std::sort(numbers.begin(), numbers.end());
  // All of them checked before any is read or changed.
  std::vector<int> fds;
  for (uint64_t n : numbers) {
    std::string why;
    int sfd = openPrivateFileAt(dirFd_, segmentName(n), O_RDWR, &why);
    if (sfd < 0) {
      refused_ = "the spool file " + segmentPath(n) + " " + why;
      for (int f : fds) ::close(f);
      return false;
    }
    fds.push_back(sfd);
  }
  for (const std::string& name : temporaries) ::unlinkat(dirFd_, name.c_str(), 0);
  for (size_t k = 0; k < numbers.size(); ++k) {
    const uint64_t n = numbers[k];
    const int sfd = fds[k];
    std::string all;
    if (!readAll(sfd, &all)) {
      refused_ = "cannot read the spool file " + segmentPath(n) + ": " + std::strerror(errno);
      for (size_t j = k; j < fds.size(); ++j) ::close(fds[j]);
      return false;
    }
    const size_t before = items_.size();
    const size_t whole = parseRecords(all, &items_);
    for (size_t i = before; i < items_.size(); ++i) bytes_ += items_[i].size();
    if (whole < all.size()) {
      logf("MQTT: %s: %zu bytes after the last whole message dropped (a write cut short)", segmentPath(n).c_str(),
           all.size() - whole);
      // New records are appended at the end of the last segment, and behind damaged bytes they
      // could not be read back. If the cut fails, broken_ makes the next commit write everything
      // anew.
      if (::ftruncate(sfd, static_cast<off_t>(whole)) != 0) broken_ = true;
    }
    // Taken before an empty segment is skipped, so new segments sort after all those found here.
    nextNumber_ = std::max(nextNumber_, n + 1);
    // A segment without one readable message is deleted, so each entry in segments_ starts with at
    // least one record.
    if (items_.size() == before) {
      ::close(sfd);
      ::unlinkat(dirFd_, segmentName(n).c_str(), 0);
      continue;
    }
    segments_.push_back({n, items_.size() - before, whole});
    // Each loaded segment takes over as tail and the one before it is closed; after the loop the
    // newest is open, positioned at its end for appending.
    closeTail();
    tailFd_ = sfd;
    ::lseek(tailFd_, 0, SEEK_END);
  }
  return true;
}

void Spool::closeTail() {
  if (tailFd_ >= 0) ::close(tailFd_);
  tailFd_ = -1;
}

// Records the reason and marks the files as out of step with memory. The message itself stays in
// items_, from which rebuild() writes it.
void Spool::fail(const std::string& why) {
  fileError_ = why;
  broken_ = true;
}

size_t Spool::push(std::string message) {
  bytes_ += message.size();
  items_.push_back(std::move(message));
  // Appended before the dropping below, so that the head segment's record count already includes
  // this message when dropFront() compares gone_ with it.
  if (dirFd_ >= 0 && !broken_) appendRecord(items_.back());
  size_t dropped = 0;
  while (bytes_ > limit_ && items_.size() > 1) dropFront(), ++dropped;
  return dropped;
}

bool Spool::appendRecord(const std::string& m) {
  if (m.size() > UINT32_MAX - kRecordHead) {
    fail("a message too large for the spool file");
    return false;
  }
  // The size is tested before the write, so a segment can pass segmentBytes_ by its last record. A
  // closed tail, as sync() or rebuild() leaves it, also starts a new segment.
  if (tailFd_ < 0 || segments_.empty() || segments_.back().fileBytes >= segmentBytes_) {
    // A full segment reaches the disk now; the commit syncs only the last.
    if (tailFd_ >= 0 && unsynced_ && ::fdatasync(tailFd_) != 0) {
      fail("cannot write " + segmentPath(segments_.back().number) + ": " + std::strerror(errno));
      return false;
    }
    closeTail();
    const uint64_t n = nextNumber_++;
    std::string why;
    int fd = openPrivateFileAt(dirFd_, segmentName(n), O_WRONLY | O_CREAT | O_EXCL | O_APPEND, &why);
    if (fd < 0) {
      fail("cannot write " + segmentPath(n) + ": " + why);
      return false;
    }
    tailFd_ = fd;
    // Entered with no records yet; if the write below fails, broken_ keeps dropFront() away from
    // this entry until rebuild() clears the list.
    segments_.push_back({n, 0, 0});
    // The new name is an entry in the folder, which needs its own fsync() in commit(); syncing the
    // file's data does not promise it.
    dirChanged_ = true;
  }
  std::string rec;
  rec.reserve(kRecordHead + m.size());
  putRecord(rec, m);
  Segment& tail = segments_.back();
  unsynced_ = true;
  if (!writeAll(tailFd_, rec)) {
    fail("cannot write " + segmentPath(tail.number) + ": " + std::strerror(errno));
    // Nothing half-written stays ahead of what comes after.
    if (::ftruncate(tailFd_, static_cast<off_t>(tail.fileBytes)) != 0) closeTail();
    return false;
  }
  ++tail.records;
  tail.fileBytes += rec.size();
  return true;
}

void Spool::dropFront() {
  bytes_ -= items_.front().size();
  items_.pop_front();
  // While broken_ is set gone_ is not kept up, since rebuild() starts from items_ and resets it.
  if (dirFd_ < 0 || broken_ || segments_.empty()) return;
  // With 3 records in the head segment, the first two drops just count and the third deletes the
  // file.
  if (++gone_ < segments_.front().records) return;
  if (segments_.size() == 1) closeTail();
  ::unlinkat(dirFd_, segmentName(segments_.front().number).c_str(), 0);
  segments_.pop_front();
  gone_ = 0;
}

void Spool::popFront() {
  if (!items_.empty()) dropFront();
}

void Spool::commit() {
  if (dirFd_ < 0) return;
  // A failure here or in the folder's sync sets broken_, so the rebuild is tried within this same
  // call.
  if (!broken_ && unsynced_ && tailFd_ >= 0 && ::fdatasync(tailFd_) != 0)
    fail("cannot write " + segmentPath(segments_.back().number) + ": " + std::strerror(errno));
  if (!broken_ && dirChanged_ && ::fsync(dirFd_) != 0)
    fail("cannot write the spool folder " + folder_ + ": " + std::strerror(errno));
  if (broken_) {
    rebuild();
    return;
  }
  unsynced_ = dirChanged_ = false;
  fileError_.clear();
}

// After a failed write the files are not what memory holds: all of memory
// goes to one new segment, and the old ones go once it is on the disk.
void Spool::rebuild() {
  closeTail();
  const uint64_t n = nextNumber_++;
  std::string bytes;
  for (const std::string& m : items_) putRecord(bytes, m);
  // On failure broken_ stays set and the old segments stay listed, so the next commit tries again
  // under a new number. A crash before the deletions below can leave messages twice, but not lose
  // them.
  if (!items_.empty() && !writeSegmentFile(n, bytes)) return;
  for (const Segment& s : segments_) ::unlinkat(dirFd_, segmentName(s.number).c_str(), 0);
  segments_.clear();
  if (!items_.empty()) segments_.push_back({n, items_.size(), bytes.size()});
  gone_ = 0;
  broken_ = unsynced_ = dirChanged_ = false;
  fileError_.clear();
}

void Spool::sync() {
  commit();
  if (dirFd_ < 0 || broken_ || gone_ == 0 || segments_.empty()) return;
  Segment& head = segments_.front();
  // At least 1, because dropFront() removes a segment once gone_ reaches its count. With 5 records
  // and 2 gone, items_[0] to items_[2] are written back.
  const size_t keep = head.records - gone_;
  std::string bytes;
  for (size_t i = 0; i < keep; ++i) putRecord(bytes, items_[i]);
  // The rename puts another file under this name; a descriptor kept open would go on appending to
  // the replaced one, whose records no later run could find.
  if (segments_.size() == 1) closeTail();  // the next push starts a new segment
  if (!writeSegmentFile(head.number, bytes)) return;
  head.records = keep;
  head.fileBytes = bytes.size();
  gone_ = 0;
}

// Whole or not at all: a temporary beside it, synced, renamed over it.
bool Spool::writeSegmentFile(uint64_t number, const std::string& bytes) {
  const std::string name = segmentName(number), temp = name + ".tmp";
  std::string why;
  int fd = openPrivateFileAt(dirFd_, temp, O_WRONLY | O_CREAT | O_TRUNC, &why);
  // The data is synced before the rename, so that after a crash the name does not lead to contents
  // that never reached the disk.
  bool ok = fd >= 0 && writeAll(fd, bytes) && ::fdatasync(fd) == 0;
  // Read before close(), which could change errno.
  if (fd >= 0 && !ok) why = std::strerror(errno);
  if (fd >= 0) ::close(fd);
  ok = ok && ::renameat(dirFd_, temp.c_str(), dirFd_, name.c_str()) == 0 && ::fsync(dirFd_) == 0;
  if (!ok) {
    if (why.empty()) why = std::strerror(errno);
    ::unlinkat(dirFd_, temp.c_str(), 0);
    fileError_ = "cannot write " + segmentPath(number) + ": " + why;
  }
  return ok;
}

}  // namespace tw
