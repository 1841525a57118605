// The trajectory buffer of one run: per view a list of records and, for the
// factorization, the measurement matrix of all views.
#pragma once

#include <cstdint>
#include <vector>

#include "shaperecovery/MatrixMN.h"

namespace recovery {

// One trajectory in one view: its position (i, j) in the view, the position (m, n) of its
// reference pixel, and its reconstructed point (x, y, z) in the view's frame.
struct IJMNXYZ {
  int32_t i = 0;
  int32_t j = 0;
  int32_t m = 0;
  int32_t n = 0;
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

// The measurement matrix: row 2v holds the horizontal and row 2v + 1 the vertical
// positions of view v; column k belongs to trajectory k.
class TrajectoryVector : public MatrixMN {
 public:
  using MatrixMN::MatrixMN;
};

class TrajectData {
 public:
  static constexpr int kMaxViews = 3;

  // The number of views is limited to 3.
  explicit TrajectData(int views);
  virtual ~TrajectData() = default;

  // Makes room for count trajectories when count exceeds the capacity: a zeroed
  // 2·views x count matrix and count zeroed records per view. False (with a line on
  // standard error) when the memory cannot be had.
  bool Malloc(int count);

  int capacity() const { return m_capacity; }
  int views() const { return m_views; }
  // Records of view v; null for a view outside the buffer or before the first Malloc.
  IJMNXYZ* buffer(int view);
  const IJMNXYZ* buffer(int view) const;
  TrajectoryVector& measurement() { return m_measurement; }
  const TrajectoryVector& measurement() const { return m_measurement; }

 private:
  int m_capacity = 0;
  int m_views;
  TrajectoryVector m_measurement;
  std::vector<std::vector<IJMNXYZ>> m_buffers;
};

}  // namespace recovery
