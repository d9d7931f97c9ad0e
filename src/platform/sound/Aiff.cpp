/*
 * Encodes 16-bit samples as AIFF in memory and then hands the finished bytes to the atomic file
 * writer. libsndfile reaches the buffer through five callbacks that share one position, and the
 * bytes are complete only after the handle is closed.
 */
#include "platform/sound/Aiff.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/AtomicFile.h"

namespace tw {
namespace {

// libsndfile writes into memory; the atomic writer then puts the bytes on disk.
struct MemoryFile {
  std::string bytes;
  sf_count_t at = 0;

  static MemoryFile& of(void* user) { return *static_cast<MemoryFile*>(user); }
  static sf_count_t length(void* user) { return static_cast<sf_count_t>(of(user).bytes.size()); }
  static sf_count_t seek(sf_count_t offset, int whence, void* user) {
    MemoryFile& f = of(user);
    sf_count_t base = whence == SEEK_CUR ? f.at : whence == SEEK_END ? length(user) : 0;
    // The position may go past the end, since only a write grows the buffer; a negative target
    // becomes 0.
    f.at = std::max<sf_count_t>(0, base + offset);
    return f.at;
  }
  static sf_count_t read(void* out, sf_count_t count, void* user) {
    MemoryFile& f = of(user);
    sf_count_t n = std::clamp<sf_count_t>(length(user) - f.at, 0, count);
    std::memcpy(out, f.bytes.data() + f.at, static_cast<size_t>(n));
    f.at += n;
    return n;
  }
  static sf_count_t write(const void* in, sf_count_t count, void* user) {
    MemoryFile& f = of(user);
    const auto end = static_cast<size_t>(f.at + count);
    // Grows but never shrinks, so going back to rewrite the header keeps the audio after it. With
    // 100 bytes held, writing 20 at 90 gives 110.
    if (f.bytes.size() < end) f.bytes.resize(end);
    std::memcpy(f.bytes.data() + f.at, in, static_cast<size_t>(count));
    f.at += count;
    return count;
  }
  static sf_count_t tell(void* user) { return of(user).at; }
};

}  // namespace

bool writeAiff(const std::string& path, const std::vector<std::int16_t>& samples, int channels, double sampleRate,
               std::string* error) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  // Also keeps the frame division below from dividing by zero.
  if (channels < 1) channels = 1;
  SF_INFO info{};
  info.samplerate = static_cast<int>(std::lround(sampleRate));
  info.channels = channels;
  info.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
  SF_VIRTUAL_IO io{MemoryFile::length, MemoryFile::seek, MemoryFile::read, MemoryFile::write, MemoryFile::tell};
  MemoryFile memory;
  SNDFILE* f = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
  if (!f) return fail(sf_strerror(nullptr));
  // Integer division drops a partial frame: 5 samples in 2 channels make 2 frames.
  const auto frames = static_cast<sf_count_t>(samples.size() / static_cast<size_t>(channels));
  const bool written = sf_writef_short(f, samples.data(), frames) == frames;
  // The message has to be copied before sf_close, which frees the handle it is read from.
  const std::string why = written ? "" : sf_strerror(f);
  sf_close(f);  // completes the header
  if (!written) return fail(why);
  return writeFileAtomic(path, memory.bytes, error);
}

}  // namespace tw
