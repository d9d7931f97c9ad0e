/*
 * Builds a table of boundary cases, mostly the last value within a limit beside the first one
 * beyond it, so that a limit off by one turns a case around. plausibleCases() makes the table
 * afresh at each call and keeps no state; two small lambdas wrap texts and integers as Values, and
 * repeat() makes names of an exact byte length. A test can walk the table, give its reader the
 * keys, compare the outcome with taken, and name a failing case by what.
 */
#pragma once
// Values of a network at the edges of what they can be, for every reader
// that takes records from outside (the fleet's messages, the log files):
// each case is one record's keys beside its mac, and whether it can be a
// network's.
#include <string>
#include <utility>
#include <vector>

#include "core/Value.h"

namespace tw::test {

struct PlausibleCase {
  const char* what;
  std::vector<std::pair<std::string, Value>> keys;
  bool taken;
};

inline std::string repeat(std::string_view s, size_t n) {
  // n counts copies, not bytes: 11 copies of a three-byte sign give 33 bytes.
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

inline std::vector<PlausibleCase> plausibleCases() {
  auto s = [](std::string t) { return Value::string(t); };
  // Takes 64 bits so that values such as 10^18 reach the reader whole and a narrowing there would
  // show.
  auto i = [](int64_t v) { return Value::integer(v); };
  // Written as bytes, two for the first and three for the second, so the lengths do not depend on
  // the encoding of the source.
  const std::string e = "\xC3\xA9", euro = "\xE2\x82\xAC";
  // SSIDs are limited by bytes, except that 32 letters which all fit Latin-1 pass at 64 bytes of
  // text. The channel limit follows the band, given by freq or band: 15 is refused at 2437 while
  // 196 passes at 4980. Positions are degrees followed by two digits of whole minutes: "S
  // 9000.000000" is 90 degrees and 0 minutes, the last one taken, and "N 4760.000000" is 47
  // degrees with 60 minutes, refused because minutes end below 60.
  return {
      {"empty (hidden) SSID", {{"ssid", s("")}}, true},
      {"32-byte SSID", {{"ssid", s(std::string(32, 'x'))}}, true},
      {"33-byte SSID", {{"ssid", s(std::string(33, 'x'))}}, false},
      {"SSID of 5000 characters", {{"ssid", s(std::string(5000, 'x'))}}, false},
      {"SSID of 32 bytes of UTF-8 (16 two-byte letters)", {{"ssid", s(repeat(e, 16))}}, true},
      {"SSID of 33 bytes of UTF-8 (11 euro signs)", {{"ssid", s(repeat(euro, 11))}}, false},
      {"SSID with a tab, a line feed and markup", {{"ssid", s("a\tb\nc<b>d</b>")}}, true},
      // 32 bytes that are not UTF-8 are kept as one Latin-1 letter each: 64 bytes of text.
      {"32 Latin-1 letters of a name that is not UTF-8", {{"ssid", s(repeat(e, 32))}}, true},
      {"33 Latin-1 letters", {{"ssid", s(repeat(e, 33))}}, false},
      {"channel 0 (unknown)", {{"channel", i(0)}, {"freq", i(2437)}}, true},
      {"channel 1 at 2.4 GHz", {{"channel", i(1)}, {"freq", i(2412)}}, true},
      {"channel 14 at 2.4 GHz", {{"channel", i(14)}, {"freq", i(2484)}}, true},
      {"channel 15 at 2.4 GHz", {{"channel", i(15)}, {"freq", i(2437)}}, false},
      {"channel -5", {{"channel", i(-5)}}, false},
      {"channel 196 at 5 GHz", {{"channel", i(196)}, {"freq", i(4980)}}, true},
      {"channel 197 at 5 GHz", {{"channel", i(197)}, {"band", s("5 GHz")}}, false},
      {"channel 233 at 6 GHz", {{"channel", i(233)}, {"freq", i(7115)}}, true},
      {"channel 234 at 6 GHz", {{"channel", i(234)}, {"freq", i(7115)}}, false},
      {"channel 233 in no known band", {{"channel", i(233)}}, true},
      {"channel 234 in no known band", {{"channel", i(234)}}, false},
      {"frequency 2400", {{"freq", i(2400)}}, true},
      {"frequency 2399", {{"freq", i(2399)}}, false},
      {"frequency -1", {{"freq", i(-1)}}, false},
      {"frequency 4900", {{"freq", i(4900)}}, true},
      {"frequency 4899", {{"freq", i(4899)}}, false},
      {"frequency 7125", {{"freq", i(7125)}}, true},
      {"frequency 7126", {{"freq", i(7126)}}, false},
      {"frequency 58320 (60 GHz)", {{"freq", i(58320)}}, true},
      {"centre frequency 3000", {{"center_freq", i(3000)}}, false},
      {"width 20", {{"width", i(20)}}, true},
      {"width 320", {{"width", i(320)}}, true},
      {"width 30", {{"width", i(30)}}, false},
      {"width 640", {{"width", i(640)}}, false},
      {"width 10^18", {{"width", i(1000000000000000000)}}, false},
      {"0 stations", {{"stations", i(0)}}, true},
      {"65535 stations", {{"stations", i(65535)}}, true},
      {"65536 stations", {{"stations", i(65536)}}, false},
      {"-2^31 stations", {{"stations", i(-2147483648LL)}}, false},
      {"utilisation 100%", {{"utilisation", i(100)}}, true},
      {"utilisation 101%", {{"utilisation", i(101)}}, false},
      {"utilisation -1%", {{"utilisation", i(-1)}}, false},
      {"no position (the receiver's zero)", {{"latitude", s("N 0.000000")}, {"longitude", s("E 0.000000")}}, true},
      {"no position (empty)", {{"latitude", s("")}, {"longitude", s("")}}, true},
      {"latitude 90 degrees", {{"latitude", s("S 9000.000000")}}, true},
      {"latitude past 90 degrees", {{"latitude", s("N 9000.000100")}}, false},
      {"latitude with 60 minutes", {{"latitude", s("N 4760.000000")}}, false},
      {"latitude N 99999.0<b>", {{"latitude", s("N 99999.0<b>")}}, false},
      {"a longitude's letter as latitude", {{"latitude", s("E 1131.000000")}}, false},
      {"longitude 180 degrees", {{"longitude", s("W 18000.000000")}}, true},
      {"longitude past 180 degrees", {{"longitude", s("E 18000.100000")}}, false},
      {"best latitude past 90 degrees", {{"bestlatitude", s("N 9100.000000")}}, false},
  };
}

}  // namespace tw::test
