/*
 * Splits operator paths with common::splitPath and judges the pieces, and asks the file system
 * whether paths exist. Only checkOutputPath produces a message, for the first rule that fails.
 */
#include "mapchain/PathChecks.h"

#include <filesystem>
#include <system_error>

#include "common/PathSplit.h"

namespace mapchain {

namespace {

constexpr size_t kMaxOutputNameLength = 32;

bool isAsciiAlphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Works on ASCII alone, so the result does not depend on the locale and the bytes of other letters
// stay unchanged.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string fileNameOf(const std::string& path) {
  const common::PathParts parts = common::splitPath(path);
  return parts.name + parts.extension;
}

bool hasExtension(const std::string& path, const std::string& lowerCaseExtension) {
  std::string extension = common::splitPath(path).extension;
  for (char& c : extension) c = asciiLower(c);
  return extension == lowerCaseExtension;
}

bool pathExists(const std::string& path) {
  std::error_code error;
  // With an error_code, exists returns false on failure instead of throwing.
  return std::filesystem::exists(path, error);
}

bool checkOutputPath(const std::string& path, std::string& error) {
  const common::PathParts parts = common::splitPath(path);
  // An empty name passes this loop and the length test.
  for (char c : parts.name) {
    if (!isAsciiAlphanumeric(c)) {
      error = "ERROR: This file name contains something other than alphanumeric characters";
      return false;
    }
  }
  if (parts.name.size() > kMaxOutputNameLength) {
    error = "ERROR: Filename is too long";
    return false;
  }
  std::error_code fsError;
  const std::string directory = parts.drive + parts.directory;
  // A bare file name has no directory part and is refused, not taken as relative to the working
  // directory.
  if (directory.empty() || !std::filesystem::is_directory(directory, fsError)) {
    error = "ERROR: The directory with this file name does not exist";
    return false;
  }
  return true;
}

}  // namespace mapchain
