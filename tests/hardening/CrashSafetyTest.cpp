// Saving survives being killed at any moment: a saver program rewrites
// lastlog.plist (or preferences.plist) generation after generation and is
// killed with SIGKILL at random times; the file left behind must read back as
// exactly the generation before the interrupted save or the one after it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "Generations.h"
#include "core/Log.h"
#include "platform/files/LogFile.h"
#include "platform/files/PlistFile.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

constexpr int kKills = 200;

struct Window {
  int lastStarted = -1;  // the last "saving G" seen
  int lastDone = -1;     // the last "saved G" seen
  std::chrono::microseconds saveTime{0};  // from the first "saving" to the first "saved", when both came
};

void parseLines(const std::string& said, Window& w) {
  w.lastStarted = w.lastDone = -1;
  size_t pos = 0;
  while (pos < said.size()) {
    size_t end = said.find('\n', pos);
    if (end == std::string::npos) break;  // a line cut by the kill says nothing
    std::string line = said.substr(pos, end - pos);
    if (line.rfind("saving ", 0) == 0) w.lastStarted = std::stoi(line.substr(7));
    if (line.rfind("saved ", 0) == 0) w.lastDone = std::stoi(line.substr(6));
    pos = end + 1;
  }
}

// Starts the saver, waits until it begins its first save (the program's
// start-up and building the contents are not what is under test), lets it
// run for `delay` more, kills it and reads everything it said before dying.
// With waitForSaved it instead runs until the first save has finished.
Window runAndKill(const std::string& mode, const std::string& file, int first, std::chrono::microseconds delay,
                  bool waitForSaved = false) {
  using Clock = std::chrono::steady_clock;
  int out[2];
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    std::string gen = std::to_string(first);
    ::execl(HARDENING_SAVER, HARDENING_SAVER, mode.c_str(), file.c_str(), gen.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  Window w;
  std::string said;
  char buf[4096];
  Clock::time_point started{};
  const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(30);
  for (;;) {
    parseLines(said, w);
    if (w.lastStarted >= 0 && started == Clock::time_point{}) started = Clock::now();
    if (waitForSaved ? w.lastDone >= 0 : w.lastStarted >= 0) break;
    if (Clock::now() > giveUp) {
      ADD_FAILURE() << "the saver never began saving";
      break;
    }
    // A saver that hangs silently must not hold the test past giveUp.
    pollfd pfd{out[0], POLLIN, 0};
    if (::poll(&pfd, 1, 100) == 0) continue;
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    said.append(buf, static_cast<size_t>(n));
  }
  if (waitForSaved) w.saveTime = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started);
  std::this_thread::sleep_for(delay);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the saver ended on its own: " << status;
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  parseLines(said, w);
  return w;
}

// The generation a file holds, or nullopt (with a failure) when it is not
// one of them exactly.
std::optional<int> logFileGeneration(const std::string& file) {
  auto read = readXmlLog(file);
  if (!read) {
    ADD_FAILURE() << file << " does not read as a log";
    return std::nullopt;
  }
  if (read->empty()) {
    ADD_FAILURE() << file << " holds no entries";
    return std::nullopt;
  }
  std::string_view comment = read->front().text(key::comments);
  int gen = std::stoi(std::string(comment.substr(comment.find(' ') + 1)));
  if (*read != hardening::logGeneration(gen)) {
    ADD_FAILURE() << file << " starts as generation " << gen << " but does not equal it";
    return std::nullopt;
  }
  return gen;
}

std::optional<int> prefsFileGeneration(const std::string& file) {
  std::string error;
  auto root = plist::readFile(file, &error);
  if (!root || !root->isDict()) {
    ADD_FAILURE() << file << " is not a dictionary: " << error;
    return std::nullopt;
  }
  const Value* payload = nullptr;
  for (auto& [k, v] : root->asDict())
    if (k == hardening::kPayloadKey) payload = &v;
  if (!payload || !payload->isDict() || payload->asDict().size() != 2) {
    ADD_FAILURE() << file << " lacks the payload";
    return std::nullopt;
  }
  const auto& d = payload->asDict();
  int gen = static_cast<int>(d[0].second.asInteger());
  if (d[0].first != hardening::kGenerationKey || d[1].second != hardening::prefsPayload(gen)) {
    ADD_FAILURE() << file << " names generation " << gen << " but does not hold it";
    return std::nullopt;
  }
  return gen;
}

class KilledWhileSaving : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tw-killed-" + std::to_string(::getpid()) + "-" + GetParam());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_P(KilledWhileSaving, FileHoldsTheGenerationBeforeOrAfter) {
  const std::string mode = GetParam();
  const bool log = mode == "log";
  const std::string file = (dir_ / (log ? "lastlog.plist" : "preferences.plist")).string();
  auto generationOf = [&](const std::string& f) { return log ? logFileGeneration(f) : prefsFileGeneration(f); };

  // Generation 0 is saved whole first, which also times one save.
  Window first = runAndKill(mode, file, 0, std::chrono::microseconds(0), true);
  ASSERT_EQ(first.lastDone, 0);
  auto held = generationOf(file);
  ASSERT_TRUE(held);

  std::mt19937 rng(20240611);
  // Kills land inside the first save, or after it within the next one.
  const auto saveUs = static_cast<int>(first.saveTime.count());
  std::uniform_int_distribution<int> delayUs(0, saveUs * 3 / 2);
  int interrupted = 0, between = 0;
  for (int k = 0; k < kKills; ++k) {
    int next = *held + 1;
    Window w = runAndKill(mode, file, next, std::chrono::microseconds(delayUs(rng)));
    auto now = generationOf(file);
    ASSERT_TRUE(now) << "after kill " << k;
    ASSERT_GE(w.lastStarted, next) << "kill " << k;
    if (w.lastDone == w.lastStarted) {
      ++between;
      EXPECT_EQ(*now, w.lastDone) << "kill " << k << " came after a finished save";
    } else {
      ++interrupted;
      EXPECT_TRUE(*now == w.lastStarted || *now == w.lastStarted - 1)
          << "kill " << k << " interrupted the save of " << w.lastStarted << " but the file holds " << *now;
    }
    held = now;
  }
  // The kills must have hit saves in progress, or the test proves nothing.
  EXPECT_GT(interrupted, kKills / 4) << "between saves: " << between;
  // Nothing was ever found unreadable and moved aside.
  for (auto& e : fs::directory_iterator(dir_))
    EXPECT_EQ(e.path().string().find(".bad"), std::string::npos) << e.path();
  RecordProperty("interrupted", interrupted);
  RecordProperty("save_us", saveUs);
}

INSTANTIATE_TEST_SUITE_P(Files, KilledWhileSaving, ::testing::Values("log", "prefs"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace tw
