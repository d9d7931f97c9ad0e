// The speaker's contract, on the fake synthesizer.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>

#include "platform/synth/EspeakSynthesizer.h"
#include "platform/synth/FakeSynthesizer.h"
#include "speech/SUSpeaker.h"

namespace {

using tw::FakeSynthesizer;
using tw::SUSpeaker;

struct Event {
  std::uint32_t msgid;
  std::uint32_t at = 0, length = 0;
  std::thread::id thread;
  SUSpeaker* speaker;
  bool operator==(const Event&) const = default;
};

class RecordingDelegate : public tw::SUSpeakerDelegate {
 public:
  void willSpeakWord(SUSpeaker* s, std::uint32_t at, std::uint32_t length) override {
    std::lock_guard lock(m);
    events.push_back({5, at, length, std::this_thread::get_id(), s});
  }
  void didFinishSpeaking(SUSpeaker* s) override {
    std::lock_guard lock(m);
    events.push_back({8, 0, 0, std::this_thread::get_id(), s});
  }
  std::vector<Event> take() {
    std::lock_guard lock(m);
    return std::exchange(events, {});
  }
  std::mutex m;
  std::vector<Event> events;
};

int argc = 1;
char arg0[] = "speaker_test";
char* argv[] = {arg0, nullptr};

TEST(VoiceNames, NumberedFromOneAndCutShortByErrors) {
  FakeSynthesizer synth({"Alpha", "Beta", "Gamma", "Delta"});
  EXPECT_EQ(SUSpeaker::voiceNames(synth), (std::vector<std::string>{"Alpha", "Beta", "Gamma", "Delta"}));
  synth.failFromVoice(3);
  EXPECT_EQ(SUSpeaker::voiceNames(synth), (std::vector<std::string>{"Alpha", "Beta"}));
  synth.failFromVoice(1);
  EXPECT_TRUE(SUSpeaker::voiceNames(synth).empty());
  synth.failFromVoice(0);
  synth.failCount(true);
  EXPECT_TRUE(SUSpeaker::voiceNames(synth).empty());
}

TEST(VoiceNames, DefaultSynthesizerCanBeReplaced) {
  auto synth = std::make_shared<FakeSynthesizer>(std::vector<std::string>{"Only"});
  tw::setDefaultSynthesizer(synth);
  EXPECT_EQ(SUSpeaker::voiceNames(), std::vector<std::string>{"Only"});
  {
    SUSpeaker speaker;
    speaker.speakText("hello");
  }
  tw::setDefaultSynthesizer(nullptr);
  ASSERT_EQ(synth->channels().size(), 1u);
  EXPECT_EQ(synth->channels()[0].texts, std::vector<std::string>{"hello"});
}

TEST(Speaker, StartsOnTheDefaultVoiceWithCallbacks) {
  auto synth = std::make_shared<FakeSynthesizer>();
  SUSpeaker speaker(synth);
  ASSERT_TRUE(speaker.hasChannel());
  auto ch = synth->channels();
  ASSERT_EQ(ch.size(), 1u);
  EXPECT_FALSE(ch[0].voice.has_value());
  EXPECT_TRUE(ch[0].callbacks.word && ch[0].callbacks.done);
}

TEST(Speaker, SetVoicePicksByNumberAndAnUnknownNumberSilences) {
  struct Case {
    int index;
    std::optional<int> voice;  // none: no channel
  };
  const Case cases[] = {{1, 1}, {3, 3}, {0, {}}, {4, {}}, {-1, {}}, {65536 + 2, 2}, {65536, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    auto synth = std::make_shared<FakeSynthesizer>();
    SUSpeaker speaker(synth);
    speaker.setVoice(c.index);
    speaker.speakText("x");
    speaker.setPitch(195);
    speaker.stopSpeaking();
    EXPECT_EQ(speaker.hasChannel(), c.voice.has_value());
    EXPECT_EQ(synth->liveChannels(), c.voice ? 1 : 0) << "the old channel is disposed of";
    auto ch = synth->channels();
    EXPECT_TRUE(ch.front().texts.empty());
    if (c.voice) {
      ASSERT_EQ(ch.size(), 2u);
      EXPECT_EQ(ch[1].voice, c.voice);
      EXPECT_EQ(ch[1].texts, std::vector<std::string>{"x"});
      EXPECT_TRUE(ch[1].callbacks.word && ch[1].callbacks.done);
    } else {
      EXPECT_EQ(ch.size(), 1u);
      for (auto& l : ch) EXPECT_TRUE(l.texts.empty() && l.pitches.empty() && l.stops == 0);
    }
  }
}

TEST(Speaker, SpeaksAgainAfterAValidVoice) {
  auto synth = std::make_shared<FakeSynthesizer>();
  SUSpeaker speaker(synth);
  speaker.setVoice(9);
  speaker.speakText("lost");
  speaker.setVoice(2);
  speaker.speakText("heard");
  auto ch = synth->channels();
  ASSERT_EQ(ch.size(), 2u);
  EXPECT_EQ(ch[1].voice, 2);
  EXPECT_EQ(ch[1].texts, std::vector<std::string>{"heard"});
}

TEST(Speaker, FailingChannelLeavesItSilent) {
  auto synth = std::make_shared<FakeSynthesizer>();
  synth->failNewChannel(true);
  SUSpeaker speaker(synth);
  EXPECT_FALSE(speaker.hasChannel());
  speaker.speakText("nothing");
  speaker.setVoice(1);
  EXPECT_FALSE(speaker.hasChannel());
  EXPECT_TRUE(synth->channels().empty());
}

TEST(Speaker, TextsAreHandedOnAsTheyStand) {
  auto synth = std::make_shared<FakeSynthesizer>();
  SUSpeaker speaker(synth);
  speaker.speakText(std::nullopt);
  speaker.speakText(std::string());
  speaker.speakText("Found Access Point <b>x</b>");
  speaker.speakText("Found Access Point Caf\xc3\xa9");
  EXPECT_EQ(synth->channels()[0].texts,
            (std::vector<std::string>{"", "Found Access Point <b>x</b>", "Found Access Point Caf\xc3\xa9"}));
}

TEST(Speaker, DrivenThroughThePreferencesInterface) {
  auto synth = std::make_shared<FakeSynthesizer>();
  SUSpeaker speaker(synth);
  tw::Speaker& asPrefsSeeIt = speaker;
  asPrefsSeeIt.setVoice(3);
  asPrefsSeeIt.setPitch(300);
  asPrefsSeeIt.speakText(std::string("Gamma"));
  speaker.speakText(static_cast<const char*>(nullptr));
  asPrefsSeeIt.stopSpeaking();
  auto ch = synth->channels();
  ASSERT_EQ(ch.size(), 2u);
  EXPECT_EQ(ch[1].voice, 3);
  EXPECT_EQ(ch[1].pitches, std::vector<int>{65});
  EXPECT_EQ(ch[1].texts, std::vector<std::string>{"Gamma"});
  EXPECT_EQ(ch[1].stops, 1);
}

TEST(Speaker, PitchIsTheWholePartOfTheStraightLine) {
  struct Case {
    float pitch;
    std::optional<int> expect;
  };
  const Case cases[] = {
      {90, 30},     {195, 47},    {300, 65},      {89, 29},       {0, 15},
      {-1000, -151}, {1000, 181}, {std::numeric_limits<float>::quiet_NaN(), {}},
      {std::numeric_limits<float>::infinity(), {}}, {1e30f, {}},
  };
  auto synth = std::make_shared<FakeSynthesizer>();
  SUSpeaker speaker(synth);
  std::vector<int> expected;
  for (const Case& c : cases) {
    speaker.setPitch(c.pitch);
    if (c.expect) expected.push_back(*c.expect);
  }
  EXPECT_EQ(synth->channels()[0].pitches, expected);
}

TEST(Speaker, StopReportsDoneAtOnceOnlyWithAChannel) {
  auto synth = std::make_shared<FakeSynthesizer>();
  RecordingDelegate delegate;
  SUSpeaker speaker(synth);
  speaker.setDelegate(&delegate);
  EXPECT_EQ(speaker.delegate(), &delegate);
  speaker.stopSpeaking();
  auto ev = delegate.take();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0], (Event{8, 0, 0, std::this_thread::get_id(), &speaker}));
  EXPECT_EQ(synth->channels()[0].stops, 1);

  speaker.setVoice(0);
  speaker.stopSpeaking();
  EXPECT_TRUE(delegate.take().empty());
}

TEST(SpeakerEvents, ReachTheDelegateOnTheCreatingThreadThroughItsLoop) {
  QCoreApplication app(argc, argv);
  auto synth = std::make_shared<FakeSynthesizer>();
  RecordingDelegate delegate;
  SUSpeaker speaker(synth);
  speaker.setDelegate(&delegate);
  ASSERT_TRUE(speaker.usesPort());
  speaker.setVoice(2);  // progress reports survive a change of voice

  std::thread synthThread([&] {
    synth->fireWord(0, 5);
    synth->fireWord(6, 6);
    synth->fireDone();
  });
  synthThread.join();
  EXPECT_TRUE(delegate.take().empty()) << "nothing before the loop runs";

  QCoreApplication::processEvents();
  const auto main = std::this_thread::get_id();
  // Both word messages read the fields when handled: the latest word.
  EXPECT_EQ(delegate.take(), (std::vector<Event>{{5, 6, 6, main, &speaker}, {5, 6, 6, main, &speaker},
                                                 {8, 0, 0, main, &speaker}}));
}

TEST(SpeakerEvents, WithoutADelegateOrItsOperationsHaveNoEffect) {
  QCoreApplication app(argc, argv);
  auto synth = std::make_shared<FakeSynthesizer>();
  tw::SUSpeakerDelegate implementsNeither;
  SUSpeaker speaker(synth);
  for (tw::SUSpeakerDelegate* d : {static_cast<tw::SUSpeakerDelegate*>(nullptr), &implementsNeither}) {
    speaker.setDelegate(d);
    std::thread([&] {
      synth->fireWord(1, 2);
      synth->fireDone();
    }).join();
    QCoreApplication::processEvents();
    speaker.handleMessage(5);
    speaker.handleMessage(8);
    speaker.handleMessage(42);
  }
  SUCCEED();
}

TEST(SpeakerEvents, UnknownIdentifiersAreIgnored) {
  auto synth = std::make_shared<FakeSynthesizer>();
  RecordingDelegate delegate;
  SUSpeaker speaker(synth);
  speaker.setDelegate(&delegate);
  for (std::uint32_t id : {0u, 4u, 6u, 7u, 9u, 0xFFFFFFFFu}) speaker.handleMessage(id);
  EXPECT_TRUE(delegate.take().empty());
}

TEST(SpeakerEvents, ComeDirectlyWhenTheCreatingThreadHasNoLoop) {
  auto synth = std::make_shared<FakeSynthesizer>();
  RecordingDelegate delegate;
  std::unique_ptr<SUSpeaker> speaker;
  std::thread([&] { speaker = std::make_unique<SUSpeaker>(synth); }).join();  // a plain thread: no dispatcher
  ASSERT_FALSE(speaker->usesPort());
  EXPECT_EQ(speaker->port(), nullptr);
  speaker->setDelegate(&delegate);

  std::thread::id synthId;
  std::thread synthThread([&] {
    synthId = std::this_thread::get_id();
    synth->fireWord(3, 4);
    synth->fireDone();
  });
  synthThread.join();
  EXPECT_EQ(delegate.take(), (std::vector<Event>{{5, 3, 4, synthId, speaker.get()}, {8, 0, 0, synthId, speaker.get()}}));
}

TEST(SpeakerEvents, NoneArriveAfterTheSpeakerIsGone) {
  QCoreApplication app(argc, argv);
  auto synth = std::make_shared<FakeSynthesizer>();
  RecordingDelegate delegate;
  {
    SUSpeaker speaker(synth);
    speaker.setDelegate(&delegate);
    std::thread([&] {
      synth->fireWord(0, 5);
      synth->fireDone();
    }).join();
  }  // two messages still queued
  EXPECT_EQ(synth->liveChannels(), 0);
  EXPECT_FALSE(synth->fireDone()) << "the channel is gone";
  QCoreApplication::processEvents();
  EXPECT_TRUE(delegate.take().empty());
}

TEST(SpeakerEvents, DisposingWaitsForACallbackInFlight) {
  QCoreApplication app(argc, argv);
  auto synth = std::make_shared<FakeSynthesizer>();
  auto speaker = std::make_unique<SUSpeaker>(synth);
  // Fire from another thread while the speaker changes voice and goes away:
  // each callback sees a live speaker or none at all.
  std::atomic<bool> go{true};
  std::thread synthThread([&] {
    while (go) {
      synth->fireWord(1, 1);
      synth->fireDone();
    }
  });
  for (int i = 0; i < 200; ++i) speaker->setVoice(1 + i % 3);
  speaker.reset();
  go = false;
  synthThread.join();
  QCoreApplication::processEvents();
}

}  // namespace
