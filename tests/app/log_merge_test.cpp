#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "core/Geo.h"
#include "core/NetworkLog.h"

namespace tw {
namespace {

// The plain walk from the top that the index must agree with.
struct LinearLog {
  std::vector<RecordPtr> entries;  // index 0 is the top

  size_t findFirst(const NetworkRecord& r) const {
    const Value* m = r.get(key::mac);
    if (!m || !m->isString()) return NetworkLog::npos;
    for (size_t i = 0; i < entries.size(); ++i) {
      const Value* e = entries[i]->get(key::mac);
      if (e && e->isString() && e->asString() == m->asString()) return i;
    }
    return NetworkLog::npos;
  }
  bool scanned(const RecordPtr& r, double now) {
    size_t i = findFirst(*r);
    if (i == NetworkLog::npos) {
      if (!r->get("firstseen")) r->set("firstseen", Value::date(now));
      entries.insert(entries.begin(), r);
      return true;
    }
    entries[i]->set(key::date, Value::date(now));
    const Value* old = entries[i]->get(key::maxsig);
    const Value* fresh = r->get(key::maxsig);
    if (old && fresh && old->asNumber() < fresh->asNumber()) entries[i]->set(key::maxsig, *fresh);
    return false;
  }
  void loaded(const RecordPtr& r) {
    size_t i = findFirst(*r);
    if (i == NetworkLog::npos) {
      entries.push_back(r);
      return;
    }
    const Value* had = entries[i]->get("firstseen");
    const Value* got = r->get("firstseen");
    auto kept = makeShared(*r);
    if (had && (!got || had->asDate() < got->asDate())) kept->set("firstseen", *had);
    entries[i] = kept;
  }
};

RecordPtr rec(std::optional<std::string> mac, int64_t maxsig, bool withMaxsig = true, bool numericMac = false) {
  NetworkRecord r;
  if (numericMac) r.set(key::mac, Value::integer(7));
  else if (mac) r.set(key::mac, Value::string(*mac));
  if (withMaxsig) r.set(key::maxsig, Value::integer(maxsig));
  r.set(key::ssid, Value::string("net"));
  return makeShared(std::move(r));
}

RecordPtr clone(const RecordPtr& r) { return makeShared(*r); }

void expectSame(const NetworkLog& a, const LinearLog& b, int step) {
  ASSERT_EQ(a.size(), b.entries.size()) << "step " << step;
  for (size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(*a.at(i), *b.entries[i]) << "step " << step << " row " << i;
    ASSERT_EQ(a.rowOf(a.at(i).get()), i) << "step " << step;  // each entry found as itself
  }
}

TEST(LogMerge, FirstSightingGoesOnTopAndIsTheSameObject) {
  NetworkLog log;
  auto a = rec("AA", 10), b = rec("BB", 10);
  EXPECT_TRUE(mergeScanned(log, a, 1));
  EXPECT_TRUE(mergeScanned(log, b, 2));
  EXPECT_EQ(log.at(0), b);  // shared, not copied
  EXPECT_EQ(log.at(1), a);
}

TEST(LogMerge, KnownNetworkRefreshesDateAndRaisesOnlyMaxsig) {
  struct Case {
    int64_t first, again, expect;
  } cases[] = {{50, 40, 50}, {50, 50, 50}, {50, 60, 60}, {-10, -5, -5}};
  for (auto c : cases) {
    NetworkLog log;
    auto first = rec("AA", c.first);
    first->set(key::signal, Value::integer(c.first));
    mergeScanned(log, first, 1);
    EXPECT_FALSE(mergeScanned(log, rec("AA", c.again), 99));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log.at(0)->get(key::maxsig)->asInteger(), c.expect);
    EXPECT_EQ(log.at(0)->get(key::signal)->asInteger(), c.first);
    EXPECT_EQ(log.at(0)->get(key::date)->asDate(), 99);
  }
}

TEST(LogMerge, FirstSeenStaysAndTheBestPositionFollowsMaxsigWithAFix) {
  auto heard = [](int64_t maxsig, const char* lat, const char* lon) {
    RecordPtr r = rec("AA", maxsig);
    r->set(key::latitude, Value::string(lat));
    r->set(key::longitude, Value::string(lon));
    return r;
  };
  struct Step {
    const char* what;
    RecordPtr r;
    double now;
    const char* bestLat;  // expected after the step
    double bestDate;
  } steps[] = {
      {"new, with a fix", heard(50, "N 4742.667098", "W 12218.000000"), 10, "N 4742.667098", 10},
      {"weaker elsewhere", heard(40, "S 3352.000000", "E 15112.000000"), 20, "N 4742.667098", 10},
      {"stronger without a fix", heard(60, "N 0.000000", "E 0.000000"), 30, "N 4742.667098", 10},
      {"stronger with a fix", heard(70, "S 3352.000000", "E 15112.000000"), 40, "S 3352.000000", 40},
  };
  NetworkLog log;
  for (auto& s : steps) {
    mergeScanned(log, s.r, s.now);
    const NetworkRecord& e = *log.at(0);
    EXPECT_EQ(e.get("firstseen")->asDate(), 10) << s.what;
    EXPECT_EQ(positionText(e.get(keyId("bestlatitude"))), s.bestLat) << s.what;
    EXPECT_EQ(e.get("bestdate")->asDate(), s.bestDate) << s.what;
  }
  // A network first heard without a fix has no best position at all.
  mergeScanned(log, [] { auto r = rec("BB", 50); r->set(key::latitude, Value::string("N 0.000000")); return r; }(), 5);
  EXPECT_EQ(log.at(0)->get("bestlatitude"), nullptr);

  // Files: an earlier first sighting wins, a later one or none keeps what the log knows.
  struct Load {
    std::optional<double> firstseen;
    double expect;
  } loads[] = {{50, 10}, {std::nullopt, 10}, {5, 5}, {7, 5}};
  for (auto& l : loads) {
    RecordPtr r = rec("AA", 1);
    if (l.firstseen) r->set("firstseen", Value::date(*l.firstseen));
    mergeLoaded(log, r);
    EXPECT_EQ(log.at(log.findFirst("AA"))->get("firstseen")->asDate(), l.expect);
  }
}

// Hearings while a file loads are kept as their strongest and brought to
// the file's record when the merge reaches it; the record ends with the
// level and best position the scans would have given it had the file been
// merged first.
TEST(LogMerge, TheStrongestHearingReachesAFilesRecordAsTheScansWouldHave) {
  struct Heard {
    int64_t maxsig;
    const char* lat;  // with "E 1131.000000" as the longitude; "N 0.000000" is no fix
    double now;
  };
  struct Case {
    const char* what;
    std::optional<int64_t> fileMaxsig;
    std::vector<Heard> heard;
  } cases[] = {
      {"raised with a fix, then without", 40, {{50, "N 4742.667098", 10}, {60, "N 0.000000", 20}}},
      {"the strongest of three with fixes", 40, {{50, "N 1.000000", 10}, {70, "N 2.000000", 20}, {60, "N 3.000000", 30}}},
      {"weaker than the file", 90, {{60, "N 4742.667098", 10}}},
      {"raised without a fix", 40, {{50, "N 0.000000", 10}}},
      {"an odd text is no fix", 40, {{50, "N 4742.6670", 10}}},
      {"a file's record without a level", std::nullopt, {{50, "N 4742.667098", 10}}},
  };
  for (const Case& c : cases) {
    auto file = rec("AA", c.fileMaxsig.value_or(0), c.fileMaxsig.has_value());
    auto scan = [&](const Heard& h) {
      auto r = rec("AA", h.maxsig);
      r->set(key::latitude, Value::string(h.lat));
      r->set(key::longitude, Value::string("E 1131.000000"));
      return r;
    };
    // The file first, then the scans.
    NetworkLog first;
    mergeLoaded(first, clone(file));
    for (const Heard& h : c.heard) mergeScanned(first, scan(h), h.now);
    // The scans while it loads, then the file.
    Hearing strongest;
    for (const Heard& h : c.heard) strongest.add(Hearing::of(*scan(h), h.now));
    auto merged = clone(file);
    raiseLevel(*merged, strongest);
    const NetworkRecord& want = *first.at(0);
    for (KeyId k : {KeyId{key::maxsig}, KeyId{key::bestlatitude}, KeyId{key::bestlongitude}, KeyId{key::bestdate}}) {
      const Value* got = merged->get(k);
      const Value* expect = want.get(k);
      ASSERT_EQ(got == nullptr, expect == nullptr) << c.what << ": " << keyName(k);
      if (got) {
        EXPECT_EQ(*got, *expect) << c.what << ": " << keyName(k);
      }
    }
  }
}

// A scan takes the wireless values it heard; one whose elements it missed
// (a cut frame, a probe response without the load) leaves what was known.
TEST(LogMerge, ScansKeepTheLatestKnownWirelessValues) {
  struct Scan {
    std::vector<std::pair<KeyId, Value>> heard;
    std::vector<KeyId> changed;
  };
  const Scan scans[] = {
      {{{key::security, Value::string("WPA2")}, {key::stations, Value::integer(3)}, {key::width, Value::integer(40)}},
       {}},
      {{{key::security, Value::string("WPA2/WPA3")}, {key::width, Value::integer(40)}}, {key::security}},
      {{}, {}},
      {{{key::stations, Value::integer(5)}}, {key::stations}},
  };
  NetworkLog log;
  double now = 1;
  for (const Scan& s : scans) {
    auto r = rec("AA", 10);
    for (const auto& [k, v] : s.heard) r->set(k, v);
    std::vector<KeyId> changed;
    mergeScanned(log, r, now++, &changed);
    EXPECT_EQ(changed, s.changed) << "scan " << now - 1;
  }
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log.at(0)->text(key::security), "WPA2/WPA3");
  EXPECT_EQ(log.at(0)->get(key::stations)->asInteger(), 5);
  EXPECT_EQ(log.at(0)->get(key::width)->asInteger(), 40);
}

TEST(LogMerge, EntriesWithoutMacOrMaxsig) {
  NetworkLog log;
  log.append(rec(std::nullopt, 5));
  log.append(rec("AA", 0, /*withMaxsig=*/false));
  EXPECT_TRUE(mergeScanned(log, rec(std::nullopt, 5), 1));  // no mac never matches
  EXPECT_EQ(log.size(), 3u);
  EXPECT_FALSE(mergeScanned(log, rec("AA", 80), 7));
  EXPECT_EQ(log.at(2)->get(key::maxsig), nullptr);  // not given one
  EXPECT_EQ(log.at(2)->get(key::date)->asDate(), 7);
  EXPECT_TRUE(mergeScanned(log, rec("aa", 1), 8));  // letter case counts
}

TEST(LogMerge, DuplicateMacsUpdateTheOneNearestTheTop) {
  NetworkLog log;
  log.append(rec("AA", 1));
  log.append(rec("AA", 2));
  mergeScanned(log, rec("AA", 9), 5);
  EXPECT_EQ(log.at(0)->get(key::maxsig)->asInteger(), 9);
  EXPECT_EQ(log.at(1)->get(key::maxsig)->asInteger(), 2);
}

TEST(LogMerge, LoadedRecordsReplaceInPlaceOrAppend) {
  NetworkLog log;
  mergeScanned(log, rec("AA", 1), 0);
  mergeScanned(log, rec("BB", 1), 0);  // log: BB, AA
  mergeLoaded(log, rec("AA", 77));
  mergeLoaded(log, rec("CC", 3));
  mergeLoaded(log, rec("CC", 4));  // a file with the same mac twice
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log.at(0)->text(key::mac), "BB");
  EXPECT_EQ(log.at(1)->get(key::maxsig)->asInteger(), 77);
  EXPECT_EQ(log.at(2)->get(key::maxsig)->asInteger(), 4);
}

TEST(LogMerge, EditedMacIsFoundUnderItsNewText) {
  NetworkLog log;
  log.append(rec("AA", 1));
  log.setValue(0, key::mac, Value::string("BB"));
  EXPECT_EQ(log.findFirst("AA"), NetworkLog::npos);
  EXPECT_EQ(log.findFirst("BB"), 0u);
  log.setValue(0, key::mac, Value::integer(3));  // a number is no mac text
  EXPECT_EQ(log.findFirst("BB"), NetworkLog::npos);
}

// Thousands of mixed operations: the index must give exactly what the walk gives.
TEST(LogMerge, IndexAgreesWithLinearWalk) {
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    std::mt19937_64 rng(seed);
    NetworkLog log;
    LinearLog ref;
    std::vector<std::string> macs;
    // A few networks make many duplicates; hundreds fill the index's probe runs,
    // which every replacement and mac edit then breaks up; thousands keep its
    // shards near full, where a removal shifts the runs after it back.
    const int networks = seed <= 10 ? 12 : seed <= 15 ? 400 : 3000;
    for (int i = 0; i < networks; ++i) macs.push_back("00:11:22:33:44:" + std::to_string(10 + i));
    macs.push_back("aa:bb");
    macs.push_back("AA:BB");
    auto pick = [&]() -> RecordPtr {
      int kind = static_cast<int>(rng() % 20);
      int64_t sig = static_cast<int64_t>(rng() % 100) - 20;
      if (kind == 0) return rec(std::nullopt, sig);
      if (kind == 1) return rec("x", sig, true, /*numericMac=*/true);
      if (kind == 2) return rec(macs[rng() % macs.size()], sig, /*withMaxsig=*/false);
      return rec(macs[rng() % macs.size()], sig);
    };
    for (int step = 0; step < 1500; ++step) {
      int op = static_cast<int>(rng() % 100);
      if (op < 55) {
        auto r = pick();
        double now = step;
        EXPECT_EQ(mergeScanned(log, r, now), ref.scanned(clone(r), now));
      } else if (op < 80) {
        auto r = pick();
        mergeLoaded(log, r);
        ref.loaded(clone(r));
      } else if (op < 95 && !ref.entries.empty()) {
        size_t row = rng() % ref.entries.size();
        Value v = rng() % 4 == 0 ? Value::integer(1) : Value::string(macs[rng() % macs.size()]);
        KeyId k = rng() % 3 == 0 ? key::comments : key::mac;
        log.setValue(row, k, v);
        ref.entries[row]->set(k, v);
      } else if (op < 97) {
        log.clear();
        ref.entries.clear();
      }
      expectSame(log, ref, step);
      if (HasFatalFailure()) return;
    }
  }
}

// A file merged into an empty log in one step: the same log as merging its
// records one by one, on one thread or several, and the index as good after.
TEST(LogMerge, AFileIntoAnEmptyLogInOneStepIsTheLogOfOneByOne) {
  auto macOf = [](int i) {
    char mac[18];
    std::snprintf(mac, sizeof mac, "00:11:22:%02X:%02X:%02X", i >> 16, (i >> 8) & 0xFF, i & 0xFF);
    return std::string(mac);
  };
  auto expectAlike = [&](const NetworkLog& a, const NetworkLog& b, int macs) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      ASSERT_EQ(*a.at(i), *b.at(i)) << "row " << i;
      ASSERT_EQ(a.rowOf(a.at(i).get()), i);
    }
    for (int i = 0; i < macs; ++i) ASSERT_EQ(a.findFirst(macOf(i)), b.findFirst(macOf(i))) << macOf(i);
  };
  for (unsigned threads : {1u, 4u}) {
    std::vector<RecordPtr> recs;
    NetworkLog ref;
    for (int i = 0; i < 40000; ++i) {
      recs.push_back(i % 997 == 5 ? rec(std::nullopt, i) : i % 991 == 7 ? rec("x", i, true, true) : rec(macOf(i), i % 90));
      mergeLoaded(ref, clone(recs.back()));
    }
    NetworkLog log;
    ASSERT_TRUE(log.appendAllToEmpty(recs, threads));
    expectAlike(log, ref, 40000);
    if (HasFatalFailure()) return;
    // Scans and files after it find the entries the index was given.
    std::mt19937_64 rng(threads);
    for (int step = 0; step < 400; ++step) {
      auto r = rec(macOf(static_cast<int>(rng() % 41000)), static_cast<int64_t>(rng() % 100));
      if (step % 3 == 0) {
        mergeLoaded(log, r);
        mergeLoaded(ref, clone(r));
      } else {
        EXPECT_EQ(mergeScanned(log, r, step), mergeScanned(ref, clone(r), step));
      }
    }
    expectAlike(log, ref, 41000);
  }
  // The same network twice, or a log that is not empty: nothing done, for the one-by-one merge.
  std::vector<RecordPtr> twice{rec("00:11:22:33:44:55", 1), rec("aa", 2), rec("00:11:22:33:44:55", 3)};
  const std::vector<RecordPtr> before = twice;
  NetworkLog log;
  EXPECT_FALSE(log.appendAllToEmpty(twice, 4));
  EXPECT_EQ(log.size(), 0u);
  EXPECT_EQ(log.findFirst("aa"), NetworkLog::npos);
  EXPECT_EQ(twice, before);
  log.append(rec("bb", 1));
  std::vector<RecordPtr> more{rec("cc", 1)};
  EXPECT_FALSE(log.appendAllToEmpty(more, 4));
  EXPECT_EQ(log.size(), 1u);
  EXPECT_NE(more[0], nullptr);
}

}  // namespace
}  // namespace tw
