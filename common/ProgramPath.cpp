#include "ProgramPath.h"

#include <unistd.h>

#include <vector>

#include "PathSplit.h"

namespace common {

std::string executablePath() {
  // readlink does not say when it truncated, so grow the buffer until the link fits.
  std::vector<char> buffer(1024);
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return std::string();
    if (static_cast<size_t>(length) < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
}

std::string programDirectory() {
  const std::string path = executablePath();
  if (path.empty()) return std::string();
  const PathParts parts = splitPath(path);
  return parts.drive + parts.directory;
}

}  // namespace common
