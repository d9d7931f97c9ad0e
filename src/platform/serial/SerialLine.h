#pragma once
// The GPS receiver's serial line: opening it for NMEA at 4800 baud, and the
// reader loop that hands each line to a client until asked to stop.
// Plain POSIX; the GPS controller runs these on threads of its own.
#include <termios.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace tw {

// What the opener, the reader and the controller share. Every field is one
// atomic value; no lock is taken.
struct SerialLine {
  // The port's descriptor: 0 until the opener has finished, then the
  // descriptor or -1. Set back to -1 once the port is closed, so nothing
  // closes a number the system has handed out again.
  std::atomic<int> fd{0};
  // Set by the opener once `fd` holds its final value (0 is a descriptor too).
  std::atomic<bool> openerDone{false};
  // 1 asks the reader (and the controller's updater) to end.
  std::atomic<int> stop{0};
  // True exactly while the reader is inside its loop.
  std::atomic<bool> running{false};
  // The port's settings as found at opening; written back when it closes.
  std::atomic<std::shared_ptr<const termios>> originalattr;
};

// What the reader calls. All three run on the reader thread.
class SerialReaderClient {
 public:
  virtual ~SerialReaderClient() = default;
  virtual void readerStarted() = 0;                           // before the first wait
  virtual void chunkRead(const char* bytes, size_t count) = 0;  // count >= 1
  virtual void readerStopped() = 0;                           // after a requested stop closed the port
};

// Bytes per read; with canonical input a read returns at most one line.
inline constexpr size_t kSerialChunk = 64;

// The settings applied at open: `found` with 4800 baud in and out, no
// parity, no hardware flow control, 8 data bits, receiver on, modem lines
// ignored, no input or output processing, canonical input only.
termios nmeaSettings(const termios& found);

// Opens and sets up the port; the descriptor, or -1 (logged). Sets `fd`
// and then `openerDone`.
int openSerialPort(SerialLine& line, const std::string& path);

// Writes the found settings back (a failure is logged) and closes the port.
// Does nothing when no port is open.
void closeSerialPort(SerialLine& line);

// The reader: waits up to `wait` at a time for the port to be readable,
// reads at most kSerialChunk bytes and hands them to `client`, until `stop`
// is 1 (port restored and closed, readerStopped called) or a read fails or
// returns nothing (port restored as far as it still answers, closed; the
// client is not told).
void readLoop(SerialLine& line, SerialReaderClient& client,
              std::chrono::milliseconds wait = std::chrono::seconds(2));

}  // namespace tw
