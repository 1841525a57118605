// The coefficient file: seven coefficients relating a first reconstruction to a second,
// derived from one corresponding-point file.
#pragma once

#include <string>

namespace mapchain {

struct CalcResult {
  float affine_x = 0;  // mean offset x1 - x2 of the kept pairs
  float affine_y = 0;  // mean offset y1 - y2
  float var1 = 0;      // population variance of the first reconstruction's depths
  float mean1 = 0;
  float var2 = 0;  // the same of the second reconstruction
  float mean2 = 0;
  float depth = 0;  // sqrt(var1 / var2), 0 when var2 is 0
};

// Writes the header, naming the corresponding-point file inputName, and the one data row,
// whole or not at all (an earlier file stays on failure). False when the path is empty,
// the file cannot be created or a write fails.
bool writeCalcResultFile(const std::string& path, const std::string& inputName,
                         const CalcResult& result);

}  // namespace mapchain
