// Splitting a path into drive, directory, file name and extension, accepting both '/'
// and '\\' as separators (paths named by operators may come from either platform).
#pragma once

#include <string>

namespace common {

struct PathParts {
  std::string drive;      // "C:" when the path begins with a letter and a colon, else empty
  std::string directory;  // everything up to and including the last separator
  std::string name;       // file name without its extension
  std::string extension;  // from the last '.' of the file name on, including the dot
};

PathParts splitPath(const std::string& path);

// The platform's path separator.
constexpr char kPathSeparator = '/';

// Absolute form of a path (relative paths are taken from the working directory);
// the path need not exist. Empty when the working directory cannot be read.
std::string absolutePath(const std::string& path);

}  // namespace common
