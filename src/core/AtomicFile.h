#pragma once
// Saves that readers see whole or not at all: the bytes go to a temporary file
// beside the target, reach the disk, and are renamed over it; the rename is
// made durable too. Every file the program writes goes through here.
//
// A new file is 0600 whatever the umask: logs say where someone went. A file
// replaced keeps its mode, which its owner chose. A target that is a symbolic
// link stays one: its target is written, the temporary beside that.
#include <sys/types.h>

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

  std::string path_, target_, temp_;  // target_: path_ with its links followed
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

// A save of "DIR/NAME" writes "DIR/.NAME.tarnwick-tmp-WRITER-" and six random
// letters or digits first: hidden, and marked so that no file of the user's
// can have the name. WRITER tells the process that writes it (see below);
// without one (older versions, no /proc) the name is ".NAME.tarnwick-tmp-" and
// the six characters.
extern const char kTemporaryMarker[];  // ".tarnwick-tmp-"

// "PID-START-HOST" of a running process: its start time in clock ticks after
// boot, which a later process with the same pid does not share, and eight hex
// digits for this boot and pid namespace, where the pid means that process.
// Empty when the process is not there.
std::string temporaryWriter(pid_t pid);

// Removes the temporaries that saves of path killed midway left behind, and
// nothing else: at once when their writer is gone, else once they are older
// than maxAgeSeconds (a save under way elsewhere, on another machine sharing
// the folder or in another container, keeps its file). A path that is a
// symbolic link is followed, as saves do. Returns how many went.
int removeStaleTemporaries(const std::string& path, double maxAgeSeconds = 3600);

// The calls that make a save durable. A test puts its own in to see their
// order: fdatasync of the temporary while a large file is written, fsync of
// it, the rename, fsync of the folder. Nothing else changes them.
struct DurableCalls {
  int (*fsync)(int);
  int (*fdatasync)(int);
  int (*rename)(const char*, const char*);
};
extern DurableCalls durableCalls;

}  // namespace tw
