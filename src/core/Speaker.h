#pragma once
// What the preferences need of the speech synthesizer wrapper. The real
// speaker implements this directly; tests use a fake.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tw {

class Speaker {
 public:
  virtual ~Speaker() = default;
  // A voice number counted from 1 in the order of the voice names; a number
  // that names no voice leaves the speaker silent until a valid one is set.
  virtual void setVoice(int index) = 0;
  // Starts speaking in the current voice and returns at once.
  virtual void speakText(const std::string& text) = 0;
  virtual void stopSpeaking() = 0;
};

// How the preferences get the voices and their one speaker: the names are
// listed once, then one speaker is made.
struct SpeakerFactory {
  std::function<std::vector<std::string>()> voiceNames;  // voice number 1 first
  std::function<std::unique_ptr<Speaker>()> create;
};

}  // namespace tw
