/*
 * Runs the serial reader against a pseudo-terminal: the tests send from the master side while
 * openSerialPort, readLoop and closeSerialPort work on the slave's path. The fixture leaves the
 * slave with unsuitable settings, so both the change on opening and the restoration on closing can
 * be seen. Test thread and reader thread share one SerialLine: the test stores stop, and the
 * reader reports through running and fd. A reader must be stopped and joined before the port is
 * closed from the test thread. The parameterized tests at the end use a SerialLine of their own
 * and cover opens that fail part way.
 */
#include "support/Wait.h"
#include "platform/serial/SerialLine.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PtyHelpers.h"
#include "core/Log.h"

namespace tw {
namespace {

using namespace std::chrono_literals;
using test::Pty;

// Handed to readLoop on the reader thread while the test thread looks at the results, so the flags
// are atomic and the chunks sit behind a mutex.
class RecordingClient : public SerialReaderClient {
 public:
  void readerStarted() override { started = true; }
  void chunkRead(const char* bytes, size_t count) override {
    std::lock_guard<std::mutex> lock(m_);
    chunks_.emplace_back(bytes, count);
  }
  void readerStopped() override { stopped = true; }

  // Returns a copy made under the lock, so the caller can walk it while the reader goes on
  // appending.
  std::vector<std::string> chunks() {
    std::lock_guard<std::mutex> lock(m_);
    return chunks_;
  }
  // Must not lock m_ itself: chunks() does, and a std::mutex cannot be taken twice by one thread.
  size_t bytes() {
    size_t n = 0;
    for (const auto& c : chunks()) n += c.size();
    return n;
  }

  std::atomic<bool> started{false}, stopped{false};

 private:
  std::mutex m_;
  std::vector<std::string> chunks_;
};

using test::waitFor;

class SerialLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here also skips the test body, but TearDown still runs, with a line that was never
    // opened and no thread to join.
    if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminal available";
    // Settings a receiver line would not have: 9600 baud, echo, CR
    // translation, output processing, two stop bits.
    termios t = pty.settings();
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    t.c_iflag |= ICRNL | IXON;
    t.c_oflag |= OPOST;
    t.c_lflag |= ECHO | ISIG | ICANON | IEXTEN;
    t.c_cflag |= CSTOPB | HUPCL;
    // Control characters get fixed values because opening must leave them alone; the first test
    // compares the whole c_cc array with `before`.
    t.c_cc[VEOF] = 4;
    t.c_cc[VMIN] = 1;
    ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &t), 0);
    // Read back rather than copied from t, so the baseline is what the terminal really holds.
    before = pty.settings();
  }
  void TearDown() override {
    // The order matters: without the stop the join could wait forever, and closing before the join
    // would take the descriptor away from a running reader. A test that has already joined its
    // reader passes through here harmlessly, since joinable() is then false.
    line.stop.store(1);
    if (reader.joinable()) reader.join();
    closeSerialPort(line);
  }
  // Waits for running to be set, so that a test's later wait for it to clear is not satisfied by a
  // thread that had not begun yet.
  void startReader(std::chrono::milliseconds wait = 2s) {
    reader = std::thread([this, wait] { readLoop(line, client, wait); });
    ASSERT_TRUE(waitFor("line.running.load()", [&] { return line.running.load(); }));
  }

  Pty pty;
  termios before{};
  SerialLine line;
  RecordingClient client;
  // Uses line and client through `this`, so it has to be joined before the fixture goes;
  // destroying a joinable std::thread ends the program.
  std::thread reader;
};

TEST_F(SerialLineTest, OpenSetsTheNmeaLineAndStopRestoresIt) {
  const int fd = openSerialPort(line, pty.path);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(line.fd.load(), fd);
  EXPECT_TRUE(line.openerDone.load());

  const termios t = pty.settings();
  EXPECT_EQ(cfgetispeed(&t), B4800);
  EXPECT_EQ(cfgetospeed(&t), B4800);
  EXPECT_EQ(t.c_iflag, 0u);
  EXPECT_EQ(t.c_oflag, 0u);
  // Exactly ICANON: the terminal delivers whole lines, and the echo and signal flags from SetUp
  // are gone.
  EXPECT_EQ(t.c_lflag, static_cast<tcflag_t>(ICANON));
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
  EXPECT_EQ(t.c_cflag & (PARENB | CRTSCTS), 0u);
  // What the table does not name stays as found.
  EXPECT_EQ(t.c_cflag & (CSTOPB | HUPCL), static_cast<tcflag_t>(CSTOPB | HUPCL));
  EXPECT_EQ(0, memcmp(t.c_cc, before.c_cc, sizeof t.c_cc));

  // A stop while the receiver is silent is seen at the end of a wait.
  startReader();
  EXPECT_TRUE(client.started.load());
  line.stop.store(1);
  ASSERT_TRUE(waitFor("the reader to see its stop", [&] { return !line.running.load(); }));
  reader.join();
  EXPECT_TRUE(client.stopped.load());
  EXPECT_FALSE(line.running.load());
  // The reader closes the port on its way out; closeSerialPort has not been called by the test at
  // this point.
  EXPECT_EQ(line.fd.load(), -1);
  EXPECT_FALSE(test::isOpenDescriptor(fd));

  const termios after = pty.settings();
  EXPECT_EQ(cfgetospeed(&after), B9600);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
}

TEST_F(SerialLineTest, EachReadIsOneLineOfAtMost64Bytes) {
  ASSERT_GE(openSerialPort(line, pty.path), 0);
  startReader();
  const std::string shortLine = "$GPGSA,A,1,,,,,,,,,,,,,,,*1E\r\n";
  std::string longLine = "$GPGGA,120326,4221.3871,N,01322.0800,E,1,00,3.1,746.1,M,44.2,M,,*40";
  // Padded to 100 characters, 102 with the line end, so it must arrive as 64 bytes and then 38.
  longLine += std::string(100 - longLine.size(), 'x') + "\r\n";
  ASSERT_TRUE(pty.send(shortLine + longLine));
  // Waits for the byte total, not for three chunks, so a wrong split shows up in the comparisons
  // below and not as a timeout.
  ASSERT_TRUE(waitFor("client.bytes() >= shortLine.size() + longLine.size()", [&] { return client.bytes() >= shortLine.size() + longLine.size(); }));
  const auto chunks = client.chunks();
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0], shortLine);  // the carriage return stays in the chunk
  EXPECT_EQ(chunks[1], longLine.substr(0, 64));
  EXPECT_EQ(chunks[2], longLine.substr(64));
  EXPECT_FALSE(client.stopped.load());
}

TEST_F(SerialLineTest, FarEndClosingEndsTheReaderAndClosesThePort) {
  const int fd = openSerialPort(line, pty.path);
  ASSERT_GE(fd, 0);
  startReader();
  pty.closeMaster();
  ASSERT_TRUE(waitFor("!line.running.load()", [&] { return !line.running.load(); }));
  reader.join();
  // Not a requested stop: the client is not told, `stop` stays 0.
  EXPECT_FALSE(client.stopped.load());
  EXPECT_EQ(line.stop.load(), 0);
  EXPECT_EQ(line.fd.load(), -1);
  EXPECT_FALSE(test::isOpenDescriptor(fd));
}

// Processor time used by this one thread, in seconds, or -1 when its clock cannot be read. The
// thread must not have been joined yet.
double threadCpuSeconds(std::thread& t) {
  clockid_t clock;
  timespec ts{};
  if (pthread_getcpuclockid(t.native_handle(), &clock) != 0 || clock_gettime(clock, &ts) != 0) return -1;
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

TEST_F(SerialLineTest, WaitThatFailsAtOnceDoesNotSpin) {
  // A descriptor number nothing has open: every wait fails immediately.
  line.fd.store(900);
  // Set by hand because openSerialPort, which normally sets it, is not called here.
  line.openerDone.store(true);
  ASSERT_FALSE(test::isOpenDescriptor(900));
  startReader(100ms);
  // With 100 ms waits this covers about eight rounds. A loop that retried at once would use close
  // to 0.8 s of processor time, far over the 0.2 s limit.
  std::this_thread::sleep_for(800ms);
  const double cpu = threadCpuSeconds(reader);
  ASSERT_GE(cpu, 0);
  EXPECT_LT(cpu, 0.2);
  EXPECT_TRUE(line.running.load());
  line.stop.store(1);
  reader.join();
  EXPECT_TRUE(client.stopped.load());
}

TEST_F(SerialLineTest, CloseSerialPortRestoresOnce) {
  const int fd = openSerialPort(line, pty.path);
  ASSERT_GE(fd, 0);
  // No reader runs in this test, so this call alone has to restore the speed and close the
  // descriptor.
  closeSerialPort(line);
  EXPECT_EQ(cfgetospeed(&(const termios&)pty.settings()), B9600);
  EXPECT_EQ(line.fd.load(), -1);
  EXPECT_FALSE(test::isOpenDescriptor(fd));
  closeSerialPort(line);  // nothing left to close
  EXPECT_EQ(line.fd.load(), -1);
}

// One way for openSerialPort to fail: at the open itself, or at tcgetattr once a descriptor exists
// that must be closed again.
struct OpenFailure {
  const char* name;
  bool regularFile;  // else a path that names nothing
  // Compared whole, including the line break that only one of the messages ends with.
  const char* logged;
};

class OpenFailureTest : public ::testing::TestWithParam<OpenFailure> {};

// Probes numbers 0 to 1023, adding 1 for each open one; equal counts before and after a failed
// open show that no descriptor leaked.
size_t openDescriptorCount() {
  size_t n = 0;
  for (int fd = 0; fd < 1024; ++fd) n += test::isOpenDescriptor(fd);
  return n;
}

TEST_P(OpenFailureTest, LogsTheStepAndLeavesNothingOpen) {
  std::string path = "/nonexistent-tarnwick/ttyUSB9";
  char tmpl[] = "/tmp/tarnwick-serial-XXXXXX";
  if (GetParam().regularFile) {
    // mkstemp fills in the X's and creates the file, which can be opened but is no terminal, so
    // the failure comes at tcgetattr.
    const int tmp = mkstemp(tmpl);
    ASSERT_GE(tmp, 0);
    ::close(tmp);
    path = tmpl;
  }
  std::vector<std::string> lines;
  setLogSink([&](std::string_view m) { lines.emplace_back(m); });
  // Counted after the temporary file's descriptor is closed, or the comparison below would be off
  // by one.
  const size_t open = openDescriptorCount();
  SerialLine line;
  EXPECT_EQ(openSerialPort(line, path), -1);
  // The sink refers to the local `lines`, so it is taken out before that goes out of scope.
  setLogSink({});
  EXPECT_EQ(line.fd.load(), -1);
  EXPECT_TRUE(line.openerDone.load());
  EXPECT_EQ(openDescriptorCount(), open);
  EXPECT_EQ(lines, std::vector<std::string>{GetParam().logged});
  closeSerialPort(line);  // no port: nothing happens
  if (GetParam().regularFile) std::remove(tmpl);
}

INSTANTIATE_TEST_SUITE_P(Paths, OpenFailureTest,
                         ::testing::Values(OpenFailure{"Missing", false, "Error openSerialPort open"},
                                           OpenFailure{"NotATerminal", true, "Error openSerialPort tcgetattr\n"}),
                         [](const ::testing::TestParamInfo<OpenFailure>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace tw
