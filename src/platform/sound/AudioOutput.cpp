#include "platform/sound/AudioOutput.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "core/Log.h"

namespace tw {
namespace {

class PulseSink final : public AudioSink {
 public:
  explicit PulseSink(pa_simple* s) : s_(s) {}
  ~PulseSink() override { pa_simple_free(s_); }
  bool write(const std::int16_t* samples, std::size_t count) override {
    int err = 0;
    return pa_simple_write(s_, samples, count * sizeof(std::int16_t), &err) >= 0;
  }
  void drain() override {
    int err = 0;
    pa_simple_drain(s_, &err);
  }
  void flush() override {
    int err = 0;
    pa_simple_flush(s_, &err);
  }

 private:
  pa_simple* s_;
};

class PulseBackend final : public AudioBackend {
 public:
  std::unique_ptr<AudioSink> open(const PcmFormat& format, const std::string& streamName,
                                  std::string& error) override {
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_S16NE;
    spec.rate = static_cast<std::uint32_t>(format.rate);
    spec.channels = static_cast<std::uint8_t>(format.channels);
    int err = 0;
    pa_simple* s = pa_simple_new(nullptr, "Tarnwick", PA_STREAM_PLAYBACK, nullptr, streamName.c_str(), &spec,
                                 nullptr, nullptr, &err);
    if (!s) {
      error = pa_strerror(err);
      return nullptr;
    }
    return std::make_unique<PulseSink>(s);
  }
};

// While the worker is stalled on a device, queued audio is capped at this
// much (oldest dropped) so that a hung server cannot eat memory.
constexpr std::size_t kMaxQueuedSamples = 44100 * 60;
// Keep the stream open this long after the queue runs dry, so the pieces of
// one utterance play without reconnecting.
constexpr auto kLinger = std::chrono::milliseconds(400);

}  // namespace

std::shared_ptr<AudioBackend> pulseAudioBackend() {
  static auto backend = std::make_shared<PulseBackend>();
  return backend;
}

struct AudioOutput::State {
  std::string name;
  std::shared_ptr<AudioBackend> backend;
  Clock clock;

  std::mutex m;
  std::condition_variable cv;
  struct Job {
    Producer produce;
    std::size_t samples = 0;  // known for ready blocks, 0 for producers
  };
  std::deque<Job> queue;  // guarded by m
  std::size_t queuedSamples = 0;
  std::uint64_t generation = 0;  // bumped by cancel
  bool stop = false;
  bool inDevice = false;  // the worker is inside a call that may hang
  bool busy = false;      // the worker holds a job
  bool failed = false;
  bool loggedFailure = false;
  std::chrono::steady_clock::time_point failedAt;  // of the last failed connect

  // With m held: a connect failed less than kRetryAfter ago, so a job is
  // dropped before anything is decoded or connected.
  bool backingOff() const { return failed && clock() - failedAt < kRetryAfter; }

  // Worker-only.
  std::unique_ptr<AudioSink> sink;
  PcmFormat sinkFormat;

  // Runs a device call with inDevice set; false when stopping.
  template <class F>
  bool device(F&& f) {
    {
      std::lock_guard lock(m);
      if (stop) return false;
      inDevice = true;
    }
    f();
    std::lock_guard lock(m);
    inDevice = false;
    return !stop;
  }

  void closeSink(bool drainFirst) {
    if (!sink) return;
    device([&] {
      if (drainFirst) sink->drain();
      sink.reset();
    });
  }

  void playOne(const Pcm& pcm, std::uint64_t gen) {
    if (pcm.samples.empty() || pcm.format.rate <= 0 || pcm.format.channels <= 0 || pcm.format.channels > 8) return;
    if (sink && !(sinkFormat == pcm.format)) closeSink(true);
    if (!sink) {
      std::string error;
      std::unique_ptr<AudioSink> opened;
      if (!device([&] { opened = backend->open(pcm.format, name, error); })) return;
      std::lock_guard lock(m);
      if (!opened) {
        failed = true;
        failedAt = clock();
        if (!loggedFailure) {
          loggedFailure = true;
          logf("%s: no audio output (%s), playing nothing", name.c_str(), error.c_str());
        }
        return;
      }
      failed = false;
      sink = std::move(opened);
      sinkFormat = pcm.format;
    }
    // Small pieces, so that a cancel cuts in quickly.
    const std::size_t piece = static_cast<std::size_t>(pcm.format.rate / 20 * pcm.format.channels);
    for (std::size_t at = 0; at < pcm.samples.size(); at += piece) {
      {
        std::lock_guard lock(m);
        if (generation != gen || stop) break;
      }
      const std::size_t n = std::min(piece, pcm.samples.size() - at);
      bool ok = true;
      if (!device([&] { ok = sink->write(pcm.samples.data() + at, n); })) return;
      if (!ok) {
        device([&] { sink.reset(); });
        return;
      }
    }
    bool cut;
    {
      std::lock_guard lock(m);
      cut = generation != gen;
    }
    if (cut && sink) device([&] { sink->flush(); });
  }

  void run() {
    std::unique_lock lock(m);
    while (!stop) {
      if (queue.empty()) {
        busy = false;
        cv.notify_all();
        if (sink) {
          if (!cv.wait_for(lock, kLinger, [&] { return stop || !queue.empty(); })) {
            lock.unlock();
            closeSink(true);
            lock.lock();
          }
        } else {
          cv.wait(lock, [&] { return stop || !queue.empty(); });
        }
        continue;
      }
      busy = true;
      Job job = std::move(queue.front());
      queue.pop_front();
      queuedSamples -= std::min(queuedSamples, job.samples);
      if (!sink && backingOff()) continue;
      const std::uint64_t gen = generation;
      lock.unlock();
      std::optional<Pcm> pcm = job.produce();
      if (pcm) playOne(*pcm, gen);
      lock.lock();
    }
    busy = false;
    cv.notify_all();
    lock.unlock();
    sink.reset();  // only reached when no device call is stuck
  }
};

AudioOutput::AudioOutput(std::string streamName, std::shared_ptr<AudioBackend> backend, Clock clock)
    : state_(std::make_shared<State>()) {
  state_->name = std::move(streamName);
  state_->backend = std::move(backend);
  state_->clock = clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); });
  std::thread([s = state_] { s->run(); }).detach();
}

AudioOutput::~AudioOutput() {
  // The worker owns a reference to the state and ends on its own; a worker
  // stuck in the audio server finishes (or not) after we are gone.
  std::lock_guard lock(state_->m);
  state_->stop = true;
  state_->generation++;
  state_->queue.clear();
  state_->cv.notify_all();
}

void AudioOutput::enqueue(Pcm pcm) {
  const std::size_t n = pcm.samples.size();
  auto shared = std::make_shared<Pcm>(std::move(pcm));
  std::lock_guard lock(state_->m);
  if (state_->backingOff()) return;
  state_->queuedSamples += n;
  state_->queue.push_back({[shared]() -> std::optional<Pcm> { return std::move(*shared); }, n});
  while (state_->queuedSamples > kMaxQueuedSamples && state_->queue.size() > 1) {
    state_->queuedSamples -= std::min(state_->queuedSamples, state_->queue.front().samples);
    state_->queue.pop_front();
  }
  state_->cv.notify_all();
}

void AudioOutput::enqueue(Producer producer) {
  std::lock_guard lock(state_->m);
  if (state_->backingOff()) return;
  state_->queue.push_back({std::move(producer), 0});
  state_->cv.notify_all();
}

void AudioOutput::cancel() {
  std::lock_guard lock(state_->m);
  state_->generation++;
  state_->queue.clear();
  state_->queuedSamples = 0;
}

bool AudioOutput::deviceFailed() const {
  std::lock_guard lock(state_->m);
  return state_->failed;
}

bool AudioOutput::waitIdle(std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->m);
  return state_->cv.wait_for(lock, limit, [&] { return state_->queue.empty() && !state_->busy; });
}

}  // namespace tw
