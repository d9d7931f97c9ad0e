/*
 * Stands in for a speech engine and remembers what its channels were asked to do. newChannel()
 * makes one log per channel and shares it between the channel and the synthesizer, so a test can
 * still read it after the channel is gone. The failure switches, the logs and the channels' own
 * writes are guarded by the synthesizer's one mutex. Channels hold a plain reference to the
 * synthesizer, which therefore has to outlive them.
 */
#pragma once
// A synthesizer for tests: a configurable voice list that can fail where
// asked, and channels that record what they were told.
#include <memory>
#include <mutex>
#include <vector>

#include "core/Synthesizer.h"

namespace tw {

class FakeSynthesizer final : public Synthesizer {
 public:
  struct ChannelLog {
    std::optional<int> voice;  // none: the default voice
    std::vector<std::string> texts;
    int stops = 0;
    bool disposed = false;
    SpeechChannel::Callbacks callbacks;
  };

  explicit FakeSynthesizer(std::vector<std::string> voices = {"Alpha", "Beta", "Gamma"}) : voices_(std::move(voices)) {}

  void failCount(bool fail) {
    std::lock_guard lock(m_);
    failCount_ = fail;
  }
  // voiceName(k) and every later number fail.
  void failFromVoice(int k) {
    std::lock_guard lock(m_);
    failFrom_ = k;
  }
  void failNewChannel(bool fail) {
    std::lock_guard lock(m_);
    failChannel_ = fail;
  }

  std::optional<int> countVoices() override {
    std::lock_guard lock(m_);
    if (failCount_) return std::nullopt;
    return static_cast<int>(voices_.size());
  }
  // Voice numbers start at 1. With the default list and failFromVoice(2), voice 1 gives "Alpha"
  // while 2 and 3 give nothing, although countVoices() still says 3. A failFrom_ of 0 turns this
  // failure off.
  std::optional<std::string> voiceName(int voice) override {
    std::lock_guard lock(m_);
    if (voice < 1 || voice > static_cast<int>(voices_.size()) || (failFrom_ > 0 && voice >= failFrom_))
      return std::nullopt;
    return voices_[static_cast<size_t>(voice - 1)];
  }
  std::unique_ptr<SpeechChannel> newChannel(std::optional<int> voice) override {
    std::lock_guard lock(m_);
    if (failChannel_) return nullptr;
    // No voice at all is accepted and logged as such. failFrom_ is not looked at here, so a voice
    // whose name fails can still get a channel.
    if (voice && (*voice < 1 || *voice > static_cast<int>(voices_.size()))) return nullptr;
    auto log = std::make_shared<ChannelLog>();
    log->voice = voice;
    logs_.push_back(log);
    return std::make_unique<Channel>(*this, log);
  }

  // Every channel made so far, oldest first (copies, for checking).
  std::vector<ChannelLog> channels() {
    std::lock_guard lock(m_);
    std::vector<ChannelLog> out;
    // The copies carry the callbacks too, so a test can fire them with the mutex released; a
    // callback that calls speak() would otherwise lock it twice.
    for (auto& l : logs_) out.push_back(*l);
    return out;
  }
  int liveChannels() {
    std::lock_guard lock(m_);
    int n = 0;
    for (auto& l : logs_) n += l->disposed ? 0 : 1;
    return n;
  }

 private:
  class Channel final : public SpeechChannel {
   public:
    Channel(FakeSynthesizer& s, std::shared_ptr<ChannelLog> log) : s_(s), log_(std::move(log)) {}
    ~Channel() override {
      std::lock_guard lock(s_.m_);
      log_->disposed = true;
      log_->callbacks = {};
    }
    void setCallbacks(Callbacks callbacks) override {
      std::lock_guard lock(s_.m_);
      log_->callbacks = std::move(callbacks);
    }
    void speak(const std::string& text) override {
      std::lock_guard lock(s_.m_);
      log_->texts.push_back(text);
    }
    void stop() override {
      std::lock_guard lock(s_.m_);
      log_->stops++;
    }

   private:
    FakeSynthesizer& s_;
    std::shared_ptr<ChannelLog> log_;
  };

  std::mutex m_;
  std::vector<std::string> voices_;
  bool failCount_ = false;
  int failFrom_ = 0;
  bool failChannel_ = false;
  std::vector<std::shared_ptr<ChannelLog>> logs_;
};

}  // namespace tw
