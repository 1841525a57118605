// The corresponding-point file as WarpFitter reads it, then the coefficients of its pairs
// and the coefficient file written from them, read back as GridExporter reads it.
#include <cstdlib>

#include "FuzzInput.h"
#include "gridexporter/MapInputs.h"
#include "mapchain/CorrespondenceFile.h"
#include "warpfitter/CoefficientFit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzzing::writeWorkFile(
      "pairs.findpoint", std::string(reinterpret_cast<const char*>(data), size));
  std::vector<mapchain::CorrespondenceRow> rows;
  std::string error;
  if (!mapchain::readCorrespondenceFile(path, rows, error)) return 0;
  const std::vector<mapchain::CorrespondenceRow> kept = mapchain::keepDominantShift(rows);
  if (kept.empty()) std::abort();  // a file with rows always keeps some
  const mapchain::CalcResult result = mapchain::fitCoefficients(kept);

  // Every file WarpFitter writes is one GridExporter takes.
  const std::string calcFile = fuzzing::workDirectory() + "/pairs.calcresult";
  if (!mapchain::writeCalcResultFile(calcFile, "pairs.findpoint", result)) std::abort();
  mapchain::MapInputs inputs;
  if (!inputs.readCalcFiles({calcFile}) || inputs.calcCount() != 1) std::abort();
  return 0;
}
