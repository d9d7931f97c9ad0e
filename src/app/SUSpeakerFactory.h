#pragma once
// The program's speaker for the preferences: its voices and one SUSpeaker.
// Header only: whoever wires the program links tw_speech.
#include <memory>

#include "core/Speaker.h"
#include "speech/SUSpeaker.h"

namespace tw {

inline SpeakerFactory suSpeakerFactory() {
  return {[] { return SUSpeaker::voiceNames(); }, [] { return std::make_unique<SUSpeaker>(); }};
}

}  // namespace tw
