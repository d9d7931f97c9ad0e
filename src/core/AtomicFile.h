#pragma once
// Saves that readers see whole or not at all: the bytes go to a temporary file
// beside the target, reach the disk, and are renamed over it; the rename is
// made durable too. Every file the program writes goes through here.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

namespace tw {

class AtomicFile {
 public:
  explicit AtomicFile(std::string path);
  ~AtomicFile();  // removes the temporary file unless committed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Each gives the system's reason of a failure (strerror) in *error.
  bool open(std::string* error = nullptr);
  bool write(std::string_view bytes);
  bool commit(std::string* error = nullptr);
  // Why the first failed step failed ("No space left on device"); for a
  // write, whose result is only a bool.
  std::string failure() const;

 private:
  void startWriteback();
  void stopSyncing(bool join);

  std::string path_, temp_;
  int fd_ = -1;
  unsigned long long written_ = 0, started_ = 0;  // bytes written; bytes handed to the disk early
  bool failed_ = false;
  int errno_ = 0;  // of the first failure
  bool committed_ = false;
  // A large file is synced as it is written, on a thread of its own: the bytes
  // handed to the disk so far (or all ones once the writing is done), and the
  // errno of a sync that failed, which fails the commit too.
  std::atomic<uint64_t> toSync_{0};
  std::atomic<int> syncError_{0};
  std::jthread syncer_;
};

bool writeFileAtomic(const std::string& path, std::string_view contents, std::string* error = nullptr);

// A save of "DIR/NAME" writes "DIR/.NAME.tarnwick-tmp-" and six random
// letters or digits first: hidden, and marked so that no file of the user's
// can have the name.
extern const char kTemporaryMarker[];  // ".tarnwick-tmp-"

// Removes the temporaries that saves of path killed midway left behind, and
// nothing else, once they are older than maxAgeSeconds (a save still under
// way in another process keeps its file). Returns how many went.
int removeStaleTemporaries(const std::string& path, double maxAgeSeconds = 3600);

}  // namespace tw
