#pragma once
// A synthesizer for tests: a configurable voice list that can fail where
// asked, channels that record what they were told, and word/done callbacks
// fired by the test from whatever thread it likes.
#include <memory>
#include <mutex>
#include <vector>

#include "core/Synthesizer.h"

namespace tw {

class FakeSynthesizer final : public Synthesizer {
 public:
  struct ChannelLog {
    std::optional<int> voice;  // none: the default voice
    std::vector<int> pitches;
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
  std::optional<std::string> voiceName(int voice) override {
    std::lock_guard lock(m_);
    if (voice < 1 || voice > static_cast<int>(voices_.size()) || (failFrom_ > 0 && voice >= failFrom_))
      return std::nullopt;
    return voices_[static_cast<size_t>(voice - 1)];
  }
  std::unique_ptr<SpeechChannel> newChannel(std::optional<int> voice) override {
    std::lock_guard lock(m_);
    if (failChannel_) return nullptr;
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
    for (auto& l : logs_) out.push_back(*l);
    return out;
  }
  int liveChannels() {
    std::lock_guard lock(m_);
    int n = 0;
    for (auto& l : logs_) n += l->disposed ? 0 : 1;
    return n;
  }

  // Fire the newest live channel's callbacks, as the synthesizer's thread would.
  // Return false when there is no live channel.
  bool fireWord(std::uint32_t position, std::uint16_t length) {
    std::lock_guard lock(m_);
    auto log = newestLive();
    if (!log) return false;
    if (auto f = log->callbacks.word) f(position, length);
    return true;
  }
  bool fireDone() {
    std::lock_guard lock(m_);
    auto log = newestLive();
    if (!log) return false;
    if (auto f = log->callbacks.done) f();
    return true;
  }

 private:
  class Channel final : public SpeechChannel {
   public:
    Channel(FakeSynthesizer& s, std::shared_ptr<ChannelLog> log) : s_(s), log_(std::move(log)) {}
    // Waits for a callback in flight (it holds the lock), like a real channel.
    ~Channel() override {
      std::lock_guard lock(s_.m_);
      log_->disposed = true;
      log_->callbacks = {};
    }
    void setCallbacks(Callbacks callbacks) override {
      std::lock_guard lock(s_.m_);
      log_->callbacks = std::move(callbacks);
    }
    void setPitch(int pitch) override {
      std::lock_guard lock(s_.m_);
      log_->pitches.push_back(pitch);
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

  std::shared_ptr<ChannelLog> newestLive() {
    for (auto it = logs_.rbegin(); it != logs_.rend(); ++it)
      if (!(*it)->disposed) return *it;
    return nullptr;
  }

  std::recursive_mutex m_;  // callbacks may call back into the channel
  std::vector<std::string> voices_;
  bool failCount_ = false;
  int failFrom_ = 0;
  bool failChannel_ = false;
  std::vector<std::shared_ptr<ChannelLog>> logs_;
};

}  // namespace tw
