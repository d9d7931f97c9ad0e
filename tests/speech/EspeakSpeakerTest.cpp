// The speaker's voices and channels on the real espeak-ng: synthesis on its
// worker, audio discarded (no audio server here), progress reported by the
// channel's callbacks on the worker's thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/synth/EspeakSynthesizer.h"
#include "speech/SUSpeaker.h"
#include "support/Wait.h"

namespace {

using namespace std::chrono_literals;
using tw::SUSpeaker;

struct Event {
  std::uint32_t msgid, at, length;  // 5: a word, 8: done
};

// What a channel reports, from whatever thread it reports on.
class Recorder {
 public:
  tw::SpeechChannel::Callbacks callbacks() {
    return {[this](std::uint32_t at, std::uint16_t length) { add({5, at, length}); }, [this] { add({8, 0, 0}); }};
  }
  std::vector<Event> events() {
    std::lock_guard lock(m_);
    return events_;
  }
  int dones() {
    auto e = events();
    return static_cast<int>(std::count_if(e.begin(), e.end(), [](const Event& x) { return x.msgid == 8; }));
  }

 private:
  void add(Event e) {
    std::lock_guard lock(m_);
    events_.push_back(e);
  }
  std::mutex m_;
  std::vector<Event> events_;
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

  // Speaks on a channel of the default voice and waits for its done report.
  std::vector<Event> speak(const std::string& text) {
    Recorder r;
    auto channel = tw::espeakSynthesizer()->newChannel(std::nullopt);
    EXPECT_NE(channel, nullptr);
    if (!channel) return {};
    channel->setCallbacks(r.callbacks());
    channel->speak(text);
    EXPECT_TRUE(tw::test::waitFor("the done report", [&] { return r.dones() > 0; }));
    return r.events();
  }

  static inline bool skip_ = false;
};

TEST_F(EspeakSpeaker, ListsNamedVoices) {
  auto names = SUSpeaker::voiceNames();
  EXPECT_GT(names.size(), 10u);
  for (auto& n : names) EXPECT_FALSE(n.empty());
}

TEST_F(EspeakSpeaker, WordsThenDoneArriveInOrder) {
  auto events = speak("Found Access Point test");
  ASSERT_EQ(events.size(), 5u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(events[i].msgid, 5u);
    if (i > 0) {
      EXPECT_GE(events[i].at, events[i - 1].at);
    }
  }
  EXPECT_EQ(events[3].at, 19u) << "\"test\" starts at offset 19";
  EXPECT_EQ(events[3].length, 4u);
  EXPECT_EQ(events[4].msgid, 8u);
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
  const int last = static_cast<int>(names.size());
  SUSpeaker speaker;
  speaker.setVoice(last + 1);
  EXPECT_FALSE(speaker.hasChannel());
  speaker.speakText("nothing");
  speaker.setVoice(last);
  EXPECT_TRUE(speaker.hasChannel());

  auto synth = tw::espeakSynthesizer();
  EXPECT_EQ(synth->newChannel(last + 1), nullptr);
  auto channel = synth->newChannel(last);
  ASSERT_NE(channel, nullptr);
  Recorder r;
  channel->setCallbacks(r.callbacks());
  channel->speak("one two");
  ASSERT_TRUE(tw::test::waitFor("the done report", [&] { return r.dones() > 0; }));
  std::this_thread::sleep_for(100ms);  // a second report would come now
  EXPECT_EQ(r.dones(), 1);
}

TEST_F(EspeakSpeaker, AStoppedTextReportsNothingAndTheChannelSpeaksOn) {
  auto channel = tw::espeakSynthesizer()->newChannel(std::nullopt);
  ASSERT_NE(channel, nullptr);
  Recorder r;
  channel->setCallbacks(r.callbacks());
  channel->speak("a long sentence that is stopped before it could be spoken in full");
  channel->stop();
  // A loaded machine may have spoken it all before the stop: what counts is
  // that nothing of it reports once the stop has returned.
  const int before = r.dones();
  channel->speak("next");
  ASSERT_TRUE(tw::test::waitFor("the done report", [&] { return r.dones() > before; }));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(r.dones(), before + 1) << "only the text spoken after the stop reports";
}

}  // namespace
