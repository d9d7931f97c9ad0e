// What sound and speech cost the caller, and how fast espeak-ng synthesises.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "core/Log.h"
#include "platform/sound/SoundPlayer.h"
#include "platform/synth/EspeakSynthesizer.h"
#include "speech/SUSpeaker.h"

namespace {

struct Quiet {
  Quiet() {
    ::setenv("PULSE_SERVER", "unix:/nonexistent/tarnwick-bench-socket", 1);
    tw::setLogSink([](std::string_view) {});
  }
} quiet;

void BM_DecodePing(benchmark::State& state) {
  const std::string path = tw::soundFolder() + "/Ping.aiff";
  for (auto _ : state) benchmark::DoNotOptimize(tw::decodeSoundFile(path));
}
BENCHMARK(BM_DecodePing);

// The caller's side of play(): a lookup and a hand-off to the worker.
void BM_PlayCall(benchmark::State& state) {
  tw::NamedSoundPlayer player;
  for (auto _ : state) player.play("Ping");
}
BENCHMARK(BM_PlayCall);

// Waits for a channel's done report, which comes on the synthesizer's thread.
class Done {
 public:
  tw::SpeechChannel::Callbacks callbacks() {
    return {{}, [this] {
              std::lock_guard lock(m);
              done = true;
              cv.notify_all();
            }};
  }
  void wait() {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
    done = false;
  }
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
};

// speakText to the done report, without audio: synthesis time alone.
void BM_SpeakAnnouncement(benchmark::State& state) {
  Done delegate;
  auto channel = tw::espeakSynthesizer()->newChannel(std::nullopt);
  if (!channel) {
    state.SkipWithError("espeak-ng has no voices");
    return;
  }
  channel->setCallbacks(delegate.callbacks());
  for (auto _ : state) {
    channel->speak("Found Access Point test");
    delegate.wait();
  }
}
BENCHMARK(BM_SpeakAnnouncement)->Unit(benchmark::kMillisecond);

void BM_SpeakTextCall(benchmark::State& state) {
  tw::SUSpeaker speaker;
  for (auto _ : state) {
    speaker.speakText("Found Access Point test");
    state.PauseTiming();
    speaker.stopSpeaking();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SpeakTextCall);

}  // namespace

BENCHMARK_MAIN();
