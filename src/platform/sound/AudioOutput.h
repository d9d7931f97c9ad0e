#pragma once
// Asynchronous PCM playback on a worker thread of its own. Callers never wait
// on the audio server: connecting may fail or hang, and both happen on the
// worker. Without a device everything is discarded after one log line, and
// for 30 s after a failed connect nothing is produced or connected at all.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tw {

struct PcmFormat {
  int rate = 44100;
  int channels = 1;
  bool operator==(const PcmFormat&) const = default;
};

struct Pcm {
  PcmFormat format;
  std::vector<std::int16_t> samples;  // interleaved
};

// One open stream on an audio device. Calls may block; only the worker makes them.
class AudioSink {
 public:
  virtual ~AudioSink() = default;
  virtual bool write(const std::int16_t* samples, std::size_t count) = 0;
  virtual void drain() = 0;  // until everything written has been heard
  virtual void flush() = 0;  // drop what is buffered
};

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  // nullptr with `error` set when there is no device.
  virtual std::unique_ptr<AudioSink> open(const PcmFormat& format, const std::string& streamName,
                                          std::string& error) = 0;
};

// PulseAudio's simple API (works with PipeWire's pulse server too).
std::shared_ptr<AudioBackend> pulseAudioBackend();

class AudioOutput {
 public:
  // Produces the samples on the worker (file decoding and the like); none plays nothing.
  using Producer = std::function<std::optional<Pcm>()>;
  // Any thread may call it.
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::seconds kRetryAfter{30};

  explicit AudioOutput(std::string streamName, std::shared_ptr<AudioBackend> backend = pulseAudioBackend(),
                       Clock clock = {});
  ~AudioOutput();  // never waits on a device call that may hang
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // Both return at once; blocks play in the order given.
  void enqueue(Pcm pcm);
  void enqueue(Producer producer);
  // Drops what is queued and cuts what is playing.
  void cancel();

  // True once the worker has found no device (and logged so).
  bool deviceFailed() const;
  // Blocks until the worker has nothing queued and sits idle, or the limit
  // passes; false on the limit. For tests.
  bool waitIdle(std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace tw
