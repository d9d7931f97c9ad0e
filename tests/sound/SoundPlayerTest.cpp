// Playing sounds by name through a recording audio backend, and through the
// real PulseAudio path with no server to talk to.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "core/Log.h"
#include "platform/sound/SoundPlayer.h"

namespace {

// Records every call; can hold the worker inside open() or the first write()
// until the test lets go, like a server that does not answer.
class RecordingBackend final : public tw::AudioBackend {
 public:
  struct Stream {
    tw::PcmFormat format;
    std::size_t written = 0;
    int flushes = 0;
  };

  // Guards the streams and the counters, which the worker changes while the test reads them. A
  // test takes it itself when it looks into streams directly.
  std::mutex m;
  // Carries both signals: hold() announces that the worker has arrived, release() that it may go
  // on. Each waiter checks its own condition, so a wake-up meant for the other does no harm.
  std::condition_variable cv;
  std::vector<Stream> streams;
  bool holdOpen = false;
  bool holdFirstWrite = false;
  // Stays true after the first hold, so waitUntilHeld() tells that a hold was reached, not that
  // one is still going on.
  bool insideHold = false;
  bool fail = false;
  // Counted before a hold or a failure, so a refused attempt shows here although it adds no
  // stream.
  int opens = 0;  // connect attempts

  void release() {
    std::lock_guard lock(m);
    // Clearing holdFirstWrite is also what limits the hold to the first write: later writes find
    // it false and pass straight through.
    holdOpen = holdFirstWrite = false;
    cv.notify_all();
  }
  ::testing::AssertionResult waitUntilHeld() {
    std::unique_lock lock(m);
    if (cv.wait_for(lock, std::chrono::seconds(30), [&] { return insideHold; })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the worker never reached the held call within 30 s";
  }
  // A test that failed before release() must not leave the worker stuck.
  void hold(std::unique_lock<std::mutex>& lock, bool& flag) {
    // The wait gives up the mutex, otherwise neither waitUntilHeld() nor release() could get in.
    // The flag is a reference to the backend's own member, so the condition sees release() change
    // it.
    insideHold = true;
    cv.notify_all();
    if (!cv.wait_for(lock, std::chrono::seconds(60), [&] { return !flag; }))
      ADD_FAILURE() << "the test never released the held call";
  }

  class Sink final : public tw::AudioSink {
   public:
    // Keeps an index and not a pointer to the stream, because a later open() may grow the vector
    // and move its elements. The backend must outlive the sink.
    Sink(RecordingBackend& b, size_t i) : b_(b), i_(i) {}
    bool write(const std::int16_t*, std::size_t count) override {
      std::unique_lock lock(b_.m);
      if (b_.holdFirstWrite) b_.hold(lock, b_.holdFirstWrite);
      // Added only after the hold, so a piece that was held still counts in full once it is
      // released.
      b_.streams[i_].written += count;
      return true;
    }
    void drain() override {}
    void flush() override {
      std::lock_guard lock(b_.m);
      b_.streams[i_].flushes++;
    }

   private:
    RecordingBackend& b_;
    size_t i_;
  };

  std::unique_ptr<tw::AudioSink> open(const tw::PcmFormat& format, const std::string&, std::string& error) override {
    std::unique_lock lock(m);
    ++opens;
    if (holdOpen) hold(lock, holdOpen);
    if (fail) {
      error = "no device here";
      return nullptr;
    }
    // Reached only by a successful open. The lock is still held, so the index handed to the sink
    // on the next line is that of this very entry.
    streams.push_back({format, 0, 0});
    return std::make_unique<Sink>(*this, streams.size() - 1);
  }

  std::size_t totalWritten() {
    std::lock_guard lock(m);
    std::size_t n = 0;
    for (auto& s : streams) n += s.written;
    return n;
  }
};

class LogCapture {
 public:
  LogCapture() {
    // The sink captures this, so the destructor takes it away before the lines are gone. Tests
    // declare the capture ahead of the player, which is then destroyed first.
    tw::setLogSink([this](std::string_view line) {
      std::lock_guard lock(m_);
      lines_.emplace_back(line);
    });
  }
  ~LogCapture() { tw::setLogSink({}); }
  std::vector<std::string> lines() {
    std::lock_guard lock(m_);
    return lines_;
  }

 private:
  std::mutex m_;
  std::vector<std::string> lines_;
};

// The length expected of a sound played in full, in the unit that Sink::write() adds up. A file
// that cannot be decoded counts as 0.
std::size_t framesOf(const std::string& name) {
  auto pcm = tw::decodeSoundFile(tw::soundFolder() + "/" + name + ".aiff");
  return pcm ? pcm->samples.size() : 0;
}

TEST(NamedSoundPlayer, PlaysTheWholeNamedFileInItsOwnFormat) {
  auto backend = std::make_shared<RecordingBackend>();
  tw::NamedSoundPlayer player(tw::soundFolder(), backend);
  player.play("Ping");
  ASSERT_TRUE(player.output().waitIdle()) << "the sound worker never went idle";
  std::lock_guard lock(backend->m);
  ASSERT_EQ(backend->streams.size(), 1u);
  EXPECT_EQ(backend->streams[0].format, (tw::PcmFormat{44100, 1}));
  EXPECT_EQ(backend->streams[0].written, framesOf("Ping"));
}

TEST(NamedSoundPlayer, NamesThatFindNoSoundPlayNothingAndAreReportedOnce) {
  LogCapture log;
  auto backend = std::make_shared<RecordingBackend>();
  tw::NamedSoundPlayer player(tw::soundFolder(), backend);
  // Nine names, one of them given twice, which makes the eight lines expected below. A wrong case,
  // a suffix, a path and a trailing line feed must each fail to match Ping.
  for (const char* name : {"NoSuchSound", "NoSuchSound", "", "ping", "Ping.aiff", "../sounds/Ping", "/etc/passwd",
                           "Ping\n", "."}) {
    player.play(name);
    EXPECT_FALSE(player.pathFor(name)) << name;
  }
  ASSERT_TRUE(player.output().waitIdle()) << "the sound worker never went idle";
  EXPECT_EQ(backend->totalWritten(), 0u);
  auto lines = log.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("\"NoSuchSound\"") != std::string::npos; }),
            1);
  EXPECT_EQ(lines.size(), 8u) << "one line per distinct bad name";
}

TEST(NamedSoundPlayer, AnUnknownNameLeavesAPlayingSoundAlone) {
  auto backend = std::make_shared<RecordingBackend>();
  backend->holdFirstWrite = true;
  tw::NamedSoundPlayer player(tw::soundFolder(), backend);
  player.play("Submarine");
  ASSERT_TRUE(backend->waitUntilHeld());
  player.play("NoSuchSound");
  backend->release();
  ASSERT_TRUE(player.output().waitIdle()) << "the sound worker never went idle";
  // Equality covers both directions: less would mean Submarine was cut, more that the unknown name
  // played something.
  EXPECT_EQ(backend->totalWritten(), framesOf("Submarine"));
}

TEST(NamedSoundPlayer, ASecondSoundCutsTheFirst) {
  auto backend = std::make_shared<RecordingBackend>();
  backend->holdFirstWrite = true;
  tw::NamedSoundPlayer player(tw::soundFolder(), backend);
  player.play("Submarine");
  ASSERT_TRUE(backend->waitUntilHeld());  // first piece of Submarine is on its way
  player.play("Tink");
  backend->release();
  ASSERT_TRUE(player.output().waitIdle()) << "the sound worker never went idle";
  const std::size_t written = backend->totalWritten();
  // The total is the held piece of Submarine, any further pieces before the cut, and Tink. It
  // stays below Submarine's length only if much of Submarine was never written.
  EXPECT_LT(written, framesOf("Submarine")) << "the first sound was cut";
  EXPECT_GE(written, framesOf("Tink")) << "the second played in full";
  std::lock_guard lock(backend->m);
  EXPECT_GE(backend->streams[0].flushes, 1) << "buffered audio of the first was dropped";
}

TEST(NamedSoundPlayer, PlayReturnsWhileTheServerHangs) {
  auto backend = std::make_shared<RecordingBackend>();
  backend->holdOpen = true;
  {
    // If play() or the destructor waited for the worker, release() below would not be reached, and
    // hold() would fail the test after its 60 s.
    tw::NamedSoundPlayer player(tw::soundFolder(), backend);
    player.play("Ping");
    ASSERT_TRUE(backend->waitUntilHeld());  // the worker is stuck connecting
    player.play("Glass");
    player.play("Pop");
    // and so is the destructor's caller not: the player goes away here
  }
  backend->release();  // the stuck worker finishes on its own
}

TEST(NamedSoundPlayer, NoDeviceLogsOneLineOnceAndPlaysNothing) {
  LogCapture log;
  auto backend = std::make_shared<RecordingBackend>();
  backend->fail = true;
  tw::NamedSoundPlayer player(tw::soundFolder(), backend);
  for (const char* name : {"Ping", "Submarine", "Ping"}) {
    player.play(name);
    // Waiting after each name settles one attempt before the next, so the single line expected
    // below stands for three separate plays.
    ASSERT_TRUE(player.output().waitIdle()) << "the sound worker never went idle";
  }
  EXPECT_TRUE(player.output().deviceFailed());
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("no audio output"), std::string::npos) << lines[0];
}

// A clock the test moves by hand; read by the caller and the worker.
struct ManualClock {
  // Milliseconds since the clock's epoch; atomic because two threads read it while the test moves
  // it.
  std::atomic<std::int64_t> ms{0};
  tw::AudioOutput::Clock clock() {
    return [this] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms.load())); };
  }
};

TEST(AudioOutput, AfterAFailedConnectNothingIsProducedOrRetriedFor30Seconds) {
  LogCapture log;
  ManualClock t;
  auto backend = std::make_shared<RecordingBackend>();
  backend->fail = true;
  tw::AudioOutput out("sound", backend, t.clock());
  std::atomic<int> produced{0};
  auto play = [&] {
    // Counts its own runs, which shows whether the output asked for audio at all. Each run yields
    // 4410 samples.
    out.enqueue(tw::AudioOutput::Producer([&]() -> std::optional<tw::Pcm> {
      ++produced;
      return tw::Pcm{{44100, 1}, std::vector<std::int16_t>(4410, 1)};
    }));
    ASSERT_TRUE(out.waitIdle()) << "the sound worker never went idle";
  };
  auto opens = [&] {
    std::lock_guard lock(backend->m);
    return backend->opens;
  };
  // The counts are totals so far, not per step. The failure at 0 blocks tries up to 29999; the one
  // at 30000 succeeds in trying, fails, and moves the next try to 60000.
  struct Step {
    std::int64_t atMs;
    int opens, produced;
    const char* what;
  } steps[] = {
      {0, 1, 1, "the first sound tries the device"},
      {0, 1, 1, "at once again: dropped"},
      {29999, 1, 1, "just inside the 30 s"},
      {30000, 2, 2, "30 s after the failure: one more try"},
      {30001, 2, 2, "which failed too and starts the wait again"},
      {59999, 2, 2, "still waiting"},
      {60000, 3, 3, "and the next try"},
  };
  for (const Step& s : steps) {
    t.ms = s.atMs;
    play();
    EXPECT_EQ(opens(), s.opens) << s.what;
    EXPECT_EQ(produced.load(), s.produced) << s.what;
  }
  EXPECT_TRUE(out.deviceFailed());
  EXPECT_EQ(log.lines().size(), 1u) << "one line for the whole outage";

  // A device that comes back is used at the next try, and from then on every time.
  backend->fail = false;
  // Exactly 30 s after the failure at 60000, the earliest moment for a new try. Two plays raise
  // produced from 3 to 5, and both are written: 2 x 4410 = 8820 samples.
  t.ms = 90000;
  play();
  play();
  EXPECT_FALSE(out.deviceFailed());
  EXPECT_EQ(produced.load(), 5);
  EXPECT_EQ(backend->totalWritten(), 2u * 4410u);
}

TEST(NamedSoundPlayer, WithoutADeviceSoundsAreNotDecodedOrRetriedAtEveryPlay) {
  ManualClock t;
  auto backend = std::make_shared<RecordingBackend>();
  backend->fail = true;
  tw::NamedSoundPlayer player(tw::soundFolder(), backend, t.clock());
  // The clock stays at 0, so all twenty plays fall within the wait that the first failure starts,
  // and only that one connects.
  for (int i = 0; i < 20; ++i) {
    player.play(i % 2 ? "Ping" : "Submarine");
    ASSERT_TRUE(player.output().waitIdle()) << "the sound worker never went idle";
  }
  std::lock_guard lock(backend->m);
  EXPECT_EQ(backend->opens, 1);
}

TEST(NamedSoundPlayer, PulseAudioWithoutAServerLogsOnceAndCarriesOn) {
  ::setenv("PULSE_SERVER", "unix:/nonexistent/tarnwick-test-socket", 1);
  LogCapture log;
  tw::NamedSoundPlayer player;  // the real backend
  player.play("Ping");
  ASSERT_TRUE(player.output().waitIdle()) << "the sound worker never went idle";
  player.play("Tink");
  ASSERT_TRUE(player.output().waitIdle()) << "the sound worker never went idle";
  EXPECT_TRUE(player.output().deviceFailed());
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  // rfind with position 0 can match only at the start, so this checks the line's beginning.
  EXPECT_EQ(lines[0].rfind("sound: no audio output", 0), 0u) << lines[0];
}

}  // namespace
