#pragma once
// The current GPS position as the receiver writes it (NMEA degrees and
// minutes run together, hemisphere as a letter), the $GPGGA step that
// updates it, and the texts records and the GPS window show.
//
// Written by the reader thread, read by the GUI thread and the updater:
// every field is one atomic value, no lock. A text made while a sentence is
// being scanned may mix two successive sentences; nothing relies on more.
#include <atomic>
#include <cstddef>
#include <string>

namespace tw {

class Position {
 public:
  // The sentence step: `chunk` holds `count` bytes of one read (no
  // terminator needed). Only a chunk holding "$GPGGA" is scanned, from its
  // first byte; the fields converted before the first mismatch are kept.
  void scanSentence(const char* chunk, size_t count);

  std::string getLatitude() const;       // "N 4807.038086"
  std::string getLongitude() const;      // "E 1131.000000"
  std::string positionAsString() const;  // "N 4807.038086 E 1131.000000"
  std::string windowLatitude() const;    // "4807.038086 N"
  std::string windowLongitude() const;   // "1131.000000 E"

  void wake();              // 0, 0, N, E (start-up)
  void resetForStart();     // 0, 0, letters kept (a reader starts)
  void resetForStop();      // 0, 0, N, E (a reader stops on request)

  float lat() const { return lat_.load(); }
  float lon() const { return lon_.load(); }
  char nsdir() const { return nsdir_.load(); }
  char ewdir() const { return ewdir_.load(); }

  // Longest chunk the step looks at; the serial reader never reads more.
  static constexpr size_t kMaxChunk = 255;

 private:
  std::atomic<float> lat_{0.0f};
  std::atomic<float> lon_{0.0f};
  std::atomic<char> ewdir_{'E'};
  std::atomic<char> nsdir_{'N'};
};

}  // namespace tw
