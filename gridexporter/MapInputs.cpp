/*
 * Turns three lists of paths into data in memory. A list first passes checkPathList; the matching
 * reader then cuts it to the array size, resets its own slots and works through the entries until
 * the first failure. checkRelevance compares the counts the readers leave behind, so it comes
 * after all three, whose own order is free. Errors are printed where they are found and passed up
 * as false. A count is set before the reading starts, so it says nothing about success.
 */
#include "MapInputs.h"

#include <algorithm>
#include <fstream>

#include "common/Console.h"
#include "common/Contracts.h"
#include "mapchain/PathChecks.h"
#include "mapchain/TextFields.h"

namespace mapchain {

const PathListRule kCalcListRule{
    "(CALC result file path)", 1, kMaxCalcFiles, {contracts::kCoefficientExtension}};
const PathListRule kObjectListRule{
    "(Object file path)", 2, kMaxSections, {contracts::kObjExtension}};
const PathListRule kImageListRule{
    "(Image file path)",
    2,
    kMaxSections,
    {".bmp", ".dib", ".jpe", ".jpeg", ".jpg", ".png", ".tif", ".tiff"}};

namespace {

// Converts fields [first, first + count) of a split line.
bool toFloats(const std::vector<std::string>& fields, size_t first, size_t count, float* values) {
  // The callers compare fields.size() first and let || stop there, so first + k stays inside the
  // vector. On failure the values before the bad field are already written, and the callers drop
  // the array.
  for (size_t k = 0; k < count; ++k) {
    if (!mapchain::parseFloat32(fields[first + k], values[k])) return false;
  }
  return true;
}

}  // namespace

bool checkPathList(const std::vector<std::string>& paths, const PathListRule& rule) {
  if (paths.size() < rule.minEntries || paths.size() > rule.maxEntries) {
    common::writeLine(std::string("ERROR: The number of input files is incorrect") + rule.label);
    return false;
  }
  // Existence is tested before the extension, so a missing file with a wrong ending is reported as
  // not found. Duplicates pass, as entries are not compared with each other.
  for (const std::string& path : paths) {
    if (!mapchain::pathExists(path)) {
      common::writeLine(std::string("ERROR: The input file path is not found") + rule.label);
      return false;
    }
    const auto matches = [&path](const std::string& extension) {
      return mapchain::hasExtension(path, extension);
    };
    if (std::none_of(rule.extensions.begin(), rule.extensions.end(), matches)) {
      common::writeLine(std::string("ERROR: This input extension is invalid") + rule.label);
      return false;
    }
  }
  return true;
}

bool MapInputs::readCalcFiles(const std::vector<std::string>& paths) {
  // Resets the unused slots too, so a shorter list after a longer one leaves no old records behind
  // the new count.
  m_calcResults.fill(CalcResult{});
  m_calcCount = std::min(paths.size(), kMaxCalcFiles);
  for (size_t i = 0; i < m_calcCount; ++i) {
    if (!readCalcFile(paths[i], m_calcResults[i])) return false;
  }
  return true;
}

bool MapInputs::readCalcFile(const std::string& path, CalcResult& record) {
  common::writeLine("Read the file(" + path + ")");
  std::ifstream in;
  if (!mapchain::openTextFile(path, in)) {
    common::writeLine("ERROR: Failed to read the calculation result file");
    return false;
  }
  std::string line;
  // Each data row overwrites the record, so the last one wins, but the rows before it must be well
  // formed too. A file with only comment lines succeeds and leaves the record as readCalcFiles
  // reset it.
  while (std::getline(in, line)) {
    if (mapchain::isCommentLine(line)) continue;
    const std::vector<std::string> fields = mapchain::splitFields(line);
    float values[7];
    if (fields.size() != 7 || !toFloats(fields, 0, 7, values)) {
      common::writeLine("ERROR: Calculation result file format is invalid");
      return false;
    }
    record =
        CalcResult{values[0], values[1], values[2], values[3], values[4], values[5], values[6]};
  }
  return true;
}

bool MapInputs::readObjectFiles(const std::vector<std::string>& paths) {
  for (MeshSection& section : m_sections) section = MeshSection{};
  m_objectCount = std::min(paths.size(), kMaxSections);
  for (size_t i = 0; i < m_objectCount; ++i) {
    if (!readObjectFile(paths[i], m_sections[i])) {
      common::writeLine("Error file : " + paths[i]);
      return false;
    }
  }
  return true;
}

bool MapInputs::readObjectFile(const std::string& path, MeshSection& section) {
  common::writeLine("Read the file(" + path + ")");
  std::ifstream in;
  if (!mapchain::openTextFile(path, in)) {
    common::writeLine("ERROR: Failed to read the 3D object file");
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (mapchain::isCommentLine(line)) continue;
    const std::vector<std::string> fields = mapchain::splitFields(line);
    if (fields.empty()) continue;
    float values[3];
    // The keyword is compared whole and counts as a field. Lines such as vn, f or usemtl match
    // neither branch and are ignored whatever they hold.
    if (fields[0] == "vt") {
      if (fields.size() != 3 || !toFloats(fields, 1, 2, values)) {
        common::writeLine("ERROR: Object data format is invalid");
        return false;
      }
      section.texCoords.push_back({values[0], values[1]});
    } else if (fields[0] == "v") {
      if (fields.size() != 4 || !toFloats(fields, 1, 3, values)) {
        common::writeLine("ERROR: Object data format is invalid");
        return false;
      }
      section.vertices.push_back({values[0], values[1], -values[2]});
    }
  }
  // Any file, even random bytes, has "nothing missing" when it holds no vertex at all.
  if (section.vertices.empty() && section.texCoords.empty()) {
    common::writeLine("ERROR: Object data format is invalid");
    return false;
  }
  // Entry k of both vectors is taken as one point, which needs equal counts; the face lines, which
  // could pair them otherwise, are not read.
  if (section.texCoords.size() != section.vertices.size()) {
    common::writeLine("ERROR: Mismatch of the number of 3D data");
    return false;
  }
  for (const TexCoord& uv : section.texCoords) {
    // Written so that NaN fails too.
    if (!(uv.u >= 0.0f && uv.u <= 1.0f && uv.v >= 0.0f && uv.v <= 1.0f)) {
      common::writeLine("ERROR: This value of axis is out of range");
      return false;
    }
  }
  return true;
}

bool MapInputs::storeImagePaths(const std::vector<std::string>& paths) {
  m_imagePaths.fill(std::string());
  m_imageCount = std::min(paths.size(), kMaxSections);
  std::copy_n(paths.begin(), m_imageCount, m_imagePaths.begin());
  for (size_t i = 0; i < m_imageCount; ++i) {
    if (!mapchain::pathExists(m_imagePaths[i])) {
      common::writeLine("Error file : " + m_imagePaths[i]);
      return false;
    }
  }
  return true;
}

bool MapInputs::checkRelevance() const {
  // A chain of n meshes has n - 1 links: 2 coefficient files go with 3 objects and 3 images, while
  // 1, 3, 3 fails because 1 + 1 is not 3. An object that has read nothing fails too, since 0 + 1
  // is not 0.
  if (m_calcCount + 1 != m_objectCount || m_objectCount != m_imageCount) {
    common::writeLine("ERROR: The relevance of file  is incorrect");
    return false;
  }
  return true;
}

}  // namespace mapchain
