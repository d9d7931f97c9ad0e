#include "platform/files/PlistFile.h"

#include "platform/files/FileBytes.h"

namespace tw::plist {

std::optional<Value> readFile(const std::string& path, std::string* error, size_t maxBytes) {
  uint64_t size = 0;
  files::Fd f{files::openRegular(path, error, maxBytes, &size)};
  if (f.fd < 0) return std::nullopt;
  files::FdSource in(f.fd);
  return parse(in, size, error);
}

bool readArrayFile(const std::string& path, ArrayOfDictsReader& reader, std::string* error) {
  uint64_t size = 0;
  files::Fd f{files::openRegular(path, error, UINT64_MAX, &size)};
  if (f.fd < 0) return false;
  files::FdSource in(f.fd);
  return readArray(in, size, reader, error);
}

std::vector<uint64_t> arrayPartStarts(int fd, uint64_t fileBytes, size_t parts) {
  files::FdSpans in(fd);
  return arrayPartStarts(in, fileBytes, parts);
}

bool readArrayPart(int fd, uint64_t begin, uint64_t end, bool last, ArrayOfDictsReader& reader,
                   const std::atomic<bool>* stop) {
  files::FdRange in(fd, begin, end, stop);
  return readArrayPart(in, begin, end, last, reader);
}

}  // namespace tw::plist
