// The real espeak-ng synthesizer layer must hand a network name to espeak-ng
// as plain text: no SSML and no phoneme input, or "<b>" and "[[...]]" in an
// SSID would be read as commands. espeak_Synth is taken over here (this
// program's definition wins over the library's), so what it is given can be
// checked; the engine around it is the real one.
#include <espeak-ng/speak_lib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "HostileSsid.h"
#include "platform/synth/EspeakSynthesizer.h"
#include "prefs/PrefRules.h"

namespace {

struct Call {
  std::string text;
  unsigned flags;
};

std::mutex callsMutex;
std::condition_variable callsChanged;
std::vector<Call> calls;

}  // namespace

extern "C" espeak_ERROR espeak_Synth(const void* text, size_t size, unsigned int, espeak_POSITION_TYPE, unsigned int,
                                     unsigned int flags, unsigned int*, void*) {
  std::string t(static_cast<const char*>(text), size);
  if (!t.empty() && t.back() == '\0') t.pop_back();
  std::lock_guard lock(callsMutex);
  calls.push_back({t, flags});
  callsChanged.notify_all();
  return EE_OK;
}

namespace tw {
namespace {

TEST(HostileSpeech, EspeakGetsPlainTextWithoutMarkupFlags) {
  auto synth = espeakSynthesizer();
  ASSERT_TRUE(synth);
  auto count = synth->countVoices();
  if (!count || *count == 0) GTEST_SKIP() << "espeak-ng has no voices here";
  auto channel = synth->newChannel(std::nullopt);
  ASSERT_TRUE(channel);
  std::vector<std::string> sent;
  for (const auto& c : hardening::hostileSsids()) {
    std::string text = kFoundAccessPoint + hardening::recordText(c.bytes);
    sent.push_back(text);
    channel->speak(text);
    // One at a time: the layer keeps a bounded queue.
    std::unique_lock lock(callsMutex);
    ASSERT_TRUE(callsChanged.wait_for(lock, std::chrono::seconds(30), [&] { return calls.size() == sent.size(); }))
        << c.what << ": espeak_Synth was not called within 30 s (" << calls.size() << " calls for " << sent.size()
        << " texts)";
  }
  std::lock_guard lock(callsMutex);
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(calls[i].text, sent[i]) << hardening::hostileSsids()[i].what;
    EXPECT_EQ(calls[i].flags & (espeakSSML | espeakPHONEMES), 0u) << hardening::hostileSsids()[i].what;
  }
}

}  // namespace
}  // namespace tw
