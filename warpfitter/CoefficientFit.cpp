/*
 * Turns corresponding rows into coefficients in two steps that the caller chains.
 * keepDominantShift tallies the image shifts with countShifts and filters the rows by the winner;
 * fitCoefficients then reduces the surviving rows to depth statistics and mean offsets. The
 * functions share no state, and the row order of the input decides ties.
 */
#include "CoefficientFit.h"

#include <cmath>

#include <Eigen/Core>
#include <boost/accumulators/accumulators.hpp>
#include <boost/accumulators/statistics/mean.hpp>
#include <boost/accumulators/statistics/stats.hpp>
#include <boost/accumulators/statistics/variance.hpp>
#include <pcl/common/transformation_from_correspondences.h>

namespace mapchain {

namespace {

namespace acc = boost::accumulators;
using DepthAccumulator =
    acc::accumulator_set<double, acc::stats<acc::tag::mean, acc::tag::variance>>;

}  // namespace

// Widening the first operand is enough: the second is converted to match, so the subtraction
// itself runs in 64 bits.
ImageShift imageShiftOf(const CorrespondenceRow& row) {
  return {int64_t{row.m1} - row.m2, int64_t{row.n1} - row.n2};
}

std::vector<ShiftCount> countShifts(const std::vector<CorrespondenceRow>& rows) {
  std::vector<ShiftCount> table;
  for (const CorrespondenceRow& row : rows) {
    const ImageShift shift = imageShiftOf(row);
    // Linear search from the start keeps the order of first appearance, which breaks ties.
    auto entry = table.begin();
    while (entry != table.end() && !(entry->shift == shift)) ++entry;
    if (entry != table.end()) {
      ++entry->count;
    } else {
      table.push_back({shift, 1});
    }
  }
  return table;
}

std::vector<CorrespondenceRow> keepDominantShift(const std::vector<CorrespondenceRow>& rows) {
  // The count starts at 0, so the first table entry always replaces it. The strict comparison
  // below then leaves an earlier entry in place when a later one only equals it.
  ShiftCount dominant;
  for (const ShiftCount& entry : countShifts(rows)) {
    if (entry.count > dominant.count) dominant = entry;
  }
  // Covers an empty input (count 0) as well as rows whose shifts all differ (count 1).
  if (dominant.count <= 1) return rows;
  std::vector<CorrespondenceRow> kept;
  for (const CorrespondenceRow& row : rows) {
    if (imageShiftOf(row) == dominant.shift) kept.push_back(row);
  }
  return kept;
}

CalcResult fitCoefficients(const std::vector<CorrespondenceRow>& kept) {
  DepthAccumulator firstDepths;
  DepthAccumulator secondDepths;
  for (const CorrespondenceRow& row : kept) {
    firstDepths(static_cast<double>(row.z1));
    secondDepths(static_cast<double>(row.z2));
  }
  CalcResult result;
  result.var1 = static_cast<float>(acc::variance(firstDepths));
  result.mean1 = static_cast<float>(acc::mean(firstDepths));
  result.var2 = static_cast<float>(acc::variance(secondDepths));
  result.mean2 = static_cast<float>(acc::mean(secondDepths));
  // A constant second depth has no spread to divide by, so the ratio is set to 0. Otherwise it is
  // the ratio of the standard deviations: variances 4 and 16 give 0.5.
  result.depth = result.var2 == 0.0f ? 0.0f : std::sqrt(result.var1 / result.var2);

  // With every first point at the origin the estimated translation is the mean offset.
  pcl::TransformationFromCorrespondences offsets;
  for (const CorrespondenceRow& row : kept) {
    const float dx = row.x1 - row.x2;
    const float dy = row.y1 - row.y2;
    // Equal weights make this a plain mean. Since the source points are all zero, whatever
    // rotation is estimated cannot alter the translation.
    offsets.add(Eigen::Vector3f::Zero(), Eigen::Vector3f(dx, dy, 0.0f), 1.0f);
  }
  const Eigen::Vector3f translation = offsets.getTransformation().translation();
  result.affine_x = translation.x();
  result.affine_y = translation.y();
  return result;
}

}  // namespace mapchain
