#include "ShapeFileStore.h"

#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "atomicfile/AtomicFile.h"
#include "common/Contracts.h"
#include "common/PathSplit.h"

namespace display {

namespace fs = std::filesystem;

namespace {

// The bitmap first: a shape file in place finds the texture it names.
const char* const kShapeFileNames[] = {contracts::kShapeTextureFile, contracts::kShapeFile};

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
  // Both copies are completed before either replaces its older one, so a full disk leaves
  // the earlier pair whole.
  std::vector<std::pair<std::string, std::string>> copies;
  for (const char* name : kShapeFileNames) {
    copies.emplace_back(receivedDir + "/" + name, pathInDirectory(storageDir, name));
  }
  return atomicfile::copyAllWhole(copies) ? ReceiveResult::kStored : ReceiveResult::kCopyFailed;
}

}  // namespace display
