// The three input lists of the map (coefficient files, object files, images): their
// checks, the readers of the files they name and the check that they belong together.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "mapchain/CalcResultFile.h"

namespace mapchain {

using mapchain::CalcResult;

struct TexCoord {
  float u;
  float v;
};

struct Vertex3f {
  float x;
  float y;
  float z;  // the negated z of the object file, i.e. the height above the map
};

// One mesh of the chain; texture coordinate k and vertex k belong to the same point.
struct MeshSection {
  std::vector<TexCoord> texCoords;
  std::vector<Vertex3f> vertices;
};

// How one port's list is checked.
struct PathListRule {
  const char* label;  // printed right after a list error
  size_t minEntries;
  size_t maxEntries;
  std::vector<std::string> extensions;  // lower case, with the dot
};

extern const PathListRule kCalcListRule;
extern const PathListRule kObjectListRule;
extern const PathListRule kImageListRule;

constexpr size_t kMaxCalcFiles = 9;
constexpr size_t kMaxSections = 10;

// Entry count, existence and extension of every entry; prints the first error.
bool checkPathList(const std::vector<std::string>& paths, const PathListRule& rule);

class MapInputs {
 public:
  // Each reader expects a list that passed checkPathList with its rule, clears the data of
  // its list first and prints its own messages.
  bool readCalcFiles(const std::vector<std::string>& paths);
  bool readObjectFiles(const std::vector<std::string>& paths);
  bool storeImagePaths(const std::vector<std::string>& paths);

  // One coefficient file per neighbouring pair of sections, one image per object file.
  bool checkRelevance() const;

  size_t calcCount() const { return m_calcCount; }
  const CalcResult& calcResult(size_t k) const { return m_calcResults[k]; }
  size_t sectionCount() const { return m_objectCount; }
  const MeshSection& section(size_t k) const { return m_sections[k]; }
  size_t imageCount() const { return m_imageCount; }
  const std::string& imagePath(size_t k) const { return m_imagePaths[k]; }

 private:
  bool readCalcFile(const std::string& path, CalcResult& record);
  bool readObjectFile(const std::string& path, MeshSection& section);

  std::array<CalcResult, kMaxCalcFiles> m_calcResults{};
  size_t m_calcCount = 0;
  std::array<MeshSection, kMaxSections> m_sections;
  size_t m_objectCount = 0;
  std::array<std::string, kMaxSections> m_imagePaths;
  size_t m_imageCount = 0;
};

}  // namespace mapchain
