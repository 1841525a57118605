// Coefficients from corresponding points: the pairs sharing the most frequent image shift
// are kept, then their depth statistics and mean offsets are taken.
#pragma once

#include <cstdint>
#include <vector>

#include "mapchain/CalcResultFile.h"
#include "mapchain/CorrespondenceFile.h"

namespace mapchain {

// (m1 - m2, n1 - n2) of a row, wide enough that no difference of 32-bit values overflows.
struct ImageShift {
  int64_t dm = 0;
  int64_t dn = 0;
  bool operator==(const ImageShift& other) const { return dm == other.dm && dn == other.dn; }
};

ImageShift imageShiftOf(const CorrespondenceRow& row);

struct ShiftCount {
  ImageShift shift;
  size_t count = 0;
};

// The distinct shifts of the rows with their counts, in order of first appearance.
std::vector<ShiftCount> countShifts(const std::vector<CorrespondenceRow>& rows);

// The rows with the most frequent shift (the first to appear wins a tie), in file order;
// every row when no shift occurs more than once.
std::vector<CorrespondenceRow> keepDominantShift(const std::vector<CorrespondenceRow>& rows);

// Depth means and population variances of both sides, their spread ratio and the mean
// offsets of the kept rows. kept must not be empty.
CalcResult fitCoefficients(const std::vector<CorrespondenceRow>& kept);

}  // namespace mapchain
