#include "speech/SUSpeaker.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <atomic>
#include <cmath>

#include "platform/synth/EspeakSynthesizer.h"

namespace tw {
namespace {

// A progress message carries nothing but its identifier, which the event
// type stands for.
const QEvent::Type kWordEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kDoneEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Qt's event queue orders a post before its delivery, but with locks that
// ThreadSanitizer cannot see; this counter states the same order in a form it can.
std::atomic<std::uint64_t> gPosted{0};

// Lives on the creating thread; the event loop hands it the posted messages.
class SpeakerPort final : public QObject {
 public:
  explicit SpeakerPort(SUSpeaker* speaker) : speaker_(speaker) {}
  bool event(QEvent* e) override {
    gPosted.load(std::memory_order_acquire);
    if (e->type() == kWordEvent) {
      speaker_->handlePortMessage(SUSpeaker::kWordMessage);
      return true;
    }
    if (e->type() == kDoneEvent) {
      speaker_->handlePortMessage(SUSpeaker::kDoneMessage);
      return true;
    }
    return QObject::event(e);
  }

 private:
  SUSpeaker* speaker_;
};

// The synthesizer's thread hands each event to the creating thread's event
// loop, or straight to the delegate when that thread has none.
void post(SUSpeaker* speaker, std::uint32_t msgid) {
  if (speaker->usesPort()) {
    auto* e = new QEvent(msgid == SUSpeaker::kWordMessage ? kWordEvent : kDoneEvent);
    gPosted.fetch_add(1, std::memory_order_release);
    QCoreApplication::postEvent(speaker->port(), e);
  } else {
    speaker->handleMessage(msgid);
  }
}

void MySpeechDoneCallback(SUSpeaker* ref) {
  if (!ref) return;
  post(ref, SUSpeaker::kDoneMessage);
}

void MySpeechWordCallback(SUSpeaker* ref, std::uint32_t position, std::uint16_t length) {
  if (!ref) return;
  ref->setReserved1(position);
  ref->setReserved2(length);
  post(ref, SUSpeaker::kWordMessage);
}

}  // namespace

void SUSpeakerDelegate::willSpeakWord(SUSpeaker*, std::uint32_t, std::uint32_t) {}
void SUSpeakerDelegate::didFinishSpeaking(SUSpeaker*) {}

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
  if (QThread::currentThread()->eventDispatcher()) {
    _port = std::make_unique<SpeakerPort>(this);  // lives on this thread
    _usePort = true;
  }
  if (synthesizer_) _speechChannel = synthesizer_->newChannel(std::nullopt);
  setCallbacks();
}

SUSpeaker::~SUSpeaker() {
  _speechChannel.reset();  // waits out a callback in flight; none come after
  _port.reset();           // drops progress messages still queued for us
}

void SUSpeaker::setCallbacks() {
  if (!_speechChannel) return;
  _speechChannel->setCallbacks(
      {[this](std::uint32_t position, std::uint16_t length) { MySpeechWordCallback(this, position, length); },
       [this] { MySpeechDoneCallback(this); }});
}

void SUSpeaker::setVoice(int index) {
  _speechChannel.reset();
  const auto voice = static_cast<std::int16_t>(index);
  if (synthesizer_ && voice >= 1) _speechChannel = synthesizer_->newChannel(static_cast<int>(voice));
  setCallbacks();
}

void SUSpeaker::setPitch(float pitch) {
  const float q = static_cast<float>((static_cast<double>(pitch) - 90.0) / 210.0 * 35.0 + 30.0);
  // The whole part must fit the 16-bit integer half of a 16.16 pitch; a
  // value that does not (or is not a number) changes nothing.
  if (!std::isfinite(q) || q <= -32769.0f || q >= 32768.0f) return;
  const int whole = static_cast<int>(std::trunc(q));
  if (_speechChannel) _speechChannel->setPitch(whole);
}

void SUSpeaker::speakText(const std::optional<std::string>& text) {
  if (!_speechChannel || !text) return;
  _speechChannel->speak(*text);
}

void SUSpeaker::stopSpeaking() {
  if (!_speechChannel) return;
  _speechChannel->stop();
  if (auto* d = _delegate.load()) d->didFinishSpeaking(this);
}

void SUSpeaker::handlePortMessage(std::uint32_t msgid) { handleMessage(msgid); }

void SUSpeaker::handleMessage(std::uint32_t msgid) {
  SUSpeakerDelegate* d = _delegate.load();
  if (!d) return;
  if (msgid == kWordMessage)
    d->willSpeakWord(this, _reserved1.load(), _reserved2.load());
  else if (msgid == kDoneMessage)
    d->didFinishSpeaking(this);
}

}  // namespace tw
