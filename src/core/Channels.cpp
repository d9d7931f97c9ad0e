/*
 * Converts between bands, channel numbers and centre frequencies by walking the header's two
 * constant tables: the span table answers what concerns a band as a whole, the run table ties
 * channel numbers to megahertz. Nothing is kept between calls. What no table row covers comes back
 * as Band::None, 0 or an empty text.
 */
#include "core/Channels.h"

#include <cmath>

namespace tw {

Band bandOfFrequency(double mhz) {
  for (const BandSpan& s : kBandSpans)
    if (mhz >= s.lowMhz && (s.highOpen ? mhz < s.highMhz : mhz <= s.highMhz)) return s.band;
  return Band::None;
}

std::string_view bandText(Band band) {
  for (const BandSpan& s : kBandSpans)
    if (s.band == band) return s.text;
  return {};
}

Band bandOfText(std::string_view text) {
  for (const BandSpan& s : kBandSpans)
    if (text == s.text) return s.band;
  return Band::None;
}

uint16_t lastChannel(Band band) {
  uint16_t top = 0;
  for (const BandSpan& s : kBandSpans)
    if ((band == Band::None || s.band == band) && s.lastChannel > top) top = s.lastChannel;
  return top;
}

Band bandOfChannel(int64_t channel) {
  if (channel >= 1 && channel <= lastChannel(Band::G2_4)) return Band::G2_4;
  if (channel > lastChannel(Band::G2_4) && channel <= lastChannel(Band::G5)) return Band::G5;
  return Band::None;
}

uint16_t channelFromFrequency(uint32_t mhz) {
  for (const ChannelRun& r : kChannelRuns) {
    // The size test comes first because the unsigned subtraction would wrap for a smaller mhz.
    // 2437 is 25 above 2412, so k is 5 and the channel 6; 2484 is 72 above, no multiple of 5, and
    // matches only the run of channel 14.
    if (mhz < r.firstMhz || (mhz - r.firstMhz) % r.stepMhz != 0) continue;
    const uint32_t k = (mhz - r.firstMhz) / r.stepMhz;
    if (k <= uint32_t{r.last} - r.first) return static_cast<uint16_t>(r.first + k);
  }
  return 0;
}

uint32_t frequencyOfChannel(int64_t channel, Band band) {
  for (const ChannelRun& r : kChannelRuns)
    if (r.band == band && channel >= r.first && channel <= r.last)
      return r.firstMhz + r.stepMhz * static_cast<uint32_t>(channel - r.first);
  return 0;
}

double channelPosition(double mhz, Band band) {
  const ChannelRun* main = nullptr;
  for (const ChannelRun& r : kChannelRuns) {
    if (r.band != band) continue;
    if (std::floor(mhz) == mhz && mhz >= r.firstMhz && mhz <= r.firstMhz + double(r.stepMhz) * (r.last - r.first) &&
        std::fmod(mhz - r.firstMhz, r.stepMhz) == 0)
      return r.first + (mhz - r.firstMhz) / r.stepMhz;
    if (!main || r.last - r.first > main->last - main->first) main = &r;
  }
  if (!main) return 0;
  // Reached between centres or outside the runs: 2424.5 MHz at 2.4 GHz gives 1 + 12.5 / 5 = 3.5.
  return main->first + (mhz - main->firstMhz) / main->stepMhz;
}

}  // namespace tw
