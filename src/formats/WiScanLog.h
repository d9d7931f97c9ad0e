#pragma once
// The "wi-scan summary with extensions" export: four header lines, then one
// tab-separated line per log entry, in log order. Write-only; the file is
// platform/files/ExportFiles.h's.
#include <cstddef>
#include <string>

#include "core/NetworkRecord.h"
#include "formats/Bytes.h"

namespace tw {

// One entry line, newline included. Levels below 0 are written as 0, and
// control characters in texts as blanks, so every entry stays one line.
std::string wiScanLine(const NetworkRecord& r);

// The four header lines; now dates them.
std::string wiScanHeader(double now);

// The whole export of count records, recordAt(i) the i-th, to sink a piece
// at a time; false once the sink fails.
template <class RecordAt>
bool writeWiScanLog(size_t count, RecordAt recordAt, double now, ByteSink& sink) {
  PieceWriter out(sink, 4096);
  out.text() += wiScanHeader(now);
  for (size_t i = 0; i < count && out.flush(); ++i) out.text() += wiScanLine(recordAt(i));
  return out.flush(true);
}

}  // namespace tw
