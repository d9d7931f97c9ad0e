#pragma once
// The speaker all speech of the program goes through: numbered voices and a
// channel of its own that speaks plain text in the chosen voice.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Speaker.h"
#include "core/Synthesizer.h"

namespace tw {

// Also the tw::Speaker the preferences controller drives.
class SUSpeaker final : public Speaker {
 public:
  // The installed voices, voice number 1 first. Stops at the first voice
  // that cannot be described; empty when they cannot be counted.
  static std::vector<std::string> voiceNames();
  static std::vector<std::string> voiceNames(Synthesizer& synthesizer);

  // A speaker on the default voice of defaultSynthesizer(), or of the one given.
  SUSpeaker();
  explicit SUSpeaker(std::shared_ptr<Synthesizer> synthesizer);
  ~SUSpeaker() override;
  SUSpeaker(const SUSpeaker&) = delete;
  SUSpeaker& operator=(const SUSpeaker&) = delete;

  // Voice number from 1, taken as a signed 16-bit value. A number that names
  // no voice leaves the speaker without a channel: it then speaks nothing.
  void setVoice(int index) override;
  // Plain text; returns at once. None does nothing; an empty text is handed on.
  void speakText(const std::optional<std::string>& text);
  void speakText(const std::string& text) override { speakText(std::optional<std::string>(text)); }
  void speakText(const char* text) { speakText(text ? std::optional<std::string>(text) : std::nullopt); }
  // Stops at once, when there is a channel.
  void stopSpeaking() override;

  bool hasChannel() const { return _speechChannel != nullptr; }

 private:
  std::shared_ptr<Synthesizer> synthesizer_;
  std::unique_ptr<SpeechChannel> _speechChannel;
};

}  // namespace tw
