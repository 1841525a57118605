/*
 * Turns the loaded sections into placed height grids and writes each as a world file with its
 * texture. Sections are handled in ascending order, since each grid is fitted to the one before it
 * and its placement adds to running offsets. The files of a run are written to a staging folder
 * and renamed into the output directory after the last section. An early return leaves the cleanup
 * to the destructor of the object that owns that folder.
 */
#include "MapConverter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <vector>

#include "MapTexture.h"
#include "VrmlWorldWriter.h"
#include "common/Console.h"
#include "common/Contracts.h"
#include "common/PathSplit.h"

namespace mapchain {

namespace {

std::string localRunStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  const size_t length = std::strftime(text, sizeof(text), "_%Y%m%d_%H%M%S_", &local);
  return std::string(text, length);
}

bool isDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The files of one run are written into a hidden folder inside the output directory and
// moved out only when every section was written, so that a run failing part-way leaves
// nothing of its own behind: neither files nor a directory it created.
class RunOutput {
 public:
  explicit RunOutput(const std::string& directory) : m_directory(directory) {}
  ~RunOutput() { discard(); }

  bool open(const std::string& stamp) {
    // True only when this run made the directory. An existing one makes mkdir fail too, so the
    // check below decides, and discard() then leaves that directory alone.
    m_createdDirectory = mkdir(m_directory.c_str(), 0777) == 0;
    if (!isDirectory(m_directory)) return false;
    std::string pattern =
        m_directory + common::kPathSeparator + "." + contracts::kMapPrefix + stamp + "XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) return false;
    m_staging = pattern;
    return true;
  }

  // Where the file of that name is written during the run.
  std::string path(const std::string& name) {
    // Recorded before the file exists, so that discard() also removes one that was only partly
    // written.
    m_names.push_back(name);
    return m_staging + common::kPathSeparator + name;
  }

  // Moves every file into the output directory; on a failure the moved ones go again.
  bool commit() {
    size_t moved = 0;
    for (; moved < m_names.size(); ++moved) {
      if (std::rename(stagedPath(moved).c_str(), finalPath(moved).c_str()) != 0) break;
    }
    if (moved == m_names.size()) {
      m_names.clear();
      discard();
      return true;
    }
    // With four files and a failure at the third, 0 and 1 are removed here, and 2 and 3 by
    // discard() from the destructor.
    for (size_t k = 0; k < moved; ++k) std::remove(finalPath(k).c_str());
    return false;
  }

 private:
  std::string stagedPath(size_t k) const { return m_staging + common::kPathSeparator + m_names[k]; }
  std::string finalPath(size_t k) const {
    return m_directory + common::kPathSeparator + m_names[k];
  }

  void discard() {
    // Empty until open() succeeds and again after a commit, so the destructor's call then does
    // nothing.
    if (m_staging.empty()) return;
    for (size_t k = 0; k < m_names.size(); ++k) std::remove(stagedPath(k).c_str());
    rmdir(m_staging.c_str());
    if (m_createdDirectory) rmdir(m_directory.c_str());  // only when it stayed empty
    m_staging.clear();
    m_names.clear();
    m_createdDirectory = false;
  }

  const std::string m_directory;
  std::string m_staging;
  std::vector<std::string> m_names;
  bool m_createdDirectory = false;
};

}  // namespace

bool MapConverter::convert(const MapInputs& inputs, const std::string& outputDirectory) {
  m_runStamp = localRunStamp();
  RunOutput output(outputDirectory);
  if (!output.open(m_runStamp)) {
    common::writeLine("ERROR: Can't create output file directory");
    return false;
  }
  // Every slot is cleared, so a shorter run shows no grids of a longer one before it.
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

    const std::string baseName =
        contracts::kMapPrefix + m_runStamp + common::format("%02d", int(s + 1));
    const std::string textureName = baseName + contracts::kMapTextureExtension;
    if (!writeMapTexture(inputs.imagePath(s), output.path(textureName))) return false;
    // The world gets the bare texture name, which stays valid when both files move together.
    if (!writeVrmlWorld(output.path(baseName + contracts::kWorldExtension), m_working[s], m_xOffset,
                        m_yOffset, textureName)) {
      return false;
    }
  }
  if (!output.commit()) {
    common::writeLine("ERROR: Can't create output file of GridExporter");
    return false;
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
  // The comparison uses whole cells, the placement below the full value: 7.75 shifts by 7 but adds
  // 7.75.
  const int dx = cellShift(link.affine_x);
  const int dz = cellShift(link.affine_y);
  if (runsOpposite(grid, m_stats[s].mean, m_working[p], m_stats[p].mean, dx, dz)) {
    mirrorAboutMean(grid, m_stats[s].mean);
  }
  // Mirroring about the mean keeps mean and spread, so the statistics from buildGrid() still hold
  // here.
  const float scale = matchSpread(grid, m_stats[s], m_stats[p]);
  // Taken anew because the next section is fitted to these values. The assignment replaces the
  // whole struct, so the scale has to be stored after it.
  m_stats[s] = computeStats(grid);
  m_stats[s].scale = scale;
  m_xOffset += link.affine_x;
  m_yOffset += -link.affine_y;
}

}  // namespace mapchain
