// The publisher's spool through a long outage: the spool is at its limit and
// every cycle brings one more message, so each push drops the oldest. Prints
// the bytes the process wrote (write(2) bytes, "wchar", and the bytes sent to
// the disk, "write_bytes", both from /proc/self/io) against the messages' own
// bytes, and the time per message. Pushes as the publisher does: one message
// a cycle, then one commit.
//
//   spool_bench [LIMIT_MB [MESSAGES [MESSAGE_BYTES [FOLDER]]]]   (default 5 2000 16384, a folder in the build tree)
//
// Builds against the spool of earlier versions too (a file, no commit), so
// that the same program measures both.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/mqtt/Spool.h"

namespace {

struct Io {
  unsigned long long wchar = 0, writeBytes = 0;
};

Io io() {
  std::ifstream f("/proc/self/io");
  std::string key;
  unsigned long long v = 0;
  Io r;
  while (f >> key >> v) {
    if (key == "wchar:") r.wchar = v;
    if (key == "write_bytes:") r.writeBytes = v;
  }
  return r;
}

template <class S>
void commitIfAny(S& s) {
  if constexpr (requires { s.commit(); }) s.commit();
}

}  // namespace

int main(int argc, char** argv) {
  const size_t limitMb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 5;
  const size_t messages = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 2000;
  const size_t messageBytes = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 16384;
  const std::string folder = argc > 4 ? argv[4] : TARNWICK_BINARY_DIR "/spool-bench";
  namespace fs = std::filesystem;
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string path = folder + "/spool";

  // Messages that look like a cycle's JSON and differ from each other.
  std::string base;
  while (base.size() < messageBytes) base += "{\"mac\":\"02:00:00:00:00:00\",\"ssid\":\"net\",\"signaldbm\":-61},";
  base.resize(messageBytes);

  unsigned long long own = 0, dropped = 0;
  const Io before = io();
  const auto start = std::chrono::steady_clock::now();
  {
    tw::Spool spool(path, limitMb << 20);
    for (size_t i = 0; i < messages; ++i) {
      std::string m = base;
      const std::string n = std::to_string(i);
      m.replace(0, n.size(), n);
      own += m.size();
      dropped += spool.push(std::move(m));
      commitIfAny(spool);
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const Io after = io();
  const double wchar = double(after.wchar - before.wchar), disk = double(after.writeBytes - before.writeBytes);
  std::printf("limit %zu MB, %zu messages of %zu bytes (%llu dropped): messages' own bytes %.1f MB\n", limitMb,
              messages, messageBytes, dropped, own / 1e6);
  std::printf("written: %.1f MB by write(2) (%.2f x own), %.1f MB to the disk (%.2f x own); %.1f us per message\n",
              wchar / 1e6, wchar / double(own), disk / 1e6, disk / double(own), seconds * 1e6 / double(messages));
  fs::remove_all(folder);
  return 0;
}
