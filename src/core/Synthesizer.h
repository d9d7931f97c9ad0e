#pragma once
// The speech synthesizer as the speaker sees it: numbered voices, channels
// that speak plain text, and word and done callbacks on a thread of the
// synthesizer's own. Implemented over espeak-ng; tests use FakeSynthesizer.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tw {

class SpeechChannel {
 public:
  struct Callbacks {
    // Offset (characters from 0) and length of the word about to be spoken.
    std::function<void(std::uint32_t position, std::uint16_t length)> word;
    std::function<void()> done;
  };

  // Speech stops, and no callback runs once the destructor has returned.
  virtual ~SpeechChannel() = default;
  virtual void setCallbacks(Callbacks callbacks) = 0;
  // Plain text, never markup. Returns at once; texts queue behind each other.
  virtual void speak(const std::string& text) = 0;
  // Drops the current and queued texts at once; their callbacks do not come.
  virtual void stop() = 0;
};

class Synthesizer {
 public:
  virtual ~Synthesizer() = default;
  // None when the voices cannot be counted.
  virtual std::optional<int> countVoices() = 0;
  // The name of voice 1 to countVoices(); none for any other number or an error.
  virtual std::optional<std::string> voiceName(int voice) = 0;
  // A channel for that voice, or for the default voice when none is given;
  // nullptr when the number names no voice or no channel can be made.
  virtual std::unique_ptr<SpeechChannel> newChannel(std::optional<int> voice) = 0;
};

}  // namespace tw
