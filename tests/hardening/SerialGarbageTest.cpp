// A receiver that sends garbage: 100 kB/s of noise, damaged sentences and
// sentences that carry no other position for a minute through a pseudo-terminal into the real opener and
// reader. The position must not move, the reader must still be there at the
// end, and the memory must stay flat. TW_GARBAGE_SECONDS shortens the run.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "support/Wait.h"
#include "ProcStatus.h"
#include "core/Log.h"
#include "core/Position.h"
#include "platform/serial/SerialLine.h"

namespace tw {
namespace {

using namespace std::chrono_literals;

class PositionClient : public SerialReaderClient {
 public:
  explicit PositionClient(Position& p) : p_(p) {}
  void readerStarted() override {}
  void chunkRead(const char* bytes, size_t count) override {
    p_.scanSentence(bytes, count);
    chunks.fetch_add(1);
  }
  void readerStopped() override { stopped.store(true); }
  std::atomic<long> chunks{0};
  std::atomic<bool> stopped{false};

 private:
  Position& p_;
};

// Noise with the texts a confused receiver or another talker would send.
std::string garbage(std::mt19937& rng, size_t n) {
  static const std::string kSentences[] = {
      "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n",
      "$GNGGA,092750.000,5321.6802,S,00630.3372,W,1,8,1.03,61.7,M,55.2,M,,*76\r\n",
      "$GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00*74\r\n",
      "GPGGA,123519,1111.111,S,02222.222,W\r\n",
      "$GPGG,123519,1111.111,S,02222.222,W\r\n",
      "$gpgga,123519,1111.111,S,02222.222,W\r\n",
      "\x04", "\x04\x04\n", "\x03\x1A\x11\x13", "\x7F\x15\x17\x16\x12", std::string(5000, 'x'),
  };
  std::string out;
  out.reserve(n + 128);
  while (out.size() < n) {
    if (rng() % 4 == 0) {
      out += kSentences[rng() % std::size(kSentences)];
    } else {
      for (int i = 0, len = static_cast<int>(rng() % 200); i < len; ++i) out += static_cast<char>(rng());
    }
  }
  out.resize(n);
  // Whatever the dice said, no $GPGGA may be in it.
  for (size_t at; (at = out.find("$GPGGA")) != std::string::npos;) out[at + 1] = 'X';
  return out;
}

// False when the line takes nothing for half a minute (a loaded machine
// may leave the reader waiting a while, but not that long): nobody reads it.
bool writeAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 30000) != 1) return false;
    ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EAGAIN) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

using test::waitFor;

// Whole lines sent to the reader's end of the line and not read yet.
int unread(const SerialLine& line) {
  int n = -1;
  return ::ioctl(line.fd.load(), FIONREAD, &n) == 0 ? n : -1;
}

// The last position taken, fresh or not: a minute of garbage outlasts the
// freshness of any fix.
std::string where(const Position& p) {
  return Position::letterNumber(p.nsdir(), p.lat()) + ' ' + Position::letterNumber(p.ewdir(), p.lon());
}

TEST(SerialGarbage, PositionStaysAndMemoryStaysFlat) {
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  std::string lines;
  setLogSink([&](std::string_view l) { lines += l; });

  SerialLine line;
  ASSERT_GE(openSerialPort(line, name), 0) << lines;
  ::close(slave);  // the reader's descriptor keeps the line open
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

  Position pos;
  pos.wake();
  PositionClient client(pos);
  std::thread reader([&] { readLoop(line, client, 200ms); });

  // A real fix first, so that "unchanged" means something.
  ASSERT_TRUE(writeAll(master, "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n"));
  ASSERT_TRUE(waitFor("pos.lat() != 0.0f", [&] { return pos.lat() != 0.0f; }));
  const std::string fix = where(pos);
  EXPECT_EQ(fix, "N 4807.038000 E 1131.000000");

  const char* env = std::getenv("TW_GARBAGE_SECONDS");
  const int seconds = env ? std::atoi(env) : 60;
  constexpr size_t kPerTick = 10 * 1024;  // every 100 ms: 100 kB/s
  std::mt19937 rng(4800);
  // The first seconds warm the allocator up; memory is measured from then on.
  long rssStart = -1, rssMax = 0;
  size_t sent = 0;
  auto next = std::chrono::steady_clock::now();
  for (int tick = 0; tick < seconds * 10; ++tick) {
    ASSERT_TRUE(writeAll(master, garbage(rng, kPerTick)))
        << "tick " << tick << ": the line is not read any more; reader running: " << line.running.load() << "; "
        << lines;
    sent += kPerTick;
    if (tick == 20 || (tick == seconds * 10 - 1 && rssStart < 0)) rssStart = hardening::rssKb();
    rssMax = std::max(rssMax, hardening::rssKb());
    ASSERT_EQ(where(pos), fix) << "tick " << tick;
    ASSERT_TRUE(line.running.load()) << "tick " << tick << ": the reader gave up on a noisy line; " << lines;
    next += 100ms;
    std::this_thread::sleep_until(next);
  }
  // The reader takes what is queued (the newline ends the last line).
  ASSERT_TRUE(writeAll(master, "\n"));
  ASSERT_TRUE(waitFor("the reader to take every line sent", [&] { return unread(line) == 0; }))
      << unread(line) << " bytes unread";
  const long rssEnd = hardening::rssKb();
  std::printf("garbage: %zu bytes in %d s, %ld chunks read; VmRSS %ld kB after warm-up, %ld kB at the end, "
              "highest %ld kB, VmHWM %ld kB\n",
              sent, seconds, client.chunks.load(), rssStart, rssEnd, rssMax, hardening::peakRssKb());

  EXPECT_EQ(where(pos), fix);
  EXPECT_TRUE(line.running.load()) << "the reader gave up on a noisy line: " << lines;
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer holds freed blocks in quarantine, so the resident size
  // grows with any allocation; its leak check stands in for the bound here.
  (void)rssEnd;
#else
  EXPECT_LT(rssEnd - rssStart, 2048) << "memory grew by " << rssEnd - rssStart << " kB";
#endif

  // Still listening: a new fix arrives.
  ASSERT_TRUE(writeAll(master, "$GPGGA,123520,5107.500,S,00012.250,W,1,08,0.9,545.4,M,46.9,M,,*42\r\n"));
  EXPECT_TRUE(waitFor("pos.nsdir() == 'S'", [&] { return pos.nsdir() == 'S'; }));
  EXPECT_EQ(pos.positionAsString(), "S 5107.500000 W 12.250000");

  line.stop.store(1);
  reader.join();
  ::close(master);
  setLogSink({});
}

// A single end-of-file character of line noise reads as an empty line on a
// canonical terminal; the reader must take it as that, not as the end.
TEST(SerialEof, StrayEndOfFileCharacterDoesNotEndTheReader) {
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  SerialLine line;
  ASSERT_GE(openSerialPort(line, name), 0);
  ::close(slave);
  Position pos;
  pos.wake();
  PositionClient client(pos);
  std::thread reader([&] { readLoop(line, client, 200ms); });
  ASSERT_TRUE(writeAll(master, "\x04"));
  ASSERT_TRUE(writeAll(master, "\x04\x04$GPRMC,1\r\n\x04"));
  // A fix after them is read only by a reader still running past them.
  ASSERT_TRUE(writeAll(master, "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n"));
  EXPECT_TRUE(waitFor("the fix after the end-of-file characters", [&] { return pos.lat() != 0.0f; }))
      << "reader running: " << line.running.load();
  EXPECT_TRUE(line.running.load());
  line.stop.store(1);
  reader.join();
  ::close(master);
}

}  // namespace
}  // namespace tw
