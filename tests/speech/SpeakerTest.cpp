// The speaker's contract, on the fake synthesizer.
#include <gtest/gtest.h>

#include "platform/synth/EspeakSynthesizer.h"
#include "platform/synth/FakeSynthesizer.h"
#include "speech/SUSpeaker.h"

namespace {

using tw::FakeSynthesizer;
using tw::SUSpeaker;

// Voices are asked for by number from 1, and the names read before the first failure are kept.
// Failing from voice 3 leaves Alpha and Beta, failing from voice 1 leaves nothing. A count that
// fails gives an empty list too.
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
    // The speaker gets no synthesizer, so it must take the default one. It is gone before the
    // default is reset, yet its channel can still be looked at below: the fake keeps a record of
    // disposed channels.
    SUSpeaker speaker;
    speaker.speakText("hello");
  }
  tw::setDefaultSynthesizer(nullptr);
  ASSERT_EQ(synth->channels().size(), 1u);
  EXPECT_EQ(synth->channels()[0].texts, std::vector<std::string>{"hello"});
}

TEST(Speaker, StartsOnTheDefaultVoice) {
  auto synth = std::make_shared<FakeSynthesizer>();
  SUSpeaker speaker(synth);
  ASSERT_TRUE(speaker.hasChannel());
  auto ch = synth->channels();
  ASSERT_EQ(ch.size(), 1u);
  // The constructor opens a channel without naming a voice, which is how the default voice is
  // asked for.
  EXPECT_FALSE(ch[0].voice.has_value());
}

TEST(Speaker, SetVoicePicksByNumberAndAnUnknownNumberSilences) {
  struct Case {
    int index;
    std::optional<int> voice;  // none: no channel
  };
  // The number counts by its low 16 bits: 65536 + 2 picks voice 2, while 65536 becomes 0, which is
  // no voice. The fake has three voices unless told otherwise, so 4 is the first number past the
  // end.
  const Case cases[] = {{1, 1}, {3, 3}, {0, {}}, {4, {}}, {-1, {}}, {65536 + 2, 2}, {65536, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    auto synth = std::make_shared<FakeSynthesizer>();
    SUSpeaker speaker(synth);
    speaker.setVoice(c.index);
    speaker.speakText("x");
    speaker.stopSpeaking();
    EXPECT_EQ(speaker.hasChannel(), c.voice.has_value());
    EXPECT_EQ(synth->liveChannels(), c.voice ? 1 : 0) << "the old channel is disposed of";
    auto ch = synth->channels();
    // The constructor's channel stays silent in each case, because setVoice gives it up before any
    // text comes.
    EXPECT_TRUE(ch.front().texts.empty());
    if (c.voice) {
      ASSERT_EQ(ch.size(), 2u);
      EXPECT_EQ(ch[1].voice, c.voice);
      EXPECT_EQ(ch[1].texts, std::vector<std::string>{"x"});
      EXPECT_EQ(ch[1].stops, 1);
    } else {
      // A refused number opens no second channel, and neither the text nor the stop reaches the
      // old one.
      EXPECT_EQ(ch.size(), 1u);
      for (auto& l : ch) EXPECT_TRUE(l.texts.empty() && l.stops == 0);
    }
  }
}

TEST(Speaker, SpeaksAgainAfterAValidVoice) {
  auto synth = std::make_shared<FakeSynthesizer>();
  SUSpeaker speaker(synth);
  // Voice 9 leaves no channel, so the next text is dropped rather than kept for later. Voice 2
  // then opens the second channel, which hears only what is spoken from there on.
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
  // This has to come before the speaker is built, as its constructor already opens a channel.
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
  // Four calls give three texts: nullopt is no text and is skipped, while an empty string is
  // handed on. Markup and UTF-8 bytes go through unchanged.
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
  asPrefsSeeIt.speakText(std::string("Gamma"));
  // A null C string adds no text, so Gamma stays the only one.
  speaker.speakText(static_cast<const char*>(nullptr));
  asPrefsSeeIt.stopSpeaking();
  auto ch = synth->channels();
  ASSERT_EQ(ch.size(), 2u);
  EXPECT_EQ(ch[1].voice, 3);
  EXPECT_EQ(ch[1].texts, std::vector<std::string>{"Gamma"});
  EXPECT_EQ(ch[1].stops, 1);
}

TEST(Speaker, StopReachesOnlyAChannel) {
  auto synth = std::make_shared<FakeSynthesizer>();
  SUSpeaker speaker(synth);
  speaker.stopSpeaking();
  EXPECT_EQ(synth->channels()[0].stops, 1);
  speaker.setVoice(0);  // no channel now
  speaker.stopSpeaking();
  ASSERT_EQ(synth->channels().size(), 1u);
  // Still 1: the second stop found no channel and did not go to the disposed one.
  EXPECT_EQ(synth->channels()[0].stops, 1);
}

}  // namespace
