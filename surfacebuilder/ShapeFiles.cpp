#include "ShapeFiles.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "atomicfile/AtomicFile.h"
#include "atomicfile/AtomicImage.h"
#include "common/Console.h"

namespace fs = std::filesystem;

namespace surface {

namespace {

// One block of the ".ftv" file: a line "<letter> row column value" per grid point.
template <typename Value>
void writeBlock(FILE* file, const SurfaceGrid& grid, char letter, Value value) {
  // Rows are the outer loop, so the lines run through row 0 completely before row 1 starts.
  for (uint32_t i = 0; i < grid.rows(); ++i) {
    for (uint32_t j = 0; j < grid.cols(); ++j) {
      std::fprintf(file, "%c %d %d %lf\n", letter, static_cast<int>(i), static_cast<int>(j),
                   static_cast<double>(value(i, j)));
    }
  }
}

}  // namespace

// The bitmap first, so that a shape file in place always finds the texture it names.
bool writeShapeFiles(const std::string& baseName, const SurfaceGrid& grid, const cv::Mat& texture) {
  const std::string ftvName = common::format("%s.ftv", baseName.c_str());
  const std::string bmpName = common::format("%s.bmp", baseName.c_str());
  atomicfile::PendingFile pending(ftvName);
  FILE* file = pending.stream();
  if (file == nullptr) return false;

  std::fprintf(file, "# Created by 3D shape file\n\n");
  if (!texture.empty()) {
    if (!atomicfile::writeImageWhole(bmpName, texture)) return false;
    std::fprintf(file, "T %s\n\n", bmpName.c_str());
  }
  const unsigned count = grid.rows() * grid.cols();
  std::fprintf(file, "S %d %d\n\n", static_cast<int>(grid.cols()), static_cast<int>(grid.rows()));
  writeBlock(file, grid, 'd', [&grid](uint32_t i, uint32_t j) { return grid.point(i, j).z; });
  std::fprintf(file, "#%u vertices\n\n", count);
  writeBlock(file, grid, 'u', [&grid](uint32_t i, uint32_t j) { return grid.texCoord(i, j).u; });
  std::fprintf(file, "#%u texture-u\n\n", count);
  writeBlock(file, grid, 'v', [&grid](uint32_t i, uint32_t j) { return grid.texCoord(i, j).v; });
  std::fprintf(file, "#%u texture-v\n\n", count);
  if (pending.commit()) return true;
  if (!texture.empty()) std::remove(bmpName.c_str());
  return false;
}

bool ensureDirectory(const std::string& storageDir) {
  std::error_code error;
  if (fs::is_directory(storageDir, error)) return true;
  fs::create_directories(storageDir, error);
  // Asks again instead of using the result of create_directories, which is also false when there
  // was nothing to create.
  return fs::is_directory(storageDir, error);
}

// Each stored file is replaced in one step, so the storage always holds a whole surface:
// the earlier one until the new one is in place.
bool moveIntoStorage(const std::string& baseName, const std::string& storageDir) {
  const std::string ftvName = common::format("%s.ftv", baseName.c_str());
  const std::string bmpName = common::format("%s.bmp", baseName.c_str());
  std::error_code error;
  if (!fs::exists(ftvName, error) || !fs::exists(bmpName, error)) return false;
  if (!ensureDirectory(storageDir)) return false;
  return atomicfile::replaceWith(bmpName, storageDir + "/" + bmpName) &&
         atomicfile::replaceWith(ftvName, storageDir + "/" + ftvName);
}

}  // namespace surface
