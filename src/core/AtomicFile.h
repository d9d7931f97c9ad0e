#pragma once
// Saves that readers see whole or not at all: the bytes go to a temporary file
// beside the target, reach the disk, and are renamed over it; the rename is
// made durable too. Every file the program writes goes through here.
#include <string>
#include <string_view>

namespace tw {

class AtomicFile {
 public:
  explicit AtomicFile(std::string path);
  ~AtomicFile();  // removes the temporary file unless committed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  bool open(std::string* error = nullptr);
  bool write(std::string_view bytes);
  bool commit(std::string* error = nullptr);

 private:
  std::string path_, temp_;
  int fd_ = -1;
  unsigned long long written_ = 0, started_ = 0;  // bytes written; bytes handed to the disk early
  bool failed_ = false;
  bool committed_ = false;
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
