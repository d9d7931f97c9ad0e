// The AIFF writer and the sounds the build makes, read back with libsndfile.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sound/Aiff.h"
#include "platform/sound/SoundPlayer.h"

namespace {

// The ok flag stays false when the file cannot be opened or yields fewer frames than its header
// announces.
struct Decoded {
  SF_INFO info{};
  std::vector<short> samples;
  bool ok = false;
};

Decoded decode(const std::string& path) {
  Decoded d;
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &d.info);
  if (!f) return d;
  // libsndfile counts frames here, and a frame holds one sample per channel: one frame of six
  // channels needs room for six.
  d.samples.resize(static_cast<size_t>(d.info.frames * d.info.channels));
  sf_count_t got = sf_readf_short(f, d.samples.data(), d.info.frames);
  sf_close(f);
  d.ok = got == d.info.frames;
  return d;
}

// The process id keeps test processes running side by side from writing the same file.
std::string tempPath(const char* stem) {
  return std::string(::testing::TempDir()) + "/" + stem + "-" + std::to_string(::getpid()) + ".aiff";
}

struct Case {
  int channels;
  double rate;
  std::vector<std::int16_t> samples;
};

class AiffRoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(AiffRoundTrip, LibsndfileReadsBackEverySample) {
  const Case& c = GetParam();
  const std::string path = tempPath("roundtrip");
  ASSERT_TRUE(tw::writeAiff(path, c.samples, c.channels, c.rate));
  Decoded d = decode(path);
  // Removed before the checks, because a failing assertion leaves the test at once and would leave
  // the file behind.
  std::remove(path.c_str());
  ASSERT_TRUE(d.ok) << sf_strerror(nullptr);
  EXPECT_EQ(d.info.format, SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
  EXPECT_EQ(d.info.channels, c.channels);
  EXPECT_EQ(d.info.samplerate, static_cast<int>(c.rate));
  // Integer division drops an incomplete last frame: three samples on two channels make one frame,
  // and {1, 2} is expected back.
  const size_t frames = c.samples.size() / static_cast<size_t>(c.channels);
  EXPECT_EQ(d.info.frames, static_cast<sf_count_t>(frames));
  std::vector<short> expect(c.samples.begin(), c.samples.begin() + static_cast<long>(frames * c.channels));
  EXPECT_EQ(d.samples, expect);
}

// The first case holds both ends of the 16-bit range, and the values 1 and 256, which turn into
// each other if the bytes are swapped. The empty list must still give a valid file with zero
// frames.
INSTANTIATE_TEST_SUITE_P(
    RatesAndLayouts, AiffRoundTrip,
    ::testing::Values(Case{1, 44100, {0, 1, -1, 32767, -32768, 256, -256}},
                      Case{2, 48000, {1, 2, 3, 4, 5, 6, -7, -8}},
                      Case{1, 8000, {100, -100}},
                      Case{1, 11025, {7}},
                      Case{1, 22050, {}},
                      Case{2, 96000, {1, 2, 3}},  // trailing half frame dropped
                      Case{6, 192000, {1, 2, 3, 4, 5, 6}}));

TEST(BundledSounds, DefaultsAndTheRestDecodeAsShortMonoClips) {
  const std::string folder = tw::soundFolder();
  for (const char* name : {"Ping", "Submarine", "Glass", "Pop", "Tink", "Basso", "Purr", "Morse", "Hero", "Frog"}) {
    SCOPED_TRACE(name);
    Decoded d = decode(folder + "/" + name + ".aiff");
    ASSERT_TRUE(d.ok) << folder;
    EXPECT_EQ(d.info.format, SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
    EXPECT_EQ(d.info.channels, 1);
    EXPECT_EQ(d.info.samplerate, 44100);
    // Between 2205 and 88200 frames, which is 50 ms to 2 s at 44100 Hz.
    EXPECT_GT(d.info.frames, 44100 / 20);
    EXPECT_LT(d.info.frames, 44100 * 2);
    int peak = 0;
    // Taken as int, -32768 gives a peak of 32768, so clipping on the negative side is caught as
    // well.
    for (short s : d.samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_GT(peak, 3000) << "audible";
    EXPECT_LT(peak, 32767) << "not clipped";
  }
}

TEST(BundledSounds, FolderIsTheBuildTreesBesideTheBinary) {
  char buf[4096];
  // readlink adds no terminating zero, so the string is built from the returned length.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  ASSERT_GT(n, 0);
  std::string exe(buf, static_cast<size_t>(n));
  // The ".." stays in the expected text: the paths are compared as strings, not resolved.
  std::string expected = exe.substr(0, exe.find_last_of('/')) + "/../share/tarnwick/sounds";
  EXPECT_EQ(tw::soundFolder(), expected);
  EXPECT_EQ(std::string(TARNWICK_BINARY_DIR) + "/bin", exe.substr(0, exe.find_last_of('/')));
}

}  // namespace
