// Files we write must load in other property-list readers with the right
// types, and files they write must load in ours.
#include "Support.h"
#include "platform/files/LogFile.h"

namespace tw {
namespace {

using namespace tw::test;

// Also the value the plistlib file must give back for its date, so both directions are checked
// against one instant.
constexpr double kJune14 = 1055599500;  // 2003-06-14T14:05:00Z

// Three records chosen for what is hard to carry through XML: non-ASCII text, markup characters,
// quotes and a carriage return in the first, text where a number is usual and the control byte
// 0x02 in the second, and no keys at all in the third.
std::vector<NetworkRecord> sample() {
  return {scanned("00:0A:FF:01:B2:3C", "caf\xC3\xA9 & <home>\r", -42, -91, kJune14, "by the \"door\""),
          rec({{"mac", S("AA:BB:CC:DD:EE:FF")}, {"maxsig", S("46 edited")}, {"ssid", S("bad\x02" "byte")}}),
          rec({})};
}

// Finding the command is not enough: the import is tried as well, and its exit status decides, so
// a python3 that lacks the modules skips the tests instead of failing them.
bool havePython() {
  return haveCommand("python3") && run("python3 -c 'import plistlib, json'").first == 0;
}

// The script prints each value beside the name of its Python type, so a number saved as a string
// shows as "str" and fails. Dates are turned into text first because json cannot write a datetime.
TEST(Interop, PlistlibReadsOurFileWithTypes) {
  if (!havePython()) GTEST_SKIP() << "python3 with plistlib not found";
  TempDir dir;
  ASSERT_TRUE(saveXmlLog(sample(), dir / "ours.plist"));
  writeText(dir / "check.py",
            "import plistlib, sys, json, datetime\n"
            "with open(sys.argv[1], 'rb') as f: a = plistlib.load(f)\n"
            "def t(v):\n"
            "  if isinstance(v, datetime.datetime): return ['date', v.strftime('%Y-%m-%dT%H:%M:%SZ')]\n"
            "  return [type(v).__name__, v]\n"
            "print(json.dumps([{k: t(v) for k, v in d.items()} for d in a], ensure_ascii=True, sort_keys=True))\n");
  // The / binds tighter than the +, so each path is joined before it is put between the single
  // quotes, which keep a path with spaces as one shell argument.
  auto [rc, out] = run("python3 '" + dir / "check.py" + "' '" + dir / "ours.plist" + "'");
  ASSERT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("\"date\": [\"date\", \"2003-06-14T14:05:00Z\"]"), std::string::npos) << out;
  EXPECT_NE(out.find("\"signal\": [\"int\", -42]"), std::string::npos) << out;
  EXPECT_NE(out.find("\"noise\": [\"int\", -91]"), std::string::npos) << out;
  // A raw carriage return would be read as a line feed under XML's line-end rules, so finding \r
  // here shows that it was written escaped.
  EXPECT_NE(out.find("\"ssid\": [\"str\", \"caf\\u00e9 & <home>\\r\"]"), std::string::npos) << out;
  EXPECT_NE(out.find("\"comments\": [\"str\", \"by the \\\"door\\\"\"]"), std::string::npos) << out;
  EXPECT_NE(out.find("\"maxsig\": [\"str\", \"46 edited\"]"), std::string::npos) << out;
  // XML 1.0 cannot hold the byte 0x02 in any form; it arrives as the replacement character U+FFFD
  // and the text around it stays.
  EXPECT_NE(out.find("\"ssid\": [\"str\", \"bad\\ufffdbyte\"]"), std::string::npos) << out;
  EXPECT_NE(out.find(", {}]"), std::string::npos) << out;
}

// Both entries carry the same MAC. Opening into a log merges them into one record with the later
// comment, while readXmlLog hands back the two as they stand in the file.
TEST(Interop, OursReadsPlistlibFile) {
  if (!havePython()) GTEST_SKIP() << "python3 with plistlib not found";
  TempDir dir;
  writeText(dir / "write.py",
            "import plistlib, sys, datetime\n"
            "recs = [dict(signal=-40, maxsig=-38, noise=-95, network='Ad-hoc', channel=11,\n"
            "             mac='00:11:22:33:44:55', date=datetime.datetime(2003, 6, 14, 14, 5, 0),\n"
            "             wep='Yes', vendor='Acme & Sons', ssid='\\u65e5\\u672c <x>', latitude='N 5130.123400',\n"
            "             longitude='W 00007.567800', comments=''),\n"
            "        dict(mac='00:11:22:33:44:55', comments='second wins', big=2**40)]\n"
            "with open(sys.argv[1], 'wb') as f: plistlib.dump(recs, f)\n");
  auto [rc, out] = run("python3 '" + dir / "write.py" + "' '" + dir / "theirs.plist" + "'");
  ASSERT_EQ(rc, 0) << out;
  NetworkLog log;
  ASSERT_TRUE(openXmlLog(log, dir / "theirs.plist"));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log.at(0)->text(key::comments), "second wins");
  // 2^40 is 1099511627776, too large for 32 bits, so a narrower integer on the way would show
  // here.
  EXPECT_EQ(log.at(0)->get("big")->asInteger(), int64_t{1} << 40);

  auto records = readXmlLog(dir / "theirs.plist");
  ASSERT_TRUE(records && records->size() == 2);
  const NetworkRecord& r = (*records)[0];
  EXPECT_EQ(r.get(key::signal)->asInteger(), -40);
  EXPECT_TRUE(r.get(key::channel)->isInteger());
  EXPECT_TRUE(r.get(key::date)->isDate());
  EXPECT_EQ(r.get(key::date)->asDate(), kJune14);
  EXPECT_EQ(r.text(key::vendor), "Acme & Sons");
  EXPECT_EQ(r.text(key::ssid), "\xE6\x97\xA5\xE6\x9C\xAC <x>");
  EXPECT_EQ(r.keyAt(0), key::channel);  // file order kept (plistlib sorts keys)
}

TEST(Interop, PlistutilBinaryRoundTrip) {
  if (!haveCommand("plistutil")) GTEST_SKIP() << "plistutil (libplist-utils) not found";
  TempDir dir;
  // libplist writes a carriage return raw, so its XML reads it back as a line feed.
  auto written = sample();
  written[0].set(key::ssid, S("caf\xC3\xA9 & <home>"));
  ASSERT_TRUE(saveXmlLog(written, dir / "ours.plist"));
  // The comparison starts from our own reading of the saved file, not from the sample, since
  // saving already turns 0x02 into U+FFFD.
  auto original = *readXmlLog(dir / "ours.plist");
  auto [rc1, out1] = run("plistutil -i '" + dir / "ours.plist" + "' -o '" + dir / "b.bin" + "' -f bin");
  ASSERT_EQ(rc1, 0) << out1;
  auto [rc2, out2] = run("plistutil -i '" + dir / "b.bin" + "' -o '" + dir / "back.plist" + "' -f xml");
  ASSERT_EQ(rc2, 0) << out2;
  auto back = readXmlLog(dir / "back.plist");
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), original.size());
  for (size_t i = 0; i < original.size(); ++i) EXPECT_EQ((*back)[i], original[i]) << "entry " << i;
}

}  // namespace
}  // namespace tw
