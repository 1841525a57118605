// Taking in the shape files of a received directory: the viewer keeps its own copies of
// "3d_shape.ftv" and "3d_shape.bmp" in its storage directory and loads those.
#pragma once

#include <string>

namespace display {

enum class ReceiveResult {
  kNotADirectory,  // the received path is not an existing directory
  kIncomplete,     // the directory does not hold both files
  kCopyFailed,     // the storage directory or a copy could not be made
  kStored,         // both files are in the storage directory
};

// Path of a file in a directory, joined with the platform separator.
std::string pathInDirectory(const std::string& directory, const std::string& name);

// Copies both shape files of receivedDir into storageDir (created when missing),
// replacing older copies, both or neither. When receivedDir is the storage directory itself the files
// are already in place and are kept as they are.
ReceiveResult receiveShapeFiles(const std::string& receivedDir, const std::string& storageDir);

}  // namespace display
