/*
 * Splits paths as plain text, without asking the file system, and builds absolute paths with the
 * dot segments resolved. The four parts of splitPath, joined as drive, directory, name and
 * extension, give the input back unchanged.
 */
#include "PathSplit.h"

#include <cctype>
#include <filesystem>
#include <system_error>

namespace common {

PathParts splitPath(const std::string& path) {
  PathParts parts;
  std::string rest = path;
  if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
    parts.drive = rest.substr(0, 2);
    rest = rest.substr(2);
  }
  const size_t lastSeparator = rest.find_last_of("/\\");
  std::string fileName = rest;
  if (lastSeparator != std::string::npos) {
    parts.directory = rest.substr(0, lastSeparator + 1);
    fileName = rest.substr(lastSeparator + 1);
  }
  // Only the last dot counts: "file.tar.gz" becomes "file.tar" and ".gz".
  const size_t dot = fileName.find_last_of('.');
  if (dot == std::string::npos) {
    parts.name = fileName;
  } else {
    parts.name = fileName.substr(0, dot);
    parts.extension = fileName.substr(dot);
  }
  return parts;
}

std::string absolutePath(const std::string& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return std::string();
  return absolute.lexically_normal().string();
}

}  // namespace common
