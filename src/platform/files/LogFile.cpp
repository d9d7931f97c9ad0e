#include "platform/files/LogFile.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "core/AtomicFile.h"
#include "core/Cpus.h"
#include "core/Log.h"
#include "formats/XmlLog.h"
#include "platform/files/FileBytes.h"
#include "platform/files/PlistFile.h"

namespace tw {
namespace {

// Bytes gathered before each write: large enough for few system calls,
// small enough that a 100k log is never held as one text.
constexpr size_t kChunkBytes = size_t{1} << 20;

// Records one formatting thread does at a time (about 1.3 MB of text: the
// smaller the block, the more of it is still in the cache when written), and
// the most threads a save adds: the disk, not the formatting, is then the limit.
constexpr size_t kBlockRecords = 2048;
constexpr unsigned kMaxFormatters = 3;
// Below this many blocks starting the threads costs more than they save
// (a 10k log: 5 ms on one thread, 8 ms on two).
constexpr size_t kThreadedBlocks = 16;

template <class RecordAt>
bool writeOnOneThread(ByteSink& sink, size_t count, RecordAt& recordAt) {
  xmllog::Block part(kChunkBytes + 64 * 1024);
  for (size_t i = 0; i < count; ++i) {
    part.add(recordAt(i));
    if (part.size() >= kChunkBytes || part.holdsLargeData()) {
      if (!part.writeTo(sink)) return false;
      part.clear();
    }
  }
  return part.writeTo(sink);
}

// Blocks of records formatted on a few threads, each into its own part, and
// written in order by this one while the next are formatted. Thread t does
// blocks t, t + threads, ... into its two parts in turn, for the whole save.
// Threads read only the records, which nobody changes meanwhile; a part
// passes between threads through its lane's two counters alone.
template <class RecordAt>
bool writeOnThreads(ByteSink& sink, size_t count, RecordAt& recordAt, unsigned threads) {
  const size_t blocks = (count + kBlockRecords - 1) / kBlockRecords;
  struct Part {
    xmllog::Block block{kBlockRecords * 720};  // a block of scanned records without growing
    bool failed = false;
  };
  struct Lane {
    Part parts[2];
    std::atomic<size_t> formatted{0}, written{0};  // blocks of this lane
  };
  constexpr size_t kStop = SIZE_MAX / 2;  // "written" that frees every part: the formatter stops
  auto lanes = std::make_unique<Lane[]>(threads);
  auto format = [&](Part& part, size_t block) noexcept {
    try {
      part.block.clear();
      for (size_t i = block * kBlockRecords, end = std::min(count, i + kBlockRecords); i < end; ++i)
        part.block.add(recordAt(i));
    } catch (...) {
      part.failed = true;
    }
  };
  auto run = [&](unsigned t) noexcept {
    Lane& lane = lanes[t];
    for (size_t j = 0; t + j * threads < blocks; ++j) {
      // Part j % 2 is free once this lane's block j - 2 is written.
      for (size_t w; (w = lane.written.load(std::memory_order_acquire)) + 2 <= j;)
        lane.written.wait(w, std::memory_order_acquire);
      if (lane.written.load(std::memory_order_relaxed) >= kStop) return;
      format(lane.parts[j % 2], t + j * threads);
      lane.formatted.store(j + 1, std::memory_order_release);
      lane.formatted.notify_one();
    }
  };
  std::vector<std::jthread> running(threads);  // joined when it goes, after the stop below
  struct StopAll {
    Lane* lanes;
    unsigned n;
    ~StopAll() {
      for (unsigned t = 0; t < n; ++t) {
        lanes[t].written.store(kStop, std::memory_order_release);
        lanes[t].written.notify_one();
      }
    }
  } stopAll{lanes.get(), threads};
  for (unsigned t = 0; t < threads; ++t) {
    try {
      running[t] = std::jthread(run, t);
    } catch (const std::system_error&) {
      // No thread to be had: this one formats that lane's blocks.
    }
  }
  for (size_t block = 0; block < blocks; ++block) {
    const unsigned t = static_cast<unsigned>(block % threads);
    const size_t j = block / threads;
    Lane& lane = lanes[t];
    Part& part = lane.parts[j % 2];
    if (!running[t].joinable())
      format(part, block);
    else
      for (size_t f; (f = lane.formatted.load(std::memory_order_acquire)) <= j;)
        lane.formatted.wait(f, std::memory_order_acquire);
    if (part.failed) throw std::bad_alloc();
    if (!part.block.writeTo(sink)) return false;
    lane.written.store(j + 1, std::memory_order_release);
    lane.written.notify_one();
  }
  return true;
}

template <class RecordAt>
bool writeLogFile(const std::string& path, size_t count, RecordAt& recordAt, std::string& error) {
  AtomicFile file(path);
  files::FileSink sink(file);
  bool ok = file.open(&error);
  if (ok) {
    ok = file.write(xmllog::head(count));
    unsigned threads = std::min(kMaxFormatters, usableCpus());
    if (ok && count >= kThreadedBlocks * kBlockRecords && threads > 1)
      ok = writeOnThreads(sink, count, recordAt, threads);
    else if (ok)
      ok = writeOnOneThread(sink, count, recordAt);
    if (ok) ok = file.write(xmllog::tail(count));
    if (!ok) error = file.failure();
    ok = ok && file.commit(&error);
  }
  return ok;
}

// Never throws: a save that runs out of memory fails, saying so, and the
// earlier file is kept (the temporary one goes with the AtomicFile).
template <class RecordAt>
bool writeLog(const std::string& path, size_t count, RecordAt recordAt, std::string* why = nullptr) {
  std::string error;
  bool ok = false;
  try {
    ok = writeLogFile(path, count, recordAt, error);
  } catch (const std::bad_alloc&) {
    error = "out of memory";
  }
  if (!ok) {
    logLine("write array failed\n");
    // A caller that takes the reason tells it, with the file, once.
    if (why) *why = error;
    else logf("%s: %s", path.c_str(), error.c_str());
  }
  return ok;
}

}  // namespace

bool saveXmlLog(const std::vector<NetworkRecord>& entries, const std::string& path) {
  return writeLog(path, entries.size(), [&](size_t i) -> const NetworkRecord& { return entries[i]; });
}

bool saveXmlLog(const NetworkLog& log, const std::string& path) {
  return writeLog(path, log.size(), [&](size_t i) -> const NetworkRecord& { return *log.at(i); });
}

bool saveXmlLog(const LogSnapshot& entries, const std::string& path, std::string* why) {
  return writeLog(path, entries.size(), [&](size_t i) -> const NetworkRecord& { return entries.at(i); }, why);
}

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

// Peak memory of a load per byte of file: 0.66 measured by bench/logfiles
// (log_scale, 100k and 1M records of Tarnwick's shape: the records, the
// index and the buffers of the load); the rest is margin for other shapes.
// A file that is mostly one large <data> costs its decoded bytes, 0.75 of
// its size, and the block's last growth, an eighth of that (bigdata.py).
constexpr double kBytesPerFileByte = 0.9;

std::string mib(uint64_t bytes) { return std::to_string((bytes + kMiB - 1) / kMiB) + " MiB"; }

// Refuses a file whose records would not fit in the memory left.
bool fitsInMemory(const std::string& path, std::string* why) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;  // the reader says why
  auto available = availableMemory();
  uint64_t need = memoryNeededFor(static_cast<uint64_t>(st.st_size));
  if (!available || need <= *available) return true;
  *why = "file too large for the memory available (" + std::to_string(st.st_size) + " bytes need about " +
         mib(need) + ", " + mib(*available) + " available)";
  return false;
}

// Files from this size are read in parts side by side when there are CPUs
// for it: below it the threads cost more than they save.
constexpr uint64_t kPartedBytes = uint64_t{2} << 20;
constexpr unsigned kMaxReaders = 8;  // a 1M log reads in half the time on eight as on four

// Large blocks straight from the kernel: once a part's records have moved
// on, its block gives its pages back at once, where malloc might keep it
// for later and the read's peak would hold the records twice.
template <class T>
struct PageAllocator {
  using value_type = T;
  static constexpr size_t kMapped = size_t{1} << 20;
  PageAllocator() = default;
  template <class U>
  PageAllocator(const PageAllocator<U>&) {}
  T* allocate(size_t n) {
    if (n * sizeof(T) < kMapped) return std::allocator<T>().allocate(n);
    void* p = ::mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) {
    if (n * sizeof(T) < kMapped) std::allocator<T>().deallocate(p, n);
    else ::munmap(p, n * sizeof(T));
  }
  template <class U>
  bool operator==(const PageAllocator<U>&) const { return true; }
};

// What one part's records go to before they join the others; the parent
// sink says how each is kept, on the part's own thread.
template <class Sink>
struct PartSink {
  using Item = typename decltype(Sink::records)::value_type;
  const Sink* parent = nullptr;
  std::vector<Item, PageAllocator<Item>> records;
  size_t dropped = 0;
  void add(NetworkRecord&& r) {
    if (!parent->put(records, std::move(r))) ++dropped;
  }
};

// The file's parts, each into a sink and reader of its own, on up to
// threads threads that share only the descriptor and two atomics; then the
// records in file order into out. False, out untouched, when the file cannot
// be split or any part fails: the caller reads it in one pass.
template <class Sink>
bool readParts(const std::string& path, size_t parts, unsigned threads, Sink& out, size_t* skipped, xmllog::LeftOut* left) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const auto size = static_cast<uint64_t>(st.st_size);
  std::vector<uint64_t> starts = plist::arrayPartStarts(fd, size, parts);
  if (starts.empty()) return false;
  starts.insert(starts.begin(), 0);
  starts.push_back(size);
  const size_t n = starts.size() - 1;

  struct Part {
    PartSink<Sink> sink;
    size_t skipped = 0;
    xmllog::LeftOut left;
    bool ok = false;
  };
  std::vector<Part> done(n);
  for (Part& part : done) part.sink.parent = &out;
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  auto work = [&]() noexcept {
    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < n;) {
      Part& part = done[i];
      try {
        // The reader and its pool end on this thread, with the part.
        xmllog::RecordReader<PartSink<Sink>> reader(part.sink);
        part.ok = plist::readArrayPart(fd, starts[i], starts[i + 1], i + 1 == n, reader, &stop);
        part.skipped = reader.skipped;
        part.left = reader.left;
      } catch (...) {
        part.ok = false;  // the one pass meets it again and says so
      }
      if (!part.ok) stop.store(true, std::memory_order_relaxed);
    }
  };
  sideBySide(static_cast<unsigned>(std::min<size_t>(threads, n)), [&](unsigned) { work(); });
  size_t total = 0, other = 0, dropped = 0;
  for (const Part& part : done) {
    if (!part.ok) return false;
    total += part.sink.records.size();
    other += part.skipped;
    dropped += part.sink.dropped;
    left->add(part.left);
  }
  out.records.reserve(out.records.size() + total);
  for (Part& part : done) {
    for (auto& r : part.sink.records) out.records.push_back(std::move(r));
    decltype(part.sink.records)().swap(part.sink.records);  // its pages go now
  }
  out.dropped += dropped;
  *skipped = other;
  return true;
}

template <class Sink>
bool readInto(const std::string& path, Sink& sink, std::string* error, size_t parts = 0, unsigned threads = 0,
              bool* parted = nullptr) {
  std::string why;
  bool ok = fitsInMemory(path, &why);
  if (ok && parts == 0) {
    struct stat st {};
    threads = std::min(kMaxReaders, usableCpus());
    if (threads > 1 && ::stat(path.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) >= kPartedBytes)
      parts = 4 * threads;  // more parts than threads: a thread slowed by others' work takes fewer
  }
  if (parted) *parted = false;
  if (ok && parts > 1) {
    size_t skipped = 0;
    xmllog::LeftOut left;
    bool read = false;
    try {
      read = readParts(path, parts, std::max(threads, 1u), sink, &skipped, &left);
    } catch (const std::bad_alloc&) {
      read = false;  // the one pass below may still fit
      sink.records.clear();
      sink.dropped = 0;
    }
    if (read) {
      if (parted) *parted = true;
      if (skipped != 0) logf("%s: skipped %zu array elements that are not dictionaries", path.c_str(), skipped);
      xmllog::tellLeftOut(path, left);
      return true;
    }
  }
  xmllog::RecordReader<Sink> reader(sink);
  try {
    ok = ok && plist::readArrayFile(path, reader, &why);
  } catch (const std::bad_alloc&) {
    ok = false;
    why = "out of memory";
  }
  if (!ok) {
    logf("File read %s failed\n", path.c_str());
    logf("%s: %s", path.c_str(), why.c_str());
    if (error) *error = why;
    return false;
  }
  if (reader.skipped != 0)
    logf("%s: skipped %zu array elements that are not dictionaries", path.c_str(), reader.skipped);
  xmllog::tellLeftOut(path, reader.left);
  return true;
}

// A sink's put files one record into a list, its own or a part's, on
// whichever thread read it; false when it drops the record.
struct VectorSink {
  std::vector<NetworkRecord> records;
  size_t dropped = 0;
  template <class List>
  bool put(List& into, NetworkRecord&& r) const {
    into.push_back(std::move(r));
    return true;
  }
  void add(NetworkRecord&& r) { put(records, std::move(r)); }
};

struct SharedSink {
  std::vector<RecordPtr> records;
  size_t dropped = 0;
  RecordFilter keep = nullptr;
  template <class List>
  bool put(List& into, NetworkRecord&& r) const {
    if (keep && !keep(r)) return false;
    into.push_back(makeShared(std::move(r)));
    return true;
  }
  void add(NetworkRecord&& r) {
    if (!put(records, std::move(r))) ++dropped;
  }
};

}  // namespace

uint64_t memoryNeededFor(uint64_t fileBytes) {
  return static_cast<uint64_t>(static_cast<double>(fileBytes) * kBytesPerFileByte) + 16 * kMiB;
}

std::optional<uint64_t> availableMemory() {
  // TARNWICK_MEMAVAILABLE_BYTES stands in for the kernel's figure, so that
  // tests can make a file too large for memory without filling the disk.
  if (const char* e = std::getenv("TARNWICK_MEMAVAILABLE_BYTES"); e && *e) {
    uint64_t v = 0;
    auto [p, ec] = std::from_chars(e, e + std::strlen(e), v);
    if (ec == std::errc() && *p == '\0') return v;
  }
  std::optional<uint64_t> available;
  if (std::FILE* f = std::fopen("/proc/meminfo", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      unsigned long long v = 0;
      if (std::sscanf(line, "MemAvailable: %llu kB", &v) == 1) {
        available = uint64_t{v} * 1024;
        break;
      }
    }
    std::fclose(f);
  }
  // Under a limit on the address space (ulimit -v, prlimit --as) what is
  // left of it is all a read may take, however much memory is free.
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    uint64_t used = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "re")) {
      unsigned long long pages = 0;
      if (std::fscanf(f, "%llu", &pages) == 1) used = uint64_t{pages} * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
      std::fclose(f);
    }
    const uint64_t left = limit.rlim_cur > used ? limit.rlim_cur - used : 0;
    available = available ? std::min(*available, left) : left;
  }
  return available;
}

std::optional<std::vector<NetworkRecord>> readXmlLog(const std::string& path, std::string* error) {
  VectorSink sink;
  if (!readInto(path, sink, error)) return std::nullopt;
  return std::move(sink.records);
}

std::optional<std::vector<NetworkRecord>> readXmlLogInParts(const std::string& path, size_t parts, unsigned threads,
                                                            std::string* error, bool* parted) {
  VectorSink sink;
  if (!readInto(path, sink, error, std::max<size_t>(parts, 1), threads, parted)) return std::nullopt;
  return std::move(sink.records);
}

std::optional<std::vector<RecordPtr>> readSharedXmlLog(const std::string& path, RecordFilter keep, size_t* dropped,
                                                       std::string* error) {
  SharedSink sink;
  sink.keep = keep;
  if (!readInto(path, sink, error)) return std::nullopt;
  if (dropped) *dropped = sink.dropped;
  return std::move(sink.records);
}

bool openXmlLog(NetworkLog& log, const std::string& path, std::string* error) {
  SharedSink sink;
  if (!readInto(path, sink, error)) return false;
  if (!log.appendAllToEmpty(sink.records, usableCpus())) {
    log.reserve(log.size() + sink.records.size());
    for (size_t i = 0; i < sink.records.size(); ++i) {
      fetchAheadOfMerge(log, sink.records, i);
      mergeLoaded(log, std::move(sink.records[i]));
    }
  }
  bool big = sink.records.size() > 10000;
  std::vector<RecordPtr>().swap(sink.records);  // assigning {} would keep its memory
  // The load's buffers and the pool leave free pages among the records: give them back.
  if (big) ::malloc_trim(0);
  return true;
}

}  // namespace tw
