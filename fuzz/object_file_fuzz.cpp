// Object files as GridExporter reads them, then the map made of their meshes. The input
// holds up to ten object files separated by form feeds; a single one is paired with a
// sample section. Neighbouring sections are linked by a sample coefficient file.
#include "FuzzInput.h"
#include "MapRun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> parts = fuzzing::splitParts(data, size, 10);
  std::vector<std::string> objectFiles;
  for (size_t k = 0; k < parts.size(); ++k) {
    objectFiles.push_back(fuzzing::writeWorkFile("input" + std::to_string(k) + ".obj", parts[k]));
  }
  if (objectFiles.size() == 1) objectFiles.push_back(fuzzing::sampleObjectFile());
  const std::vector<std::string> calcFiles(objectFiles.size() - 1, fuzzing::sampleCalcFile());
  fuzzing::runMap(calcFiles, objectFiles);
  return 0;
}
