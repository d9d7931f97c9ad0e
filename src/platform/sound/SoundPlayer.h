#pragma once
// Sound by name: "<folder>/<name>.aiff" from the program's own sounds folder,
// decoded with libsndfile and played on a worker thread.
//
// One sound at a time: a new play() cuts the sound that is playing and
// starts the new one at once. A scan that finds many networks thus gives one
// short alert instead of a queue of them that outlasts the scan.
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "core/Services.h"
#include "platform/sound/AudioOutput.h"

namespace tw {

// The system sound folder: "sounds" in the program's resource folder.
std::string soundFolder();

// Whole file as 16-bit PCM; none (and a log line) when libsndfile cannot read it.
std::optional<Pcm> decodeSoundFile(const std::string& path);

class NamedSoundPlayer final : public SoundPlayer {
 public:
  explicit NamedSoundPlayer(std::string folder = soundFolder(),
                            std::shared_ptr<AudioBackend> backend = pulseAudioBackend(), AudioOutput::Clock clock = {});
  // Returns at once. An unknown name plays nothing and leaves a playing sound alone.
  void play(const std::string& name) override;

  // The file a name stands for, or none when the name finds no sound.
  std::optional<std::string> pathFor(const std::string& name) const;
  const std::string& folder() const { return folder_; }
  AudioOutput& output() { return out_; }

 private:
  void reportOnce(const std::string& name, const char* why);

  std::string folder_;
  AudioOutput out_;
  std::mutex reportedMutex_;
  std::set<std::string> reported_;
};

}  // namespace tw
