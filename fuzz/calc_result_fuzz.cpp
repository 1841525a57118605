// The coefficient file as GridExporter reads it, then the map of two sample sections that
// the coefficients place against each other.
#include "FuzzInput.h"
#include "MapRun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string calcFile = fuzzing::writeWorkFile(
      "input.calcresult", std::string(reinterpret_cast<const char*>(data), size));
  fuzzing::runMap({calcFile}, {fuzzing::sampleObjectFile(), fuzzing::sampleObjectFile()});
  return 0;
}
