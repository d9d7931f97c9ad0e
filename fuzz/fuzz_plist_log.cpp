// A log file the user opens: bytes through the property-list reader into a
// log, merged the way Open merges, then saved and read back. The reader takes
// a path, so the bytes go to an in-memory file named through /proc. The pull
// reader must also see the same document whether it has the bytes at once or
// gets them in small pieces (the first byte picks their size), and whether
// it takes leaf elements whole or tag by tag, and read in parts side by side
// must give what one pass gives.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/Log.h"
#include "core/NetworkLog.h"
#include "formats/Plist.h"
#include "formats/XmlPull.h"
#include "platform/files/LogFile.h"
#include "support/PullEvents.h"

namespace {

int memFile() {
  static int fd = memfd_create("fuzz-plist", 0);
  return fd;
}

std::string fill(const uint8_t* data, size_t size) {
  int fd = memFile();
  if (fd < 0) std::abort();
  if (ftruncate(fd, 0) != 0) std::abort();
  size_t done = 0;
  while (done < size) {
    ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  return "/proc/self/fd/" + std::to_string(fd);
}

const std::string& outPath() {
  static std::string p = [] {
    // Saves flush to disk; on tmpfs that costs nothing.
    char shm[] = "/dev/shm/fuzz-plist-XXXXXX", tmp[] = "/tmp/fuzz-plist-XXXXXX";
    char* dir = mkdtemp(shm);
    if (!dir) dir = mkdtemp(tmp);
    if (!dir) std::abort();
    static std::string keep = dir;
    std::atexit([] {
      std::remove((keep + "/out.plist").c_str());
      rmdir(keep.c_str());
    });
    return keep + "/out.plist";
  }();
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tw::setLogSink([](std::string_view) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The generic parser: whatever it accepts must serialize and parse back.
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto v = tw::plist::parse(text)) {
    std::string again = tw::plist::serialize(*v);
    std::string error;
    auto back = tw::plist::parse(again, &error);
    if (!back) {
      std::fprintf(stderr, "written text does not parse back: %s\n%s\n", error.c_str(), again.c_str());
      std::abort();
    }
  }

  {
    tw::plist::XmlPull whole(text);
    std::string want = tw::test::pullEvents(whole);
    tw::plist::XmlPull pieces(text, size ? 1 + data[0] % 13 : 1);
    std::string got = tw::test::pullEvents(pieces);
    if (got != want) {
      std::fprintf(stderr, "in pieces:\n%s\nat once:\n%s\n", got.c_str(), want.c_str());
      std::abort();
    }
    tw::plist::XmlPull quickWhole(text), quickPieces(text, size ? 1 + data[0] % 13 : 1);
    for (tw::plist::XmlPull* quick : {&quickWhole, &quickPieces}) {
      got = tw::test::pullEvents(*quick, 1 << 30, true);
      if (got != want) {
        std::fprintf(stderr, "leaves taken whole:\n%s\nby tags:\n%s\n", got.c_str(), want.c_str());
        std::abort();
      }
    }
  }

  // The log reader and the merge of Open, into a log that already holds an entry.
  std::string path = fill(data, size);
  tw::NetworkLog log;
  tw::NetworkRecord seed;
  seed.set(tw::key::mac, tw::Value::string("00:11:22:33:44:55"));
  seed.set(tw::key::ssid, tw::Value::string("seed"));
  log.insertTop(tw::makeShared(seed));
  std::string error;
  auto records = tw::readXmlLog(path, &error);

  // Read in parts split at every "<dict" or at a few (the last byte picks),
  // the records or the error are the one pass's.
  {
    const size_t parts = size == 0 || data[size - 1] % 2 ? size + 1 : 2 + data[size - 1] % 9;
    std::string partedError;
    auto parted = tw::readXmlLogInParts(path, parts, 2, &partedError);
    bool same = parted.has_value() == records.has_value() && partedError == error &&
                (!records || records->size() == parted->size());
    for (size_t i = 0; same && records && i < records->size(); ++i) {
      const tw::NetworkRecord &a = (*records)[i], &b = (*parted)[i];
      same = a.size() == b.size();
      for (size_t k = 0; same && k < a.size(); ++k) same = a.keyAt(k) == b.keyAt(k) && a.valueAt(k) == b.valueAt(k);
    }
    if (!same) {
      std::fprintf(stderr, "in %zu parts: %s (%zu records) against one pass: %s (%zu records)\n", parts,
                   partedError.c_str(), parted ? parted->size() : 0, error.c_str(), records ? records->size() : 0);
      std::abort();
    }
  }
  if (!records) return 0;
  for (auto& r : *records) tw::mergeLoaded(log, tw::makeShared(std::move(r)));
  // Every entry with a mac text is found at its row or above it.
  for (size_t i = 0; i < log.size(); ++i) {
    const tw::Value* mac = log.at(i)->get(tw::key::mac);
    if (mac && mac->isString() && log.findFirst(mac->asString()) > i) std::abort();
  }

  // What was read saves and reads back with the same entries.
  if (!tw::saveXmlLog(log, outPath())) return 0;
  auto reread = tw::readXmlLog(outPath());
  if (!reread || reread->size() != log.size()) std::abort();
  return 0;
}
