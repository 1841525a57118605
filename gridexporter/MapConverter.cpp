#include "MapConverter.h"

#include <sys/stat.h>

#include <ctime>

#include "MapTexture.h"
#include "VrmlWorldWriter.h"
#include "common/Console.h"
#include "common/PathSplit.h"

namespace {

std::string localRunStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  const size_t length = std::strftime(text, sizeof(text), "_%Y%m%d_%H%M%S_", &local);
  return std::string(text, length);
}

bool makeDirectory(const std::string& path) {
  mkdir(path.c_str(), 0777);
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

bool MapConverter::convert(const MapInputs& inputs, const std::string& outputDirectory) {
  m_runStamp = localRunStamp();
  if (!makeDirectory(outputDirectory)) {
    common::writeLine("ERROR: Can't create output file directory");
    return false;
  }
  for (size_t s = 0; s < kMaxSections; ++s) {
    m_raster[s].reset(0, 0);
    m_working[s].reset(0, 0);
    m_stats[s] = GridStats{};
  }
  m_xOffset = 0.0f;
  m_yOffset = 0.0f;

  for (size_t s = 0; s < inputs.sectionCount() && s < kMaxSections; ++s) {
    buildGrid(inputs.section(s), s);
    if (s > 0) adjustToPrevious(s, inputs.calcResult(s - 1));

    const std::string baseName = "3DMap" + m_runStamp + common::format("%02d", int(s + 1));
    const std::string textureName = baseName + ".jpg";
    const std::string directory = outputDirectory + common::kPathSeparator;
    if (!writeMapTexture(inputs.imagePath(s), directory + textureName)) return false;
    if (!writeVrmlWorld(directory + baseName + ".wrl", m_working[s], m_xOffset, m_yOffset,
                        textureName)) {
      return false;
    }
  }
  return true;
}

void MapConverter::buildGrid(const MeshSection& section, size_t s) {
  rasterizeSection(section, m_raster[s]);
  cropToContent(m_raster[s], m_working[s]);
  smoothGrid(m_working[s]);
  m_stats[s] = computeStats(m_working[s]);
}

void MapConverter::adjustToPrevious(size_t s, const CalcResult& link) {
  const size_t p = s - 1;
  HeightGrid& grid = m_working[s];
  const int dx = cellShift(link.affine_x);
  const int dz = cellShift(link.affine_y);
  if (runsOpposite(grid, m_stats[s].mean, m_working[p], m_stats[p].mean, dx, dz)) {
    mirrorAboutMean(grid, m_stats[s].mean);
  }
  const float scale = matchSpread(grid, m_stats[s], m_stats[p]);
  m_stats[s] = computeStats(grid);
  m_stats[s].scale = scale;
  m_xOffset += link.affine_x;
  m_yOffset += -link.affine_y;
}
