// The sources' worker threads: the nl80211 worker over a fake kernel, and the
// monitor capture thread over a recorded capture.
#include <gtest/gtest.h>
#include <linux/nl80211.h>
#include <pcap/pcap.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "support/Wait.h"
#include "EntryText.h"
#include "core/Log.h"
#include "platform/wireless/linux/CaptureSources.h"
#include "formats/Dot11.h"
#include "platform/wireless/linux/Nl80211Source.h"

namespace tw {
namespace {

using test::waitFor;
using namespace std::chrono_literals;

struct Kernel {
  std::atomic<int> dumps{0}, triggers{0}, nmCalls{0};
  std::atomic<int> triggerRc{0};
  // The first transientTriggers requests answer transientRc instead.
  std::atomic<int> transientTriggers{0}, transientRc{-EBUSY};
  std::atomic<bool> failDump{false};
  std::atomic<bool> gone{false};             // the interface is no longer listed
  std::atomic<bool> emptyDump{false};        // how the kernel ends a dump for a vanished one
  std::atomic<int> presence{1};              // what asking for the interface answers, unless gone
  std::atomic<int> scanDone{-EOPNOTSUPP};    // what waiting for the scan's end answers
  std::shared_future<void> gate;  // the first dump waits for it
};

BssEntry bss(uint8_t last, uint32_t freq, uint16_t cap, int dbm, uint32_t seenMsAgo) {
  BssEntry e;
  e.bssid = {0x02, 0, 0, 0, 0, last};
  e.frequency = freq;
  e.channel = channelFromFrequency(freq);
  e.capability = cap;
  e.signalDbm = dbm;
  e.seenMsAgo = seenMsAgo;
  e.ssid = "net" + std::to_string(last);
  return e;
}

class FakeBackend : public Nl80211Backend {
 public:
  explicit FakeBackend(Kernel& k) : k_(k) {}
  bool open() override { return true; }
  std::vector<InterfaceEntry> interfaces() override {
    if (k_.gone) return {{7, "mon0", NL80211_IFTYPE_MONITOR}};
    // Newest radio first, as the kernel lists them.
    return {{9, "wlan3", NL80211_IFTYPE_STATION}, {7, "mon0", NL80211_IFTYPE_MONITOR},
            {3, "wlan0", NL80211_IFTYPE_STATION}};
  }
  int hasInterface(uint32_t ifindex) override {
    EXPECT_EQ(ifindex, 3u);
    return k_.gone ? 0 : k_.presence.load();
  }
  int waitScanDone(uint32_t ifindex, int timeoutMs) override {
    EXPECT_EQ(ifindex, 3u);
    int r = k_.scanDone;
    if (r == -ETIMEDOUT) std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    return r;
  }
  std::optional<std::vector<BssEntry>> dumpScan(uint32_t ifindex) override {
    EXPECT_EQ(ifindex, 3u);
    if (k_.dumps.fetch_add(1) == 0 && k_.gate.valid()) k_.gate.wait();
    if (k_.failDump) return std::nullopt;
    if (k_.emptyDump) return std::vector<BssEntry>{};
    return std::vector<BssEntry>{bss(1, 2437, kCapEss | kCapPrivacy, -40, 100), bss(2, 5180, kCapIbss, -70, 300),
                                 bss(3, 2412, kCapEss, -60, 0)};
  }
  std::vector<SurveyEntry> dumpSurvey(uint32_t) override { return {{2437, -95}, {5180, std::nullopt}}; }
  int triggerScan(uint32_t) override {
    int n = k_.triggers.fetch_add(1);
    return n < k_.transientTriggers ? k_.transientRc.load() : k_.triggerRc.load();
  }

 private:
  Kernel& k_;
};

Nl80211Source::Options fast() {
  Nl80211Source::Options o;
  o.settleMs = 5;
  o.nmMinGapMs = 60000;
  return o;
}

TEST(Nl80211Worker, ScanNeverWaitsForTheKernel) {
  Kernel k;
  std::promise<void> open;
  k.gate = open.get_future().share();
  Nl80211Source src("", std::make_unique<FakeBackend>(k), nullptr, fast());
  ASSERT_TRUE(src.isAvailable());
  ASSERT_TRUE(src.attach().ok);
  ASSERT_TRUE(waitFor("k.dumps >= 1", [&] { return k.dumps >= 1; }));
  // The worker is stuck in its first dump; scan() still answers, with empty lists.
  for (int i = 0; i < 3; ++i) {
    auto l = src.scan();
    ASSERT_TRUE(l);
    EXPECT_TRUE(l->managed.empty() && l->adhoc.empty());
  }
  open.set_value();
  ASSERT_TRUE(waitFor("src.cycles() >= 1", [&] { return src.cycles() >= 1; }));
  auto l = src.scan();
  ASSERT_TRUE(l);
  ASSERT_EQ(l->managed.size(), 2u);
  ASSERT_EQ(l->adhoc.size(), 1u);
  const BssEntry& a = l->managed[0];
  EXPECT_EQ(test::mac(a), "02:00:00:00:00:01");
  EXPECT_EQ(a.channel, 6);
  EXPECT_EQ(a.frequency, 2437u);
  EXPECT_EQ(a.signalDbm, -40);
  EXPECT_EQ(a.noiseDbm, -95);  // from the survey of 2437 MHz
  EXPECT_EQ(a.capability, kCapEss | kCapPrivacy);
  EXPECT_EQ(a.ssid, "net1");
  EXPECT_EQ(a.seenMsAgo, 100u);
  const BssEntry& b = l->adhoc[0];
  EXPECT_EQ(b.channel, 36);
  EXPECT_EQ(b.signalDbm, -70);
  EXPECT_FALSE(b.noiseDbm);  // the driver gave no noise for 5180 MHz
  EXPECT_EQ(src.path(), Nl80211Source::Path::Trigger);
  EXPECT_GE(k.triggers.load(), 1);
  // The first station interface by index, though the kernel lists wlan3 before it.
  EXPECT_EQ(src.describe(), "nl80211:wlan0 (the kernel's scan results)");
}

TEST(Nl80211Worker, FallsBackToNetworkManagerWithinItsRateLimit) {
  Kernel k;
  k.triggerRc = -EPERM;
  std::vector<std::string> lines;
  std::mutex linesMu;
  ScanRequester nm = [&](const std::string& iface, std::string*) {
    EXPECT_EQ(iface, "wlan0");
    k.nmCalls.fetch_add(1);
    return ScanRequest::Done;
  };
  setLogSink([&](std::string_view l) {
    std::lock_guard lk(linesMu);
    lines.emplace_back(l);
  });
  {
    Nl80211Source src("wlan0", std::make_unique<FakeBackend>(k), nm, fast());
    ASSERT_TRUE(src.attach().ok);
    for (int i = 0; i < 5; ++i) {
      int before = src.cycles();
      ASSERT_TRUE(src.scan());
      ASSERT_TRUE(waitFor("int(src.cycles()) > before", [&] { return int(src.cycles()) > before; }));
    }
    EXPECT_EQ(src.path(), Nl80211Source::Path::NetworkManager);
  }
  setLogSink({});
  EXPECT_EQ(k.triggers.load(), 1);  // refused once, never asked again
  EXPECT_EQ(k.nmCalls.load(), 1);   // every other cycle fell inside the 60 s gap
  int pathLines = 0;
  for (const auto& l : lines) pathLines += l.find("NetworkManager") != std::string::npos;
  EXPECT_EQ(pathLines, 1);
}

// A trigger that fails for a passing reason is asked again next cycle; only
// a refusal for want of permission (or of support in the driver) moves to
// NetworkManager for the rest of the run.
TEST(Nl80211Worker, OnlyAPermissionErrorGivesUpTriggering) {
  struct Case {
    const char* what;
    int rc;     // what the first requests answer
    int times;  // how many of them
    bool keepsTriggering;
  } cases[] = {
      {"busy once", -EBUSY, 1, true},
      {"busy three times", -EBUSY, 3, true},
      {"interface down", -ENETDOWN, 2, true},
      {"try again", -EAGAIN, 1, true},
      {"no buffer space", -ENOBUFS, 1, true},
      {"no answer in time", -EIO, 2, true},
      {"not permitted", -EPERM, 1, false},
      {"access denied", -EACCES, 1, false},
      {"the driver cannot scan", -EOPNOTSUPP, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Kernel k;
    k.transientTriggers = c.times;
    k.transientRc = c.rc;
    ScanRequester nm = [&](const std::string&, std::string*) {
      k.nmCalls.fetch_add(1);
      return ScanRequest::Done;
    };
    Nl80211Source src("", std::make_unique<FakeBackend>(k), nm, fast());
    ASSERT_TRUE(src.attach().ok);
    auto poke = [&] { src.scan(); };  // each scan() asks the worker for a cycle
    if (c.keepsTriggering) {
      const int want = c.times + 3;
      auto waited = waitFor("triggers past the failures", [&] { return k.triggers >= want; }, test::kWaitLimit, poke);
      EXPECT_TRUE(waited);
      if (!waited) continue;
      EXPECT_EQ(src.path(), Nl80211Source::Path::Trigger);
      EXPECT_EQ(k.nmCalls.load(), 0);
    } else {
      auto waited = waitFor("a NetworkManager request", [&] { return k.nmCalls >= 1; }, test::kWaitLimit, poke);
      EXPECT_TRUE(waited);
      if (!waited) continue;
      const uint64_t later = src.cycles() + 3;
      EXPECT_TRUE(waitFor("three more cycles", [&] { return src.cycles() >= later; }, test::kWaitLimit, poke));
      EXPECT_EQ(src.path(), Nl80211Source::Path::NetworkManager);
      EXPECT_EQ(k.triggers.load(), 1);  // never asked again
      EXPECT_EQ(k.nmCalls.load(), 1);   // and NetworkManager not within its 60 s gap
    }
  }
}

TEST(Nl80211Worker, CachedResultsWhenNothingMayScan) {
  Kernel k;
  k.triggerRc = -EPERM;
  ScanRequester nm = [&](const std::string&, std::string* why) {
    k.nmCalls.fetch_add(1);
    *why = "org.freedesktop.DBus.Error.ServiceUnknown";
    return ScanRequest::Unavailable;
  };
  Nl80211Source src("", std::make_unique<FakeBackend>(k), nm, fast());
  ASSERT_TRUE(src.attach().ok);
  ASSERT_TRUE(waitFor("src.cycles() >= 1", [&] { return src.cycles() >= 1; }));
  for (int i = 0; i < 3; ++i) {
    uint64_t before = src.cycles();
    src.scan();
    ASSERT_TRUE(waitFor("src.cycles() > before", [&] { return src.cycles() > before; }));
  }
  EXPECT_EQ(src.path(), Nl80211Source::Path::CachedOnly);
  EXPECT_EQ(k.nmCalls.load(), 1);
  auto l = src.scan();
  ASSERT_TRUE(l);
  EXPECT_EQ(l->managed.size() + l->adhoc.size(), 3u);
}

// A requested scan's results are read when the kernel says the scan ended,
// not after the longest wait; with no word from the kernel, after that wait.
TEST(Nl80211Worker, ReadsResultsWhenTheScanEnds) {
  struct Case {
    const char* what;
    int answer;
    int64_t settleMs;
  } cases[] = {
      {"fresh results", 1, 60000},
      {"scan aborted", 0, 60000},
      {"no word in time", -ETIMEDOUT, 300},
      {"cannot tell", -EOPNOTSUPP, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Kernel k;
    k.scanDone = c.answer;
    auto o = fast();
    o.settleMs = c.settleMs;
    Nl80211Source src("", std::make_unique<FakeBackend>(k), nullptr, o);
    ASSERT_TRUE(src.attach().ok);
    // No scan() in between: the second dump is the one after the trigger.
    EXPECT_TRUE(waitFor("the dump after the scan", [&] { return k.dumps >= 2; }));
    EXPECT_EQ(k.triggers.load(), 1);
  }
}

TEST(Nl80211Worker, SaysWhenTheInterfaceIsDownOrGone) {
  struct Case {
    const char* what;
    int triggerRc;
    bool gone, failDump, emptyDump;
    int presence;  // the answer about the interface while it is not gone
    const char* line;
  } cases[] = {
      {"down", -ENETDOWN, false, false, false, 1, "nl80211: wlan0 is down"},
      // A down interface's dump is empty too; a kernel too busy to answer about it is no removal.
      {"down, nothing known", -ENETDOWN, false, false, true, -EIO, "nl80211: wlan0 is down"},
      {"gone, the dump fails", -ENODEV, true, true, false, 1, "nl80211: wlan0 has gone"},
      {"gone, the dump is empty", -ENODEV, true, false, true, 1, "nl80211: wlan0 has gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Kernel k;
    std::mutex mu;
    std::vector<std::string> lines;
    setLogSink([&](std::string_view l) {
      std::lock_guard lk(mu);
      lines.emplace_back(l);
    });
    struct Restore {
      ~Restore() { setLogSink({}); }
    } restore;
    auto said = [&](const std::string& text) {
      std::lock_guard lk(mu);
      return std::count(lines.begin(), lines.end(), text);
    };
    Nl80211Source src("", std::make_unique<FakeBackend>(k), nullptr, fast());
    ASSERT_TRUE(src.attach().ok);
    k.triggerRc = c.triggerRc;
    k.failDump = c.failDump;
    k.emptyDump = c.emptyDump;
    k.presence = c.presence;
    k.gone = c.gone;
    auto poke = [&] { src.scan(); };
    EXPECT_TRUE(waitFor(c.line, [&] { return said(c.line) == 1; }, test::kWaitLimit, poke));
    uint64_t later = src.cycles() + 3;
    EXPECT_TRUE(waitFor("three more cycles", [&] { return src.cycles() >= later; }, test::kWaitLimit, poke));
    EXPECT_EQ(said(c.line), 1);  // once, not every cycle
    if (!c.gone) {
      EXPECT_EQ(said("nl80211: wlan0 has gone"), 0);
    }
    k.triggerRc = 0;
    k.failDump = false;
    k.emptyDump = false;
    k.gone = false;
    EXPECT_TRUE(waitFor("back", [&] { return said("nl80211: wlan0 is up again") == 1; }, test::kWaitLimit, poke));
  }
}

TEST(Nl80211Worker, FailedDumpGivesNoLists) {
  Kernel k;
  k.failDump = true;
  Nl80211Source src("", std::make_unique<FakeBackend>(k), nullptr, fast());
  ASSERT_TRUE(src.attach().ok);
  ASSERT_TRUE(waitFor("src.cycles() >= 1", [&] { return src.cycles() >= 1; }));
  EXPECT_FALSE(src.scan());
}

TEST(Nl80211Worker, UnknownInterfaceDoesNotAttach) {
  Kernel k;
  Nl80211Source src("wlan9", std::make_unique<FakeBackend>(k), nullptr, fast());
  AttachResult r = src.attach();
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.message.find("'wlan9'"), std::string::npos) << r.message;
  EXPECT_FALSE(src.attached());
  EXPECT_FALSE(src.scan());
}

TEST(MonitorThread, HandsOverWhatWasHeardSinceLastCycle) {
  std::string file = std::string(TARNWICK_FIXTURES) + "/pcap/pypacker_packets_prism.pcap";
  ASSERT_TRUE(std::filesystem::exists(file)) << "fixture missing: " << file;
  char err[PCAP_ERRBUF_SIZE];
  pcap_t* p = pcap_open_offline(file.c_str(), err);
  ASSERT_TRUE(p) << err;
  MonitorSource src("test0");
  ASSERT_TRUE(src.attachHandle(p).ok);
  ASSERT_TRUE(src.attached());
  // Scans while the thread captures are fine; together they hold every network once per cycle.
  std::set<std::string> seen;
  while (!src.done()) {
    auto l = src.scan();
    ASSERT_TRUE(l);
    std::set<std::string> cycle;
    for (const auto& b : l->managed) EXPECT_TRUE(cycle.insert(test::mac(b)).second);
    seen.insert(cycle.begin(), cycle.end());
  }
  auto l = src.scan();
  ASSERT_TRUE(l);
  for (const auto& b : l->managed) seen.insert(test::mac(b));
  EXPECT_EQ(src.frames(), 80u);
  EXPECT_EQ(seen.size(), 8u);
  auto after = src.scan();
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->managed.empty());
}

TEST(MonitorThread, RefusesANonWirelessHandle) {
  MonitorSource src("eth-test");
  AttachResult r = src.attachHandle(pcap_open_dead(DLT_EN10MB, 1500));
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(src.attached());
  EXPECT_NE(r.message.find("monitor mode"), std::string::npos) << r.message;
}

}  // namespace
}  // namespace tw
