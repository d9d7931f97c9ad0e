// espeak-ng behind the synthesizer interface. espeak-ng is one engine per
// process, so every channel feeds one worker thread that owns it: the worker
// sets the channel's voice, synthesises in synchronous mode and
// hands the samples to the speech audio output (discarded without a device).
// The GUI thread never waits on espeak-ng or on the audio server.
#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "core/Log.h"
#include "platform/sound/AudioOutput.h"
#include "platform/synth/EspeakSynthesizer.h"

namespace tw {
namespace {

constexpr int kBufferMs = 100;
constexpr std::size_t kMaxQueuedTexts = 32;

struct Voice {
  std::string name;
  std::string identifier;
};

// What a channel and the worker share. Callbacks run with `m` held, so a
// channel that is being disposed of waits for one in flight and then gets none.
struct ChannelState {
  std::recursive_mutex m;
  SpeechChannel::Callbacks callbacks;
  std::uint64_t generation = 0;  // bumped by stop and dispose
  bool disposed = false;
  std::string voiceId;
};

struct Job {
  std::shared_ptr<ChannelState> channel;
  std::uint64_t generation;
  std::string text;
  bool cancelled = false;
  bool finished = false;  // done already reported for this job
};

class Engine {
 public:
  static Engine& instance() {
    // Never destroyed: the worker may still be inside espeak-ng at exit.
    static Engine* engine = new Engine;
    return *engine;
  }

  bool ok() const { return rate_ > 0; }
  const std::vector<Voice>& voices() const { return voices_; }

  void enqueue(Job job) {
    std::lock_guard lock(m_);
    if (queue_.size() >= kMaxQueuedTexts) {
      if (!loggedOverflow_) logLine("speech: too much queued, dropping the oldest text");
      loggedOverflow_ = true;
      queue_.pop_front();
    }
    queue_.push_back(std::move(job));
    cv_.notify_all();
  }

  // Drops the channel's queued texts; the one being spoken sees the new
  // generation at its next callback and aborts.
  void cancel(const std::shared_ptr<ChannelState>& channel) {
    {
      std::lock_guard lock(m_);
      std::erase_if(queue_, [&](const Job& j) { return j.channel == channel; });
    }
    if (audio_) audio_->cancel();
  }

 private:
  Engine() {
    rate_ = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, kBufferMs, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (rate_ <= 0) {
      logLine("speech: espeak-ng could not start, no voices");
      return;
    }
    if (const espeak_VOICE** list = espeak_ListVoices(nullptr)) {
      for (int i = 0; list[i]; ++i)
        voices_.push_back({list[i]->name ? list[i]->name : "", list[i]->identifier ? list[i]->identifier : ""});
    }
    espeak_SetSynthCallback(&Engine::synthCallback);
    audio_ = std::make_unique<AudioOutput>("speech");
    std::thread([this] { run(); }).detach();
  }

  static bool current(Job& job) {
    std::lock_guard lock(job.channel->m);
    return !job.channel->disposed && job.channel->generation == job.generation;
  }

  template <class F>
  static void deliver(Job& job, F&& call) {
    std::lock_guard lock(job.channel->m);
    if (job.channel->disposed || job.channel->generation != job.generation) {
      job.cancelled = true;
      return;
    }
    call(job.channel->callbacks);
  }

  static int synthCallback(short* wav, int count, espeak_EVENT* events) {
    Job* job = nullptr;
    for (espeak_EVENT* e = events; e && e->type != espeakEVENT_LIST_TERMINATED; ++e) {
      job = static_cast<Job*>(e->user_data);
      if (!job) continue;
      if (e->type == espeakEVENT_WORD) {
        const auto pos = static_cast<std::uint32_t>(e->text_position > 0 ? e->text_position - 1 : 0);
        const auto len = static_cast<std::uint16_t>(e->length < 0 ? 0 : std::min(e->length, 0xFFFF));
        deliver(*job, [&](SpeechChannel::Callbacks& cb) {
          if (auto f = cb.word) f(pos, len);
        });
      }
    }
    if (!job) job = instance().speaking_;
    if (job && !current(*job)) job->cancelled = true;
    if (job && job->cancelled) return 1;  // abort synthesis
    if (wav && count > 0) {
      Pcm pcm;
      pcm.format = {instance().rate_, 1};
      pcm.samples.assign(wav, wav + count);
      instance().audio_->enqueue(std::move(pcm));
    }
    return 0;
  }

  void run() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return !queue_.empty(); });
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      if (!current(job)) continue;
      const std::string voice = job.channel->voiceId.empty() ? "en" : job.channel->voiceId;
      if (espeak_SetVoiceByName(voice.c_str()) != EE_OK) espeak_SetVoiceByName("en");
      speaking_ = &job;
      // Plain text: no espeakSSML, no espeakPHONEMES. A network name is
      // spoken as the characters it holds, markup or not.
      espeak_Synth(job.text.c_str(), job.text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_AUTO, nullptr, &job);
      speaking_ = nullptr;
      if (!job.cancelled)
        deliver(job, [](SpeechChannel::Callbacks& cb) {
          if (auto f = cb.done) f();
        });
    }
  }

  int rate_ = 0;
  std::vector<Voice> voices_;
  std::unique_ptr<AudioOutput> audio_;
  Job* speaking_ = nullptr;  // worker only

  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Job> queue_;
  bool loggedOverflow_ = false;
};

class EspeakChannel final : public SpeechChannel {
 public:
  explicit EspeakChannel(std::string voiceId) : state_(std::make_shared<ChannelState>()) {
    state_->voiceId = std::move(voiceId);
  }
  ~EspeakChannel() override {
    {
      std::lock_guard lock(state_->m);
      state_->disposed = true;
      state_->generation++;
      state_->callbacks = {};
    }
    Engine::instance().cancel(state_);
  }
  void setCallbacks(Callbacks callbacks) override {
    std::lock_guard lock(state_->m);
    state_->callbacks = std::move(callbacks);
  }
  void speak(const std::string& text) override {
    std::uint64_t gen;
    {
      std::lock_guard lock(state_->m);
      gen = state_->generation;
    }
    Engine::instance().enqueue(Job{state_, gen, text});
  }
  void stop() override {
    {
      std::lock_guard lock(state_->m);
      state_->generation++;
    }
    Engine::instance().cancel(state_);
  }

 private:
  std::shared_ptr<ChannelState> state_;
};

class EspeakSynthesizer final : public Synthesizer {
 public:
  std::optional<int> countVoices() override {
    Engine& e = Engine::instance();
    if (!e.ok()) return std::nullopt;
    return static_cast<int>(e.voices().size());
  }
  std::optional<std::string> voiceName(int voice) override {
    Engine& e = Engine::instance();
    if (!e.ok() || voice < 1 || voice > static_cast<int>(e.voices().size())) return std::nullopt;
    return e.voices()[static_cast<size_t>(voice - 1)].name;
  }
  std::unique_ptr<SpeechChannel> newChannel(std::optional<int> voice) override {
    Engine& e = Engine::instance();
    if (!e.ok()) return nullptr;
    if (!voice) return std::make_unique<EspeakChannel>(std::string());
    if (*voice < 1 || *voice > static_cast<int>(e.voices().size())) return nullptr;
    return std::make_unique<EspeakChannel>(e.voices()[static_cast<size_t>(*voice - 1)].identifier);
  }
};

std::mutex defaultMutex;
std::shared_ptr<Synthesizer> defaultSynth;  // guarded by defaultMutex

}  // namespace

std::shared_ptr<Synthesizer> espeakSynthesizer() {
  static auto synth = std::make_shared<EspeakSynthesizer>();
  return synth;
}

std::shared_ptr<Synthesizer> defaultSynthesizer() {
  std::lock_guard lock(defaultMutex);
  return defaultSynth ? defaultSynth : espeakSynthesizer();
}

void setDefaultSynthesizer(std::shared_ptr<Synthesizer> synthesizer) {
  std::lock_guard lock(defaultMutex);
  defaultSynth = std::move(synthesizer);
}

}  // namespace tw
