/*
 * Turns a sound name into a file in one folder and plays it through AudioOutput. The caller's
 * thread only checks the name and the file; decoding runs later on the output's worker, as a
 * producer. Names that cannot be played are logged once each.
 */
#include "platform/sound/SoundPlayer.h"

#include <sndfile.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "core/Log.h"
#include "platform/Resources.h"

namespace tw {
namespace {

bool isFile(const std::string& p) {
  std::error_code ec;
  // The error_code overload returns false on a failed lookup instead of throwing.
  return std::filesystem::is_regular_file(p, ec);
}

// Sounds come from one folder only: a name that walks out of it finds nothing.
bool plainName(const std::string& name) {
  // A NUL is refused because the path is later passed on as a C string, which would end there.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// Longest sound we load (a bigger file in the folder is refused, not played for hours).
constexpr sf_count_t kMaxFrames = 48000 * 60;

}  // namespace

std::string soundFolder() { return resourceDir() + "/sounds"; }

std::optional<Pcm> decodeSoundFile(const std::string& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) {
    logf("sound file %s unreadable: %s", path.c_str(), sf_strerror(nullptr));
    return std::nullopt;
  }
  // Checked before the buffer is sized from these header values. At the limits, 2,880,000 frames
  // of 8 channels make 23,040,000 samples.
  if (info.channels < 1 || info.channels > 8 || info.samplerate < 1 || info.frames < 0 ||
      info.frames > kMaxFrames) {
    logf("sound file %s not played: %d channels, %d Hz, %lld frames", path.c_str(), info.channels,
         info.samplerate, static_cast<long long>(info.frames));
    sf_close(f);
    return std::nullopt;
  }
  Pcm pcm;
  pcm.format = {info.samplerate, info.channels};
  pcm.samples.resize(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
  sf_count_t got = sf_readf_short(f, pcm.samples.data(), info.frames);
  sf_close(f);
  // Trims to the frames actually decoded, so a short read leaves no silent tail and a negative
  // count gives an empty block.
  pcm.samples.resize(static_cast<size_t>(got < 0 ? 0 : got) * static_cast<size_t>(info.channels));
  return pcm;
}

NamedSoundPlayer::NamedSoundPlayer(std::string folder, std::shared_ptr<AudioBackend> backend,
                                   AudioOutput::Clock clock)
    : folder_(std::move(folder)), out_("sound", std::move(backend), std::move(clock)) {}

std::optional<std::string> NamedSoundPlayer::pathFor(const std::string& name) const {
  if (!plainName(name)) return std::nullopt;
  std::string path = folder_ + "/" + name + ".aiff";
  if (!isFile(path)) return std::nullopt;
  return path;
}

void NamedSoundPlayer::reportOnce(const std::string& name, const char* why) {
  std::lock_guard lock(reportedMutex_);
  // insert reports false for a name already in the set, so a repeated name stays silent whatever
  // the reason. The lock lets several threads report.
  if (reported_.insert(name).second) logf("sound \"%s\" %s, playing nothing", name.c_str(), why);
}

void NamedSoundPlayer::play(const std::string& name) {
  auto path = pathFor(name);
  if (!path) {
    reportOnce(name, plainName(name) ? "not found" : "is not a plain name");
    return;
  }
  // Cancel comes first because it also empties the queue and would drop the new job. The lambda
  // holds its own copy of the path, since it runs after this call returns. A file that then fails
  // to decode has still cut the previous sound.
  out_.cancel();
  out_.enqueue(AudioOutput::Producer([p = *path] { return decodeSoundFile(p); }));
}

}  // namespace tw
