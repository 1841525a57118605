/*
 * Writes one result as three '#' lines and a line of seven values, to six decimals, through a
 * pending file. It returns false for an empty path, for a null stream, or when commit() does.
 */
#include "mapchain/CalcResultFile.h"

#include <cstdio>

#include "atomicfile/AtomicFile.h"

namespace mapchain {

bool writeCalcResultFile(const std::string& path, const std::string& inputName,
                         const CalcResult& result) {
  if (path.empty()) return false;
  atomicfile::PendingFile pending(path);
  FILE* file = pending.stream();
  if (file == nullptr) return false;
  std::fprintf(file, "# Created by WarpFitter\n");
  std::fprintf(file, "# input filename : %s\n", inputName.c_str());
  std::fprintf(file, "# Data       : \n");
  std::fprintf(file, "%.6f %.6f %.6f %.6f %.6f %.6f %.6f\n", result.affine_x, result.affine_y,
               result.var1, result.mean1, result.var2, result.mean2, result.depth);
  return pending.commit();
}

}  // namespace mapchain
