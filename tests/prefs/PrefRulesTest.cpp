/*
 * Checks the rules that fill in missing or unusable preferences, and the small conversions they
 * are used with: colours to dictionaries and back, signal levels to classes, file names to sound
 * titles, stored text to on or off. The conversion tests call plain functions and need no disk.
 * The DefaultRules tests put values into a store in a temporary folder, run the rules once through
 * applyAll and read the result from the same store. Their common theme is that a group of related
 * keys is kept or reset as a unit.
 */
#include "prefs/PrefRules.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/TempDir.h"
#include "platform/prefstore/PreferencesStore.h"

using namespace tw;

namespace {
// Runs the rules one after another on the same store, so a test sees their combined effect and
// would notice one rule disturbing the keys of another.
void applyAll(PreferencesStore& s) {
  applySoundRule(s);
  applyVoiceRule(s);
  applySpeechRule(s);
  applyColorRule(s);
  applyThresholdRule(s);
  applySaveLogRule(s);
  applyGpsRule(s);
}
}  // namespace

TEST(ColorDict, WhiteRoundTripsWithFloatComponents) {
  Value d = colorToDict(Rgba{1, 1, 1, 1});
  ASSERT_TRUE(d.isDict());
  ASSERT_EQ(d.asDict().size(), 4u);
  for (const char* k : {"red", "green", "blue", "alpha"}) {
    ASSERT_TRUE(d.find(k) && d.find(k)->isReal()) << k;
    EXPECT_EQ(d.find(k)->asReal(), 1.0) << k;
  }
  EXPECT_EQ(dictToColor(d), (Rgba{1, 1, 1, 1}));
  // None of 0.3, 0.1 and 0.7 has an exact binary form, so plain equality holds only if no step
  // rounds the components again.
  Rgba odd{0.3f, 0.1f, 0.7f, 0.25f};
  EXPECT_EQ(dictToColor(colorToDict(odd)), odd);  // exact in single precision
}

TEST(ColorDict, ComponentsAreClampedAndGapsFilled) {
  // One case per entry: 1.5 is cut to 1, -0.2 rises to 0, an integer counts as a number, and NaN
  // becomes 0. The NaN alpha therefore ends up transparent, unlike a missing alpha, which becomes
  // opaque.
  Value over = Value::dict({{"red", Value::real(1.5)},
                            {"green", Value::real(-0.2)},
                            {"blue", Value::integer(1)},
                            {"alpha", Value::real(NAN)}});
  EXPECT_EQ(dictToColor(over), (Rgba{1, 0, 1, 0}));
  EXPECT_EQ(makeColor(2, -1, 0.5f, 7), (Rgba{1, 0, 0.5f, 1}));
  // Missing or non-numeric entries: components 0, alpha opaque.
  Value partial = Value::dict({{"red", Value::string("1")}, {"blue", Value::real(0.5)}});
  EXPECT_EQ(dictToColor(partial), (Rgba{0, 0, 0.5f, 1}));
  // A value that is no dictionary reads like a dictionary with all four entries missing: opaque
  // black.
  EXPECT_EQ(dictToColor(Value::string("not a dict")), (Rgba{0, 0, 0, 1}));
}

TEST(SignalClass, StrictSignedComparisons) {
  // A level equal to a threshold falls into the class below: 71 against 70 is strong, 70 is
  // medium, 40 against 40 is weak. The strong test comes first, so with 40/70 a level of 50 is
  // already strong before medium is considered.
  struct Case {
    int64_t value;
    int32_t strong, medium;
    SignalClass expected;
  } cases[] = {
      {71, 70, 40, SignalClass::Strong}, {70, 70, 40, SignalClass::Medium}, {41, 70, 40, SignalClass::Medium},
      {40, 70, 40, SignalClass::Weak},   {0, 70, 40, SignalClass::Weak},    {-5, 70, 40, SignalClass::Weak},
      // Crossed thresholds: the medium class is never reached.
      {50, 40, 70, SignalClass::Strong}, {30, 40, 70, SignalClass::Weak},   {41, 40, 70, SignalClass::Strong},
      // Negative thresholds stay signed.
      {-3, -5, -10, SignalClass::Strong}, {-7, -5, -10, SignalClass::Medium},
  };
  for (const auto& c : cases)
    EXPECT_EQ(classifySignal(c.value, c.strong, c.medium), c.expected)
        << c.value << " against " << c.strong << "/" << c.medium;
}

TEST(SignalClass, LevelsReadAsIntegers) {
  EXPECT_EQ(integerValue(Value()), 0);
  EXPECT_EQ(integerValue(Value::integer(-62)), -62);
  // The fraction is cut off, not rounded, so 70.9 stays at 70 and would not pass a strong
  // threshold of 70.
  EXPECT_EQ(integerValue(Value::real(70.9)), 70);
  EXPECT_EQ(integerValue(Value::real(NAN)), 0);
  EXPECT_EQ(integerValue(Value::string("55 dB")), 55);
  EXPECT_EQ(integerValue(Value::dict({})), 0);
}

TEST(SoundTitle, FirstAiffRemovedCaseSensitively) {
  // The first ".aiff" goes wherever it stands, not just at the end: "a.aiffb.aiff" loses the one
  // after "a" and leaves "ab.aiff".
  struct Case {
    const char* entry;
    const char* title;
  } cases[] = {{"Ping.aiff", "Ping"},       {"Glass.wav", "Glass.wav"},   {"Basso.AIFF", "Basso.AIFF"},
               {"a.aiffb.aiff", "ab.aiff"}, {"x.aiff.bak", "x.bak"},      {".aiff", ""},
               {"plain", "plain"}};
  for (const auto& c : cases) EXPECT_EQ(soundTitle(c.entry), c.title) << c.entry;
}

TEST(TruthValue, OnlyExactNoIsOff) {
  const std::optional<std::string> off = "NO";
  EXPECT_FALSE(truthIsOn(off));
  // Case and trailing space matter, and even an empty text counts as on.
  for (const char* on : {"YES", "no", "No", "", "0", "NO "}) {
    const std::optional<std::string> stored = on;
    EXPECT_TRUE(truthIsOn(stored)) << on;
  }
  EXPECT_TRUE(truthIsOn(std::nullopt));
}

// The folder is declared before the store because the store's path is taken from it; it is also
// destroyed after the store. GoogleTest builds a new fixture for each test, so none sees another's
// keys.
class DefaultRules : public ::testing::Test {
 protected:
  tw::test::TempDir dir;
  PreferencesStore store{dir.file("preferences.plist")};
};

TEST_F(DefaultRules, EmptyStoreGetsEveryDefaultButNoDevice) {
  applyAll(store);
  EXPECT_EQ(store.stringForKey("WEPSound"), "Ping");
  EXPECT_EQ(store.stringForKey("noWEPSound"), "Submarine");
  EXPECT_EQ(store.stringForKey("Voice"), "Fred");
  EXPECT_EQ(store.stringForKey("useVoice"), "NO");
  EXPECT_EQ(store.stringForKey("saveLog"), "NO");
  EXPECT_EQ(store.stringForKey("useGPS"), "NO");
  EXPECT_EQ(dictToColor(*store.objectForKey("strongColor")), (Rgba{0, 0, 1, 1}));
  EXPECT_EQ(dictToColor(*store.objectForKey("mediumColor")), (Rgba{0, 1, 0, 1}));
  EXPECT_EQ(dictToColor(*store.objectForKey("weakColor")), (Rgba{1, 0, 0, 1}));
  // The type is checked apart from the number, because integerForKey would also turn a real or a
  // text into 70.
  EXPECT_TRUE(store.objectForKey("strongThreshold")->isInteger());
  EXPECT_EQ(store.integerForKey("strongThreshold"), 70);
  EXPECT_EQ(store.integerForKey("mediumThreshold"), 40);
  EXPECT_FALSE(store.objectForKey("gpsDevice"));
}

TEST_F(DefaultRules, GroupsAreReplacedWhole) {
  // Half a pair is not completed: "Glass" is given up and both sounds return to their defaults.
  store.setObject("WEPSound", Value::string("Glass"));  // noWEPSound missing
  store.setObject("strongColor", colorToDict(Rgba{1, 1, 1, 1}));
  store.setObject("mediumColor", colorToDict(Rgba{1, 1, 1, 1}));
  // One unusable colour resets all three, so the valid white under strongColor turns blue as well.
  store.setObject("weakColor", Value::string("red"));  // not a dictionary
  store.setObject("strongThreshold", Value::integer(0));
  store.setObject("mediumThreshold", Value::integer(20));
  store.setObject("Voice", Value::integer(3));  // not a string
  applyAll(store);
  EXPECT_EQ(store.stringForKey("WEPSound"), "Ping");
  EXPECT_EQ(store.stringForKey("noWEPSound"), "Submarine");
  EXPECT_EQ(dictToColor(*store.objectForKey("strongColor")), (Rgba{0, 0, 1, 1}));
  EXPECT_EQ(dictToColor(*store.objectForKey("weakColor")), (Rgba{1, 0, 0, 1}));
  EXPECT_EQ(store.integerForKey("strongThreshold"), 70);
  EXPECT_EQ(store.integerForKey("mediumThreshold"), 40);
  EXPECT_EQ(store.stringForKey("Voice"), "Fred");
}

TEST_F(DefaultRules, StoredChoicesAreKept) {
  store.setObject("WEPSound", Value::string("Glass"));
  store.setObject("noWEPSound", Value::string("Nope"));  // not in any folder: kept all the same
  // The text stays as stored although truthIsOn reads "no" as on; the rule supplies a missing
  // value and does not tidy an existing one.
  store.setObject("useVoice", Value::string("no"));
  store.setObject("strongColor", colorToDict(Rgba{1, 1, 1, 1}));
  store.setObject("mediumColor", colorToDict(Rgba{0.5f, 0.5f, 0.5f, 1}));
  // Being a dictionary is enough to be kept; its entries are not looked at, whereas the text "red"
  // in the test above resets the group.
  store.setObject("weakColor", Value::dict({}));  // a dictionary, if an empty one
  // Negative thresholds are legitimate choices and survive with their sign.
  store.setObject("strongThreshold", Value::integer(-10));
  store.setObject("mediumThreshold", Value::integer(-20));
  applyAll(store);
  EXPECT_EQ(store.stringForKey("WEPSound"), "Glass");
  EXPECT_EQ(store.stringForKey("noWEPSound"), "Nope");
  EXPECT_EQ(store.stringForKey("useVoice"), "no");
  EXPECT_EQ(dictToColor(*store.objectForKey("strongColor")), (Rgba{1, 1, 1, 1}));
  EXPECT_EQ(store.objectForKey("weakColor")->asDict().size(), 0u);
  EXPECT_EQ(store.integerForKey("strongThreshold"), -10);
  EXPECT_EQ(store.integerForKey("mediumThreshold"), -20);
}
