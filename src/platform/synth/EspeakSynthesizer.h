#pragma once
// The synthesizer the program speaks with, and the one it speaks with by default.
#include <memory>

#include "core/Synthesizer.h"

namespace tw {

// espeak-ng, one engine for the process.
std::shared_ptr<Synthesizer> espeakSynthesizer();

// What SUSpeaker uses unless given one: espeak-ng unless replaced (tests).
std::shared_ptr<Synthesizer> defaultSynthesizer();
void setDefaultSynthesizer(std::shared_ptr<Synthesizer> synthesizer);

}  // namespace tw
