#pragma once
// The speaker all speech of the program goes through: numbered voices, a
// channel of its own with a voice and pitch, and progress reports (word
// about to be spoken, speech done) handed to a delegate on the thread that
// created the speaker. Qt Core only.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Speaker.h"
#include "core/Synthesizer.h"

class QObject;

namespace tw {

class SUSpeaker;

// Both operations are optional: the defaults do nothing.
class SUSpeakerDelegate {
 public:
  virtual ~SUSpeakerDelegate() = default;
  virtual void willSpeakWord(SUSpeaker* speaker, std::uint32_t at, std::uint32_t length);
  virtual void didFinishSpeaking(SUSpeaker* speaker);
};

// Also the tw::Speaker the preferences controller drives.
class SUSpeaker final : public Speaker {
 public:
  // Progress message identifiers.
  static constexpr std::uint32_t kWordMessage = 5;
  static constexpr std::uint32_t kDoneMessage = 8;

  // The installed voices, voice number 1 first. Stops at the first voice
  // that cannot be described; empty when they cannot be counted.
  static std::vector<std::string> voiceNames();
  static std::vector<std::string> voiceNames(Synthesizer& synthesizer);

  // A speaker on the default voice of defaultSynthesizer(), or of the one given.
  SUSpeaker();
  explicit SUSpeaker(std::shared_ptr<Synthesizer> synthesizer);
  // Takes the channel down first (no callback after that), then the port.
  ~SUSpeaker() override;
  SUSpeaker(const SUSpeaker&) = delete;
  SUSpeaker& operator=(const SUSpeaker&) = delete;

  // Voice number from 1, taken as a signed 16-bit value. A number that names
  // no voice leaves the speaker without a channel: it then speaks nothing.
  void setVoice(int index) override;
  // Maps 90..300 onto 30..65 along a straight line, whole numbers only.
  void setPitch(float pitch) override;
  // Plain text; returns at once. None does nothing; an empty text is handed on.
  void speakText(const std::optional<std::string>& text);
  void speakText(const std::string& text) override { speakText(std::optional<std::string>(text)); }
  void speakText(const char* text) { speakText(text ? std::optional<std::string>(text) : std::nullopt); }
  // Stops at once and reports didFinishSpeaking directly, when there is a channel.
  void stopSpeaking() override;

  void setDelegate(SUSpeakerDelegate* delegate) { _delegate = delegate; }  // not owned
  SUSpeakerDelegate* delegate() const { return _delegate; }

  // Installs the word and done callbacks on the current channel.
  void setCallbacks();
  void setReserved1(std::uint32_t value) { _reserved1 = value; }
  void setReserved2(std::uint32_t value) { _reserved2 = value; }
  // The receiver living on the creating thread, or nullptr when that thread had no event loop.
  QObject* port() const { return _port.get(); }
  bool usesPort() const { return _usePort; }
  // On the creating thread when a progress message arrives.
  void handlePortMessage(std::uint32_t msgid);
  // Calls the delegate for 5 (word) and 8 (done); other identifiers are ignored.
  void handleMessage(std::uint32_t msgid);

  bool hasChannel() const { return _speechChannel != nullptr; }

 private:
  std::shared_ptr<Synthesizer> synthesizer_;
  std::unique_ptr<SpeechChannel> _speechChannel;
  std::atomic<SUSpeakerDelegate*> _delegate{nullptr};
  std::unique_ptr<QObject> _port;
  bool _usePort = false;
  std::atomic<std::uint32_t> _reserved1{0};
  std::atomic<std::uint32_t> _reserved2{0};
};

}  // namespace tw
