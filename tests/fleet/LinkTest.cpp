// The publisher and the collecting source together through a real Mosquitto
// on 127.0.0.1: messages arrive whole and in order, those published while no
// broker listens wait in the spool until one does, and a broker's refusal is
// told apart from no broker.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "core/Log.h"
#include "formats/FleetMessage.h"
#include "platform/mqtt/MqttPublisher.h"
#include "platform/mqtt/MqttSession.h"
#include "platform/mqtt/MqttSource.h"
#include "support/TempDir.h"
#include "support/Wait.h"

extern char** environ;

namespace tw {
namespace {

using namespace std::chrono_literals;

int freePort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

bool listening(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

// A broker of the test's own, killed when the test ends.
class Broker {
 public:
  // passwords: a password file the broker reads (and reads again on reload()).
  Broker(const test::TempDir& dir, int port, const std::string& passwords = {}) : port_(port) {
    conf_ = dir.file("mosquitto.conf");
    std::ofstream(conf_) << "listener " << port << " 127.0.0.1\npersistence false\n"
                         << (passwords.empty() ? "allow_anonymous true\n"
                                               : "allow_anonymous false\npassword_file " + passwords + "\n")
                         << (geteuid() == 0 ? "user root\n" : "");
    char* argv[] = {const_cast<char*>("mosquitto"), const_cast<char*>("-c"), conf_.data(), nullptr};
    if (posix_spawnp(&pid_, "mosquitto", nullptr, nullptr, argv, environ) != 0 &&
        posix_spawn(&pid_, "/usr/sbin/mosquitto", nullptr, nullptr, argv, environ) != 0)
      pid_ = 0;
  }
  ~Broker() {
    if (pid_ > 0) kill(pid_, SIGKILL), waitpid(pid_, nullptr, 0);
  }
  void reload() { kill(pid_, SIGHUP); }
  ::testing::AssertionResult up() {
    if (pid_ <= 0) return ::testing::AssertionFailure() << "mosquitto could not be started";
    return test::waitFor("mosquitto listening on " + std::to_string(port_), [&] { return listening(port_); });
  }

 private:
  int port_;
  std::string conf_;
  pid_t pid_ = 0;
};

MqttLink linkTo(int port, std::string topic) {
  MqttLink l;
  l.host = "127.0.0.1";
  l.port = port;
  l.topic = std::move(topic);
  return l;
}

// Sensor s1's cycle n: one network, its maxsig n, and whatever `more` adds.
std::string cycle(int n, const std::function<void(NetworkRecord&)>& more = {}) {
  FleetMessage m;
  m.sensor = "s1";
  m.time = 1000 + n;
  NetworkRecord r;
  r.set(key::mac, Value::string("02:00:00:00:00:01"));
  r.set(key::maxsig, Value::integer(n));
  if (more) more(r);
  m.networks.push_back(r);
  return formatFleetMessage(m);
}

// Statuses come on the link's thread.
struct Statuses {
  std::mutex mutex;
  std::vector<std::string> seen;
  void add(const std::string& s) {
    std::lock_guard lock(mutex);
    seen.push_back(s);
  }
  bool saw(const std::string& part) {
    std::lock_guard lock(mutex);
    for (const auto& s : seen)
      if (s.find(part) != std::string::npos) return true;
    return false;
  }
};

uintmax_t spoolBytes(const std::string& folder) {
  uintmax_t n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) n += e.file_size(ec);
  return n;
}

// What the source handed over, in order, as the maxsig each message carried.
std::vector<int64_t> levels(std::vector<RecordBlock> blocks) {
  std::vector<int64_t> out;
  for (const auto& b : blocks)
    for (const auto& r : b.records) out.push_back(r.get(key::maxsig)->asInteger());
  return out;
}

TEST(MqttLinkTest, SpooledWhileNoBrokerThenSentInOrder) {
  test::TempDir dir;
  const int port = freePort();
  Statuses pubStatus;
  MqttPublisher::Config c;
  c.link = linkTo(port, "site/s1");
  c.spoolPath = dir.file("spool");
  c.backoff = {50ms, 200ms};
  auto pub = std::make_unique<MqttPublisher>(c, [&](const std::string& s) { pubStatus.add(s); });
  for (int i = 1; i <= 5; ++i) pub->publish(cycle(i));
  ASSERT_TRUE(test::waitFor("spooling with the error", [&] { return pubStatus.saw("spooling (5 messages): cannot connect"); }));
  EXPECT_GT(spoolBytes(c.spoolPath), 0u);

  Broker broker(dir, port);
  ASSERT_TRUE(broker.up());
  Statuses srcStatus;
  MqttSource src(linkTo(port, "site/#"), [&](const std::string& s) { srcStatus.add(s); });
  src.attach();
  ASSERT_TRUE(test::waitFor("the source connected", [&] { return src.connected(); }));
  // The source subscribes once connected; the publisher retries meanwhile. What
  // went before the subscription is the broker's to drop: the source has no
  // session here, so count from the first message it gets.
  std::vector<int64_t> got;
  for (int i = 6; i <= 40; ++i) pub->publish(cycle(i));
  ASSERT_TRUE(test::waitFor("all 40 messages acknowledged", [&] { return pub->sent() == 40; }));
  ASSERT_TRUE(test::waitFor("message 40 received", [&] {
    for (int64_t v : levels(src.takeBlocks())) got.push_back(v);
    return !got.empty() && got.back() == 40;
  }));
  for (size_t i = 1; i < got.size(); ++i) EXPECT_EQ(got[i], got[i - 1] + 1) << "in order, none lost";
  EXPECT_EQ(pub->backlog(), 0u);
  EXPECT_TRUE(pubStatus.saw("connected"));
  EXPECT_EQ(src.dropped(), 0u);
  pub.reset();
  EXPECT_EQ(spoolBytes(c.spoolPath), 0u);
}

// The session's own record of a link: each attempt that ended, with the
// wait it chose before the next, and each that the broker took.
class SessionLog : public MqttSession::Owner {
 public:
  MqttSession* session = nullptr;
  std::atomic<bool> stop{false};
  bool stopping() override { return stop.load(); }
  void waitUntil(MqttSession::clock::time_point until) override {
    while (!stop.load() && MqttSession::clock::now() < until) std::this_thread::sleep_for(2ms);
  }
  void report() override {}
  void up() override { add(0ms); }
  void down(const std::string&, bool) override { add(session->retryDelay()); }
  // The waits after failures, 0 for "the broker took it".
  std::vector<std::chrono::milliseconds> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  void add(std::chrono::milliseconds d) {
    std::lock_guard lock(mutex_);
    events_.push_back(d);
  }
  std::mutex mutex_;
  std::vector<std::chrono::milliseconds> events_;
};

// The back-off comes from the settings: it doubles up to its limit while no
// broker listens, and starts again from the first step once one took the link.
TEST(MqttLinkTest, BackoffDoublesToItsLimitAndStartsAgainOnceConnected) {
  test::TempDir dir;
  const int port = freePort();
  const MqttLink link = linkTo(port, "site/s1");
  SessionLog log;
  MqttSession session(link, MqttBackoff{10ms, 40ms}, false, log);
  log.session = &session;
  std::thread thread([&] { session.run(); });
  auto count = [&] { return log.events().size(); };
  EXPECT_TRUE(test::waitFor("five failed attempts", [&] { return count() >= 5; }, 20s));
  std::vector<std::chrono::milliseconds> waits = log.events();
  waits.resize(5);
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{10ms, 20ms, 40ms, 40ms, 40ms}));
  {
    Broker broker(dir, port);
    EXPECT_TRUE(broker.up());
    EXPECT_TRUE(test::waitFor("the broker taking the link", [&] {
      const auto e = log.events();
      return std::find(e.begin(), e.end(), 0ms) != e.end();
    }, 20s));
  }  // the broker killed
  auto afterUp = [&] {
    std::vector<std::chrono::milliseconds> e = log.events();
    auto up = std::find(e.begin(), e.end(), 0ms);
    return up == e.end() || up + 1 == e.end() ? std::vector<std::chrono::milliseconds>{}
                                              : std::vector<std::chrono::milliseconds>(up + 1, e.end());
  };
  EXPECT_TRUE(test::waitFor("the link lost", [&] { return !afterUp().empty(); }, 20s));
  std::vector<std::chrono::milliseconds> again = afterUp();
  if (!again.empty()) {
    EXPECT_EQ(again.front(), 10ms) << "the first step again";
  }
  log.stop = true;
  thread.join();
}

// mosquitto_passwd's file of one user.
::testing::AssertionResult writePasswords(const std::string& file, const char* user, const char* password) {
  std::remove(file.c_str());
  char* argv[] = {const_cast<char*>("mosquitto_passwd"), const_cast<char*>("-c"), const_cast<char*>("-b"),
                  const_cast<char*>(file.c_str()), const_cast<char*>(user), const_cast<char*>(password), nullptr};
  pid_t pid = 0;
  int status = -1;
  if (posix_spawnp(&pid, "mosquitto_passwd", nullptr, nullptr, argv, environ) != 0 ||
      waitpid(pid, &status, 0) != pid || status != 0)
    return ::testing::AssertionFailure() << "mosquitto_passwd failed for " << file;
  return ::testing::AssertionSuccess();
}

// A refusal is the broker's answer alone: no broker is none, a wrong password
// is one, and it stands only until the broker takes the same link.
TEST(MqttLinkTest, ARefusalStandsUntilTheBrokerTakesTheLink) {
  test::TempDir dir;
  const int port = freePort();
  MqttLink link = linkTo(port, "site/s1");
  link.username = "sensor", link.password = "right";
  MqttLink collect = link;
  collect.topic = "site/#";
  MqttPublisher::Config c;
  c.link = link;
  c.backoff = {50ms, 200ms};
  auto pub = std::make_unique<MqttPublisher>(c, nullptr);
  MqttSource src(collect, nullptr);
  src.attach();
  EXPECT_EQ(pub->refusal(20s), "") << "no broker listens";
  EXPECT_EQ(src.refusal(20s), "") << "no broker listens";

  const std::string passwords = dir.file("passwd");
  ASSERT_TRUE(writePasswords(passwords, "sensor", "another"));
  Broker broker(dir, port, passwords);
  ASSERT_TRUE(broker.up());
  const std::string refused = "the broker refused the user name or password";
  ASSERT_TRUE(test::waitFor("the publisher refused", [&] { return pub->refusal(0ms) == refused; }, 20s))
      << pub->refusal(0ms);
  ASSERT_TRUE(test::waitFor("the source refused", [&] { return src.refusal(0ms) == refused; }, 20s))
      << src.refusal(0ms);
  // A new link asks the broker first, and hears the refusal too.
  MqttPublisher fresh(c, nullptr);
  EXPECT_EQ(fresh.refusal(20s), refused);

  ASSERT_TRUE(writePasswords(passwords, "sensor", "right"));
  broker.reload();
  ASSERT_TRUE(test::waitFor("both taken", [&] { return pub->connected() && src.connected(); }, 20s));
  EXPECT_EQ(pub->refusal(0ms), "");
  ASSERT_TRUE(test::waitFor("the subscription taken", [&] { return src.refusal(0ms).empty(); }, 20s));
}

// Messages with values no network can have are dropped and counted by the
// collecting source; the ones around them arrive.
TEST(MqttLinkTest, ImplausibleValuesAreDroppedAndCounted) {
  test::TempDir dir;
  const int port = freePort();
  Broker broker(dir, port);
  ASSERT_TRUE(broker.up());
  MqttSource src(linkTo(port, "site/#"), [](const std::string&) {});
  src.attach();
  ASSERT_TRUE(test::waitFor("the source connected", [&] { return src.connected(); }));
  MqttPublisher::Config c;
  c.link = linkTo(port, "site/s1");
  c.spoolPath = dir.file("spool.bin");
  c.backoff = {50ms, 200ms};
  MqttPublisher pub(c, [](const std::string&) {});
  auto odd = [](int n, const char* k, Value v) {
    return cycle(n, [&](NetworkRecord& r) { r.set(k, std::move(v)); });
  };
  // The source subscribes once connected: a first message that arrives says it listens.
  std::vector<int64_t> got;
  ASSERT_TRUE(test::waitFor("a first message through", [&] {
    pub.publish(cycle(1));
    for (int64_t v : levels(src.takeBlocks())) got.push_back(v);
    return !got.empty();
  }, 20s));
  const size_t before = src.dropped();
  pub.publish(odd(2, "channel", Value::integer(-5)));
  pub.publish(odd(3, "ssid", Value::string(std::string(33, 'x'))));
  pub.publish(odd(4, "stations", Value::integer(-2147483648LL)));
  pub.publish(odd(5, "width", Value::integer(1000000000000000000LL)));
  pub.publish(cycle(6));
  ASSERT_TRUE(test::waitFor("message 6 received", [&] {
    for (int64_t v : levels(src.takeBlocks())) got.push_back(v);
    return got.back() == 6;
  }, 20s));
  EXPECT_EQ(src.dropped() - before, 4u);
  for (int64_t v : got) EXPECT_TRUE(v == 1 || v == 6) << v;
}

}  // namespace
}  // namespace tw
