#include "platform/sound/Aiff.h"

#include <cmath>
#include <cstdio>

namespace tw {
namespace {

void put16(std::vector<std::uint8_t>& v, std::uint16_t x) {
  v.push_back(static_cast<std::uint8_t>(x >> 8));
  v.push_back(static_cast<std::uint8_t>(x));
}

void put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  for (int shift = 24; shift >= 0; shift -= 8) v.push_back(static_cast<std::uint8_t>(x >> shift));
}

void putId(std::vector<std::uint8_t>& v, const char (&id)[5]) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(id[i]));
}

}  // namespace

void encodeExtended80(double value, std::uint8_t out[10]) {
  for (int i = 0; i < 10; ++i) out[i] = 0;
  if (!(value > 0) || !std::isfinite(value)) return;  // rates are positive; anything else is 0
  int exp = 0;
  double mant = std::frexp(value, &exp);  // value = mant * 2^exp, mant in [0.5, 1)
  std::uint16_t biased = static_cast<std::uint16_t>(exp - 1 + 16383);
  // The 64-bit mantissa carries its leading one explicitly.
  std::uint64_t bits = static_cast<std::uint64_t>(std::ldexp(mant, 64));
  out[0] = static_cast<std::uint8_t>(biased >> 8);
  out[1] = static_cast<std::uint8_t>(biased);
  for (int i = 0; i < 8; ++i) out[2 + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
}

std::vector<std::uint8_t> encodeAiff(const std::vector<std::int16_t>& samples, int channels, double sampleRate) {
  if (channels < 1) channels = 1;
  const std::uint32_t frames = static_cast<std::uint32_t>(samples.size() / static_cast<size_t>(channels));
  const std::uint32_t dataBytes = frames * static_cast<std::uint32_t>(channels) * 2;
  const std::uint32_t commSize = 18;
  const std::uint32_t ssndSize = 8 + dataBytes;
  const std::uint32_t formSize = 4 + (8 + commSize) + (8 + ssndSize);

  std::vector<std::uint8_t> v;
  v.reserve(8 + formSize);
  putId(v, "FORM");
  put32(v, formSize);
  putId(v, "AIFF");

  putId(v, "COMM");
  put32(v, commSize);
  put16(v, static_cast<std::uint16_t>(channels));
  put32(v, frames);
  put16(v, 16);
  std::uint8_t rate[10];
  encodeExtended80(sampleRate, rate);
  v.insert(v.end(), rate, rate + 10);

  putId(v, "SSND");
  put32(v, ssndSize);
  put32(v, 0);  // offset
  put32(v, 0);  // block size
  for (size_t i = 0; i < static_cast<size_t>(frames) * static_cast<size_t>(channels); ++i)
    put16(v, static_cast<std::uint16_t>(samples[i]));
  return v;  // 16-bit data keeps every chunk even-sized: no pad byte needed
}

bool writeAiff(const std::string& path, const std::vector<std::int16_t>& samples, int channels,
               double sampleRate) {
  const auto bytes = encodeAiff(samples, channels, sampleRate);
  const std::string tmp = path + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = (std::fclose(f) == 0) && ok;
  if (ok) ok = std::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(tmp.c_str());
  return ok;
}

}  // namespace tw
