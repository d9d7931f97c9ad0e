#include "platform/mqtt/Spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/AtomicFile.h"
#include "core/PrivateFiles.h"

namespace tw {
namespace {

void putLength(std::string& out, size_t n) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
}

}  // namespace

Spool::Spool(std::string path, size_t limitBytes) : path_(std::move(path)), limit_(limitBytes) {
  if (path_.empty()) return;
  std::ifstream in(path_, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A record cut short by a crash ends the readable part.
  size_t i = 0;
  while (i + 4 <= all.size()) {
    size_t n = 0;
    for (int k = 0; k < 4; ++k) n |= size_t{static_cast<unsigned char>(all[i + k])} << (8 * k);
    if (i + 4 + n > all.size()) break;
    items_.push_back(all.substr(i + 4, n));
    bytes_ += n;
    i += 4 + n;
  }
  while (bytes_ > limit_ && items_.size() > 1) bytes_ -= items_.front().size(), items_.pop_front();
  if (i != all.size() || !items_.empty()) rewrite();
}

size_t Spool::push(std::string message) {
  size_t dropped = 0;
  bytes_ += message.size();
  items_.push_back(std::move(message));
  while (bytes_ > limit_ && items_.size() > 1) {
    bytes_ -= items_.front().size();
    items_.pop_front();
    ++dropped;
  }
  if (dropped) rewrite();
  else appendToFile(items_.back());
  return dropped;
}

void Spool::popFront() {
  if (items_.empty()) return;
  bytes_ -= items_.front().size();
  poppedSinceRewrite_ += items_.front().size() + 4;
  items_.pop_front();
  // An empty spool is an empty file at once; otherwise once half the file is
  // sent, so that draining a backlog writes it a few times, not per message.
  // A crash in between sends those again: the collector's merge takes a
  // message twice as once.
  if (items_.empty() || poppedSinceRewrite_ >= bytes_) rewrite();
}

void Spool::sync() {
  if (poppedSinceRewrite_) rewrite();
}

void Spool::appendToFile(const std::string& m) {
  if (path_.empty()) return;
  if (poppedSinceRewrite_) {
    rewrite();
    return;
  }
  std::string rec;
  putLength(rec, m.size());
  rec += m;
  int fd = openPrivateFile(path_, O_WRONLY | O_APPEND);
  std::FILE* f = fd < 0 ? nullptr : ::fdopen(fd, "ab");
  if (!f && fd >= 0) ::close(fd);
  bool ok = f && std::fwrite(rec.data(), 1, rec.size(), f) == rec.size();
  if (f && std::fclose(f) != 0) ok = false;
  fileError_ = ok ? std::string() : "cannot write " + path_;
}

void Spool::rewrite() {
  poppedSinceRewrite_ = 0;
  if (path_.empty()) return;
  std::string all;
  all.reserve(bytes_ + 4 * items_.size());
  for (const std::string& m : items_) putLength(all, m.size()), all += m;
  std::string why;
  fileError_ = writeFileAtomic(path_, all, &why) ? std::string() : why;
}

}  // namespace tw
