/*
 * Writes a surface as a text file plus a bitmap under relative names, so both land in the working
 * directory, and then moves the pair into storage. The move clears the old pair first, because the
 * underlying single-file move refuses to overwrite. File system calls report through error codes,
 * so ordinary failures come back as false.
 */
#include "ShapeFiles.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <opencv2/imgcodecs.hpp>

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

bool writeShapeFiles(const std::string& baseName, const SurfaceGrid& grid, const cv::Mat& texture) {
  const std::string ftvName = common::format("%s.ftv", baseName.c_str());
  const std::string bmpName = common::format("%s.bmp", baseName.c_str());
  FILE* file = std::fopen(ftvName.c_str(), "w");
  if (file == nullptr) return false;

  std::fprintf(file, "# Created by 3D shape file\n\n");
  cv::Mat copy = texture.clone();
  if (!copy.empty()) {
    // Written before the bitmap is saved, so the line names the bitmap even if saving it fails.
    std::fprintf(file, "T %s\n\n", bmpName.c_str());
    try {
      cv::imwrite(bmpName, copy);
    } catch (const cv::Exception&) {
      // A bitmap that cannot be saved shows later, when it is moved into storage.
    }
    copy.release();
  }
  const unsigned count = grid.rows() * grid.cols();
  // Columns come before rows here, unlike in the point lines: a grid of 54 rows and 72 columns
  // gives "S 72 54".
  std::fprintf(file, "S %d %d\n\n", static_cast<int>(grid.cols()), static_cast<int>(grid.rows()));
  writeBlock(file, grid, 'd', [&grid](uint32_t i, uint32_t j) { return grid.point(i, j).z; });
  std::fprintf(file, "#%u vertices\n\n", count);
  writeBlock(file, grid, 'u', [&grid](uint32_t i, uint32_t j) { return grid.texCoord(i, j).u; });
  std::fprintf(file, "#%u texture-u\n\n", count);
  writeBlock(file, grid, 'v', [&grid](uint32_t i, uint32_t j) { return grid.texCoord(i, j).v; });
  std::fprintf(file, "#%u texture-v\n\n", count);
  std::fclose(file);
  return true;
}

bool moveFileNoReplace(const std::string& from, const std::string& to) {
  std::error_code error;
  // The check has to precede the rename, which on POSIX replaces an existing target without an
  // error.
  if (fs::exists(to, error) || !fs::exists(from, error)) return false;
  fs::rename(from, to, error);
  if (!error) return true;
  // EXDEV means the two paths are on different file systems, where a rename cannot work; any other
  // error ends the move.
  if (error.value() != EXDEV) return false;
  // Another file system: copy, then remove the original.
  if (!fs::copy_file(from, to, fs::copy_options::none, error)) return false;
  fs::remove(from, error);
  return true;
}

bool ensureDirectory(const std::string& storageDir) {
  std::error_code error;
  if (fs::is_directory(storageDir, error)) return true;
  fs::create_directories(storageDir, error);
  // Asks again instead of using the result of create_directories, which is also false when there
  // was nothing to create.
  return fs::is_directory(storageDir, error);
}

bool moveIntoStorage(const std::string& baseName, const std::string& storageDir) {
  const std::string ftvName = common::format("%s.ftv", baseName.c_str());
  const std::string bmpName = common::format("%s.bmp", baseName.c_str());
  const std::string storedFtv = storageDir + "/" + ftvName;
  const std::string storedBmp = storageDir + "/" + bmpName;
  std::error_code error;
  // Removing a file that does not exist is no error, so a first run passes through here as well.
  fs::remove(storedFtv, error);
  fs::remove(storedBmp, error);
  ensureDirectory(storageDir);
  return moveFileNoReplace(ftvName, storedFtv) && moveFileNoReplace(bmpName, storedBmp);
}

}  // namespace surface
