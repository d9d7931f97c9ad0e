// Makes the alert sounds the program ships: short synthesised tones, written
// as 16-bit mono AIFF files at 44.1 kHz into the folder given on the command line.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/sound/Aiff.h"

namespace {

constexpr double kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

using Signal = std::function<double(double t)>;  // t in seconds, result in [-1, 1]

struct Recipe {
  const char* name;
  double seconds;
  Signal signal;
};

// Sums sines as they are, with no scaling, so the amplitudes in a recipe bound its peak. Ping's
// 0.7 + 0.2 + 0.05 cannot pass 0.95.
double partials(double t, std::initializer_list<std::pair<double, double>> freqAmp) {
  double s = 0;
  for (auto [f, a] : freqAmp) s += a * std::sin(2 * kPi * f * t);
  return s;
}

// A bell: quick attack, exponential decay.
double bell(double t, double decay) { return std::min(1.0, t / 0.004) * std::exp(-t / decay); }

// Returns 0 outside [start, start + len), so notes can simply be added up. The open end means
// Hero's first note stops at 0.15 s, exactly where the second begins.
double beep(double t, double start, double len, double freq) {
  if (t < start || t >= start + len) return 0;
  double u = t - start;
  // Ramps of 5 ms at both ends prevent clicks. With len 0.08, the gain is 0.2 at u = 0.001 and
  // again at u = 0.079.
  double edge = std::min({1.0, u / 0.005, (len - u) / 0.005});
  return edge * std::sin(2 * kPi * freq * u);
}

const std::vector<Recipe>& recipes() {
  static const std::vector<Recipe> all = {
      {"Ping", 0.9, [](double t) { return bell(t, 0.18) * partials(t, {{1568, 0.7}, {3136, 0.2}, {4704, 0.05}}); }},
      {"Submarine", 1.6,
       [](double t) {
         // The same note struck again 0.45 s later. The test on t is needed because bell() with a
         // negative time would give a growing exponential.
         double echo = t > 0.45 ? 0.35 * bell(t - 0.45, 0.3) * std::sin(2 * kPi * 587 * (t - 0.45)) : 0;
         return 0.6 * bell(t, 0.3) * partials(t, {{587, 1.0}, {1174, 0.15}}) + echo;
       }},
      {"Glass", 1.2, [](double t) { return bell(t, 0.25) * partials(t, {{1760, 0.5}, {2637, 0.3}, {4186, 0.15}}); }},
      {"Pop", 0.09,
       [](double t) {
         // The phase is f * t with f itself moving, so the pitch heard is 420 - 5600 * t: 140 Hz
         // at 0.05 s, where f is 280.
         double f = 420 - 2800 * t;  // falling pitch
         return 0.8 * bell(t, 0.03) * std::sin(2 * kPi * f * t);
       }},
      {"Tink", 0.25, [](double t) { return 0.6 * bell(t, 0.04) * partials(t, {{3000, 1.0}, {6000, 0.2}}); }},
      {"Basso", 0.7,
       [](double t) {
         // The 0.7 repeats the recipe's length, so the fade reaches zero as the file ends. Change
         // both together.
         double env = std::min({1.0, t / 0.01, (0.7 - t) / 0.08});
         return 0.5 * env * partials(t, {{110, 1.0}, {330, 1.0 / 3}, {550, 1.0 / 5}, {770, 1.0 / 7}});
       }},
      {"Purr", 0.8,
       [](double t) {
         double env = std::min({1.0, t / 0.02, (0.8 - t) / 0.1});
         return 0.5 * env * (0.5 + 0.5 * std::sin(2 * kPi * 25 * t)) * partials(t, {{180, 1.0}, {360, 0.3}});
       }},
      {"Morse", 0.5,
       [](double t) { return 0.5 * (beep(t, 0, 0.08, 800) + beep(t, 0.14, 0.08, 800) + beep(t, 0.28, 0.2, 800)); }},
      {"Hero", 0.9,
       [](double t) {
         return 0.45 * (beep(t, 0, 0.15, 523.25) + beep(t, 0.15, 0.15, 659.25) + beep(t, 0.3, 0.15, 783.99) +
                        beep(t, 0.45, 0.45, 1046.5) * std::exp(-std::max(0.0, t - 0.45) / 0.2));
       }},
      {"Frog", 0.45,
       [](double t) {
         auto croak = [](double u) {
           if (u < 0 || u > 0.12) return 0.0;
           // The amplitudes add up to 2.2, so the division keeps a croak within [-1, 1].
           return bell(u, 0.05) * partials(u, {{150, 1.0}, {300, 0.6}, {450, 0.4}, {600, 0.2}}) / 2.2;
         };
         return 0.8 * (croak(t) + croak(t - 0.2));
       }},
  };
  return all;
}

std::vector<std::int16_t> render(const Recipe& r) {
  const size_t n = static_cast<size_t>(r.seconds * kRate);
  std::vector<std::int16_t> out(n);
  for (size_t i = 0; i < n; ++i) {
    double v = r.signal(static_cast<double>(i) / kRate);
    // Sums may pass full scale. Clamping first keeps the scaled value within ±32000, which fits 16
    // bits.
    v = std::max(-1.0, std::min(1.0, v));
    out[i] = static_cast<std::int16_t>(std::lround(v * 32000));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  for (const auto& r : recipes()) {
    const std::string path = dir + "/" + r.name + ".aiff";
    std::string why;
    // The first failure ends the run with status 1. Files already written stay in the folder.
    if (!tw::writeAiff(path, render(r), 1, kRate, &why)) {
      std::fprintf(stderr, "make_sounds: cannot write %s: %s\n", path.c_str(), why.c_str());
      return 1;
    }
    ::chmod(path.c_str(), 0644);  // shared resources, not a user's data: readable by all
  }
  return 0;
}
