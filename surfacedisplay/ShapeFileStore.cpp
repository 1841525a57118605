#include "ShapeFileStore.h"

#include <filesystem>
#include <system_error>

#include "common/Contracts.h"
#include "common/PathSplit.h"

namespace display {

namespace fs = std::filesystem;

namespace {

const char* const kShapeFileNames[] = {contracts::kShapeFile, contracts::kShapeTextureFile};

}  // namespace

std::string pathInDirectory(const std::string& directory, const std::string& name) {
  return directory + common::kPathSeparator + name;
}

ReceiveResult receiveShapeFiles(const std::string& receivedDir, const std::string& storageDir) {
  std::error_code error;
  if (!fs::is_directory(receivedDir, error)) return ReceiveResult::kNotADirectory;
  for (const char* name : kShapeFileNames) {
    if (!fs::exists(receivedDir + "/" + name, error)) return ReceiveResult::kIncomplete;
  }

  // Deleting the storage copies before copying would destroy the very files to be
  // copied when the sender names the storage directory itself.
  if (fs::equivalent(receivedDir, storageDir, error)) return ReceiveResult::kStored;

  if (!fs::is_directory(storageDir, error) && !fs::create_directories(storageDir, error)) {
    return ReceiveResult::kCopyFailed;
  }
  // Old copies go first, so a failed copy cannot leave a stale pair behind.
  for (const char* name : kShapeFileNames) fs::remove(pathInDirectory(storageDir, name), error);
  for (const char* name : kShapeFileNames) {
    if (!fs::copy_file(receivedDir + "/" + name, pathInDirectory(storageDir, name),
                       fs::copy_options::overwrite_existing, error)) {
      return ReceiveResult::kCopyFailed;
    }
  }
  return ReceiveResult::kStored;
}

}  // namespace display
