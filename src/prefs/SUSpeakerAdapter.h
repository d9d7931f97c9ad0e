#pragma once
// The program's speaker behind the preferences' Speaker interface.
// Header only: whoever wires the program links tw_speech.
#include <memory>

#include "prefs/Speaker.h"
#include "speech/SUSpeaker.h"

namespace tw {

class SUSpeakerAdapter final : public Speaker {
 public:
  void setVoice(int index) override { speaker_.setVoice(index); }
  void setPitch(float pitch) override { speaker_.setPitch(pitch); }
  void speakText(const std::string& text) override { speaker_.speakText(text); }
  void stopSpeaking() override { speaker_.stopSpeaking(); }
  SUSpeaker& speaker() { return speaker_; }

 private:
  SUSpeaker speaker_;
};

inline SpeakerFactory suSpeakerFactory() {
  return {[] { return SUSpeaker::voiceNames(); }, [] { return std::make_unique<SUSpeakerAdapter>(); }};
}

}  // namespace tw
