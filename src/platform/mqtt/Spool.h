#pragma once
// Messages waiting for the broker, oldest first, in memory and in a folder of
// segment files so that a run that ends while the broker is away sends them
// next time. A segment is a row of records: 4 bytes of length, 4 bytes of
// CRC-32 over the length and the message (both little-endian), the message.
// Segments are named by a rising number and hold about segmentBytes each;
// new records go at the end of the last one, and a segment whose records are
// all sent or dropped is deleted: a message costs its own bytes on disk, once,
// however full the spool is.
// Bounded: past the limit the oldest go first, and are counted.
// Durable per commit(): what was pushed before it survives a crash. A record
// torn by a crash fails its check and ends its segment's readable part.
// Used by one thread.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace tw {

class Spool {
 public:
  struct Options {
    size_t segmentBytes = 0;  // 0: a sixteenth of the limit, at least 64 KiB
    // The single-file spool of earlier versions (records of 4 bytes of length
    // and the bytes): its messages become the oldest segment, and it goes.
    std::string oldFile;
  };

  // Reads what an earlier run left in the folder FOLDER (made 0700 when
  // missing); an empty folder name keeps no files. A folder or file that is
  // not what it should be (a FIFO, a device, a symbolic link, a file where the
  // folder goes...) is never opened blocking: refused() says which and why,
  // and the spool lives in memory only.
  Spool(std::string folder, size_t limitBytes, Options options);
  Spool(std::string folder, size_t limitBytes) : Spool(std::move(folder), limitBytes, Options{}) {}
  ~Spool();  // sync()
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // Appends (written at once, on disk at the next commit); drops the oldest
  // while over the limit. How many were dropped.
  size_t push(std::string message);
  // What was pushed reaches the disk: one sync per batch of pushes.
  void commit();
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  size_t bytes() const { return bytes_; }
  const std::string& at(size_t i) const { return items_[i]; }
  // The oldest is sent: gone from memory at once, from the disk when its
  // segment is all gone or at sync(). A crash in between sends the rest of
  // that segment again: the collector's merge takes a message twice as once.
  void popFront();
  // Commits, and writes the oldest segment again without what is gone from it.
  void sync();
  const std::string& folder() const { return folder_; }
  // Why the folder was not taken at start; empty when it was (or none was asked).
  const std::string& refused() const { return refused_; }
  // The files could not be written: the reason; the next commit tries again.
  const std::string& fileError() const { return fileError_; }

 private:
  struct Segment {
    uint64_t number;
    size_t records;
    uint64_t fileBytes;
  };
  bool openFolder();
  bool adoptOldFile(const std::string& path);
  bool readSegments();
  void dropFront();
  bool appendRecord(const std::string& m);
  bool writeSegmentFile(uint64_t number, const std::string& bytes);
  void rebuild();
  void closeTail();
  void fail(const std::string& why);
  std::string segmentPath(uint64_t number) const;

  std::string folder_;
  size_t limit_;
  size_t segmentBytes_;
  std::string oldFile_;
  int dirFd_ = -1;
  int tailFd_ = -1;                 // open for appending to segments_.back()
  std::deque<std::string> items_;   // the unsent, oldest first
  size_t bytes_ = 0;                // their bytes
  std::deque<Segment> segments_;    // oldest first; together they hold gone_ + items_
  size_t gone_ = 0;                 // records at the start of segments_.front() sent or dropped
  uint64_t nextNumber_ = 1;         // 0 is the earlier version's file
  bool unsynced_ = false;           // written since the last commit
  bool dirChanged_ = false;         // a segment made since the last commit
  bool broken_ = false;             // the files disagree with memory: rebuilt at the next commit
  std::string refused_, fileError_;
};

}  // namespace tw
