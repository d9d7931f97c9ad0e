#pragma once
// The log's files: the XML property lists the user saves and opens and
// lastlog.plist (the text itself is formats/XmlLog.h's). Large files are read
// in parts side by side and saved by formatter threads while this one writes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/NetworkLog.h"
#include "core/NetworkRecord.h"

namespace tw {

// Writes the entries atomically (an earlier file is replaced whole or kept).
// On failure logs "write array failed\n" and returns false. Touches no shared
// state but the log sink, so a snapshot may be saved on another thread.
// Without why the file and the system's reason are logged too.
bool saveXmlLog(const std::vector<NetworkRecord>& entries, const std::string& path);
bool saveXmlLog(const NetworkLog& log, const std::string& path);  // GUI thread only
// Any thread; why, when given, gets the system's reason of a failure, and the
// caller tells it.
bool saveXmlLog(const LogSnapshot& entries, const std::string& path, std::string* why = nullptr);

// The records of a log file, in file order, keys in file order, read in one
// pass without a document tree. Elements that are not dictionaries are
// skipped (one log line counts them). Nothing, after logging "File read
// <path> failed\n" and the reason (also in *error), when the file is missing,
// too large for the memory available, not a property list or its root is not
// an array. There is no fixed size limit.
std::optional<std::vector<NetworkRecord>> readXmlLog(const std::string& path, std::string* error = nullptr);

// How readXmlLog reads a file of 2 MiB or more when it may run on several
// CPUs: split at up to parts - 1 entries of the root array and the parts
// read on up to threads threads side by side; when a part meets anything
// but whole elements of the root array, the parts are dropped and the file
// is read in one pass, so records, errors and messages are always those of
// one pass. Tests call it on small files with many parts; *parted tells
// whether the parts were kept.
std::optional<std::vector<NetworkRecord>> readXmlLogInParts(const std::string& path, size_t parts, unsigned threads,
                                                            std::string* error = nullptr, bool* parted = nullptr);

// A test a record passes to be kept; it may change the record. Called on the
// threads that read, side by side, so it touches nothing shared.
using RecordFilter = bool (*)(NetworkRecord&);
// readXmlLog, each record shared as soon as it is read and first passed
// through keep (when given): those it refuses are left out, counted in
// *dropped. The sharing and the test run on the threads that read the parts.
std::optional<std::vector<RecordPtr>> readSharedXmlLog(const std::string& path, RecordFilter keep,
                                                       size_t* dropped = nullptr, std::string* error = nullptr);
// readXmlLog, then each record replaces the first entry with the same `mac`
// where it stands or goes to the end. A failed read leaves the log as it was.
// True when the file was read.
bool openXmlLog(NetworkLog& log, const std::string& path, std::string* error = nullptr);

// Memory a log file of this size takes while it is read and then held.
uint64_t memoryNeededFor(uint64_t fileBytes);
// The kernel's MemAvailable, or what is left under a limit on the address
// space when that is less; TARNWICK_MEMAVAILABLE_BYTES, when set, instead.
std::optional<uint64_t> availableMemory();

}  // namespace tw
