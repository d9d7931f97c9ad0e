#include "platform/serial/SerialLine.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "core/Log.h"

namespace tw {
namespace {

int fail(SerialLine& line, int fd, const char* message) {
  logLine(message);
  if (fd >= 0) ::close(fd);
  line.fd.store(-1);
  line.openerDone.store(true);
  return -1;
}

// Restores the found settings (when known) and closes the descriptor; the
// result of the restore.
bool restoreAndClose(SerialLine& line, int fd) {
  bool restored = true;
  if (auto attr = line.originalattr.load()) restored = tcsetattr(fd, TCSANOW, attr.get()) == 0;
  ::close(fd);
  return restored;
}

}  // namespace

termios nmeaSettings(const termios& found) {
  termios t = found;
  cfsetispeed(&t, B4800);
  cfsetospeed(&t, B4800);
  t.c_cflag &= ~(PARENB | CRTSCTS | CSIZE);
  t.c_cflag |= CS8 | CREAD | CLOCAL;
  t.c_iflag = 0;
  t.c_oflag = 0;
  t.c_lflag = ICANON;
  return t;
}

int openSerialPort(SerialLine& line, const std::string& path) {
  // A name with a NUL in it would open some other, shorter path.
  int fd = path.find('\0') == std::string::npos
               ? ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
               : -1;
  if (fd < 0) return fail(line, -1, "Error openSerialPort open");
  if (fcntl(fd, F_SETFL, 0) == -1) return fail(line, fd, "Error openSerialPort fcntl\n");
  termios found{};
  if (tcgetattr(fd, &found) == -1) return fail(line, fd, "Error openSerialPort tcgetattr\n");
  line.originalattr.store(std::make_shared<const termios>(found));
  const termios wanted = nmeaSettings(found);
  if (tcsetattr(fd, TCSANOW, &wanted) == -1) return fail(line, fd, "Error openSerialPort tcsetattr\n");
  line.fd.store(fd);
  line.openerDone.store(true);
  return fd;
}

void closeSerialPort(SerialLine& line) {
  // Only a real descriptor is closed, and only once.
  int fd = line.fd.load();
  if (fd < 0 || !line.openerDone.load()) return;
  if (!line.fd.compare_exchange_strong(fd, -1)) return;
  if (!restoreAndClose(line, fd)) logLine("Error closeSerialPort tcsetattr\n");
}

void readLoop(SerialLine& line, SerialReaderClient& client, std::chrono::milliseconds wait) {
  client.readerStarted();
  line.running.store(true);
  const int fd = line.fd.load();
  char chunk[kSerialChunk];
  for (;;) {
    if (line.stop.load() == 1) {
      int mine = fd;
      if (line.fd.compare_exchange_strong(mine, -1)) restoreAndClose(line, fd);  // a failed restore is not reported
      line.running.store(false);
      client.readerStopped();
      return;
    }
    // poll rather than select: a descriptor above FD_SETSIZE must not
    // overrun an fd_set.
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(wait.count()));
    if (ready == 0) continue;
    if (ready < 0 || (p.revents & POLLNVAL)) {
      // A wait that fails at once would otherwise turn this into a busy loop.
      if (ready < 0 && errno == EINTR) continue;
      std::this_thread::sleep_for(wait);
      continue;
    }
    // A hang-up counts as readable: the read then reports it.
    if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    // With canonical input an end-of-file character (a 0x04 of line noise)
    // at the start of a line reads as nothing while the line is still up.
    if (n == 0 && !(p.revents & (POLLHUP | POLLERR))) continue;
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      // The receiver is gone. The position and the status stay as they are;
      // the descriptor is not leaked.
      int mine = fd;
      if (line.fd.compare_exchange_strong(mine, -1)) restoreAndClose(line, fd);
      line.running.store(false);
      return;
    }
    client.chunkRead(chunk, static_cast<size_t>(n));
  }
}

}  // namespace tw
