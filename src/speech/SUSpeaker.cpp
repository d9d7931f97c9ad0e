/*
 * Speaks through one channel at a time, obtained from a synthesizer held by shared pointer.
 * Construction asks for a channel without naming a voice, setVoice replaces it, and requests to
 * speak or stop do nothing while there is none.
 */
#include "speech/SUSpeaker.h"

#include <cstdint>

#include "platform/synth/EspeakSynthesizer.h"

namespace tw {

std::vector<std::string> SUSpeaker::voiceNames() { return voiceNames(*defaultSynthesizer()); }

std::vector<std::string> SUSpeaker::voiceNames(Synthesizer& synthesizer) {
  std::vector<std::string> names;
  auto count = synthesizer.countVoices();
  if (!count) return names;
  for (int i = 1; i <= *count; ++i) {
    auto name = synthesizer.voiceName(i);
    if (!name) break;
    names.push_back(std::move(*name));
  }
  return names;
}

SUSpeaker::SUSpeaker() : SUSpeaker(defaultSynthesizer()) {}

SUSpeaker::SUSpeaker(std::shared_ptr<Synthesizer> synthesizer) : synthesizer_(std::move(synthesizer)) {
  if (synthesizer_) _speechChannel = synthesizer_->newChannel(std::nullopt);
}

SUSpeaker::~SUSpeaker() = default;

void SUSpeaker::setVoice(int index) {
  _speechChannel.reset();
  // The old channel is already gone, so a refused number leaves none. The cast precedes the range
  // test: 65537 wraps to voice 1, 40000 becomes -25536 and is refused.
  const auto voice = static_cast<std::int16_t>(index);
  if (synthesizer_ && voice >= 1) _speechChannel = synthesizer_->newChannel(static_cast<int>(voice));
}

void SUSpeaker::speakText(const std::optional<std::string>& text) {
  if (!_speechChannel || !text) return;
  _speechChannel->speak(*text);
}

void SUSpeaker::stopSpeaking() {
  if (_speechChannel) _speechChannel->stop();
}

}  // namespace tw
