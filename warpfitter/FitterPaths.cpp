/*
 * Vets the fitter's input and output paths, returning false with a printable message at the first
 * failed check. Each function tests the path itself before its extension, so a missing input is
 * reported as missing whatever its name.
 */
#include "FitterPaths.h"

#include "common/Contracts.h"
#include "mapchain/PathChecks.h"

namespace mapchain {

bool checkCorrespondencePath(const std::string& path, std::string& inputName, std::string& error) {
  inputName.clear();
  if (!pathExists(path)) {
    error = "ERROR: Input file is not found.";
    return false;
  }
  if (!hasExtension(path, contracts::kCorrespondenceExtension)) {
    error = "ERROR: The input file name is invalid. Please confirm the input file name.";
    return false;
  }
  inputName = fileNameOf(path);
  return true;
}

bool checkCalcResultPath(const std::string& path, std::string& error) {
  // The shared check supplies its own error text.
  if (!checkOutputPath(path, error)) return false;
  if (!hasExtension(path, contracts::kCoefficientExtension)) {
    error = "ERROR: The save file name is invalid. Please confirm the save file name.";
    return false;
  }
  return true;
}

}  // namespace mapchain
