#pragma once
// Writing AIFF files (16-bit PCM) through libsndfile, which also reads them
// back for playing. Used by the tool that makes the bundled sounds.
#include <cstdint>
#include <string>
#include <vector>

namespace tw {

// Samples are interleaved frames of `channels` samples; a trailing partial
// frame is dropped. Written atomically, so a build never sees half a file.
bool writeAiff(const std::string& path, const std::vector<std::int16_t>& samples, int channels, double sampleRate,
               std::string* error = nullptr);

}  // namespace tw
