// The speaker on the real espeak-ng: synthesis on its worker, audio discarded
// (no audio server here), progress reports arriving on the main thread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <thread>

#include "core/Log.h"
#include "speech/SUSpeaker.h"

namespace {

using tw::SUSpeaker;

struct Event {
  std::uint32_t msgid, at, length;
  bool onMain;
};

class Delegate : public tw::SUSpeakerDelegate {
 public:
  explicit Delegate(std::thread::id main) : main_(main) {}
  void willSpeakWord(SUSpeaker*, std::uint32_t at, std::uint32_t length) override {
    events.push_back({5, at, length, std::this_thread::get_id() == main_});
  }
  void didFinishSpeaking(SUSpeaker*) override {
    events.push_back({8, 0, 0, std::this_thread::get_id() == main_});
    QCoreApplication::quit();
  }
  std::vector<Event> events;

 private:
  std::thread::id main_;
};

class EspeakSpeaker : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Keep the test silent and independent of any sound server.
    ::setenv("PULSE_SERVER", "unix:/nonexistent/tarnwick-test-socket", 1);
    if (SUSpeaker::voiceNames().empty()) skip_ = true;
  }
  void SetUp() override {
    if (skip_) GTEST_SKIP() << "espeak-ng has no voices here (espeak-ng-data missing?)";
  }

  // Speaks and runs the main loop until done (or a generous safety stop).
  std::vector<Event> speak(const std::string& text) {
    int argc = 1;
    char arg0[] = "speaker_espeak_test";
    char* argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Delegate delegate(std::this_thread::get_id());
    SUSpeaker speaker;
    speaker.setDelegate(&delegate);
    EXPECT_TRUE(speaker.usesPort());
    speaker.speakText(text);
    QTimer::singleShot(20000, &app, [] { QCoreApplication::exit(1); });  // exit code 1: timed out
    EXPECT_EQ(QCoreApplication::exec(), 0) << "no done report";
    return delegate.events;
  }

  static inline bool skip_ = false;
};

TEST_F(EspeakSpeaker, ListsNamedVoices) {
  auto names = SUSpeaker::voiceNames();
  EXPECT_GT(names.size(), 10u);
  for (auto& n : names) EXPECT_FALSE(n.empty());
}

TEST_F(EspeakSpeaker, WordsThenDoneArriveInOrderOnTheMainThread) {
  auto events = speak("Found Access Point test");
  ASSERT_EQ(events.size(), 5u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(events[i].msgid, 5u);
    EXPECT_TRUE(events[i].onMain);
    if (i > 0) {
      EXPECT_GE(events[i].at, events[i - 1].at);
    }
  }
  EXPECT_EQ(events[3].at, 19u) << "\"test\" starts at offset 19";
  EXPECT_EQ(events[3].length, 4u);
  EXPECT_EQ(events[4].msgid, 8u);
  EXPECT_TRUE(events[4].onMain);
}

TEST_F(EspeakSpeaker, MarkupIsSpokenAsCharacters) {
  // As markup this would be the one word "x".
  auto events = speak("<b>x</b>");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().msgid, 8u);
  EXPECT_GE(events.size(), 4u);
}

TEST_F(EspeakSpeaker, AChoiceOfVoiceSpeaksAndAWrongOneIsSilent) {
  auto names = SUSpeaker::voiceNames();
  int argc = 1;
  char arg0[] = "speaker_espeak_test";
  char* argv[] = {arg0, nullptr};
  QCoreApplication app(argc, argv);
  Delegate delegate(std::this_thread::get_id());
  SUSpeaker speaker;
  speaker.setDelegate(&delegate);
  speaker.setVoice(static_cast<int>(names.size()) + 1);
  EXPECT_FALSE(speaker.hasChannel());
  speaker.speakText("nothing");
  speaker.setVoice(static_cast<int>(names.size()));  // the last voice
  ASSERT_TRUE(speaker.hasChannel());
  speaker.setPitch(300);
  speaker.speakText("one two");
  QTimer::singleShot(20000, &app, [] { QCoreApplication::exit(1); });  // exit code 1: timed out
  EXPECT_EQ(QCoreApplication::exec(), 0) << "no done report within 20 s";
  ASSERT_FALSE(delegate.events.empty());
  EXPECT_EQ(delegate.events.back().msgid, 8u);
  EXPECT_EQ(std::count_if(delegate.events.begin(), delegate.events.end(), [](auto& e) { return e.msgid == 8; }), 1);
}

TEST_F(EspeakSpeaker, StopReportsAtOnceAndTheChannelSpeaksOn) {
  int argc = 1;
  char arg0[] = "speaker_espeak_test";
  char* argv[] = {arg0, nullptr};
  QCoreApplication app(argc, argv);
  Delegate delegate(std::this_thread::get_id());
  SUSpeaker speaker;
  speaker.speakText("a long sentence that is stopped before it could be spoken in full");
  speaker.setDelegate(&delegate);
  speaker.stopSpeaking();  // reports done itself, at once
  ASSERT_EQ(delegate.events.size(), 1u);
  EXPECT_TRUE(delegate.events[0].onMain);
  // The channel speaks on after a stop.
  speaker.speakText("next");
  QTimer::singleShot(20000, &app, [] { QCoreApplication::exit(1); });  // exit code 1: timed out
  EXPECT_EQ(QCoreApplication::exec(), 0) << "no done report within 20 s";
  EXPECT_EQ(delegate.events.back().msgid, 8u);
}

}  // namespace
