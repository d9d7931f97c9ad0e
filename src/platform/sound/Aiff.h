#pragma once
// Writing AIFF files: FORM/AIFF with a COMM and an SSND chunk, 16-bit
// big-endian PCM. Used by the tool that makes the bundled sounds.
#include <cstdint>
#include <string>
#include <vector>

namespace tw {

// The sample rate as the 80-bit IEEE extended number COMM stores.
void encodeExtended80(double value, std::uint8_t out[10]);

// A complete file image; samples are interleaved frames of `channels` samples.
// A trailing partial frame is dropped.
std::vector<std::uint8_t> encodeAiff(const std::vector<std::int16_t>& samples, int channels, double sampleRate);

// Writes through a temporary file and a rename, so a build never sees half a file.
bool writeAiff(const std::string& path, const std::vector<std::int16_t>& samples, int channels,
               double sampleRate);

}  // namespace tw
