// Every input that once broke a parser under the fuzzers, replayed through
// the same parser here so the sanitizer builds of the suite see them too.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/Records.h"
#include "formats/FleetMessage.h"
#include "formats/FrameParse.h"
#include "formats/JsonLines.h"
#include "formats/Nl80211Parse.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

std::vector<std::vector<uint8_t>> inputs(const char* target) {
  std::vector<std::vector<uint8_t>> out;
  fs::path dir = fs::path(TARNWICK_SOURCE_DIR) / "fuzz" / "regressions" / target;
  if (!fs::is_directory(dir)) return out;
  for (auto& e : fs::directory_iterator(dir)) {
    std::ifstream in(e.path(), std::ios::binary);
    out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return out;
}

TEST(FuzzRegressions, CapturedFrames) {
  auto all = inputs("frame");
  ASSERT_FALSE(all.empty());
  static constexpr int kTypes[] = {kDltIeee80211, kDltPrism, kDltRadiotap};
  for (const auto& b : all) {
    ASSERT_FALSE(b.empty());
    // As the fuzzer reads them: the first byte picks the link type.
    if (auto e = parseFrame(kTypes[b[0] % 3], b.data() + 1, b.size() - 1)) {
      EXPECT_LE(e->ssid.size(), 32u);
    }
    // And under each of the three.
    for (int dlt : kTypes) (void)parseFrame(dlt, b.data() + 1, b.size() - 1);
  }
}

TEST(FuzzRegressions, Nl80211Replies) {
  auto all = inputs("nl80211");
  ASSERT_FALSE(all.empty());
  for (const auto& b : all) {
    if (auto e = parseBssMessage(b.data(), b.size())) (void)makeRecord(*e, "unknown", "", "", 0);
    (void)parseSurveyMessage(b.data(), b.size());
    (void)parseInterfaceMessage(b.data(), b.size());
  }
}

// As the fuzzer checks them: a message that parses is sent on unchanged.
TEST(FuzzRegressions, FleetMessages) {
  auto all = inputs("fleet");
  ASSERT_FALSE(all.empty());
  for (const auto& b : all) {
    FleetKeyBudget budget(64);
    FleetParse p = parseFleetMessage(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()), &budget);
    if (!p.message) {
      EXPECT_FALSE(p.error.empty());
      continue;
    }
    FleetParse again = parseFleetMessage(formatFleetMessage(*p.message), &budget);
    ASSERT_TRUE(again.message) << again.error;
    ASSERT_EQ(again.message->networks.size(), p.message->networks.size());
    for (size_t i = 0; i < p.message->networks.size(); ++i)
      EXPECT_EQ(toJson(again.message->networks[i]), toJson(p.message->networks[i])) << i;
  }
}

}  // namespace
}  // namespace tw
