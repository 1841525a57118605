#include "shaperecovery/Factorization.h"

#include <cmath>
#include <vector>

#include "common/Console.h"

namespace recovery {

namespace {

// The unknowns of the metric constraint belong to these index pairs of L, in this order.
constexpr int kPairs[6][2] = {{0, 0}, {1, 1}, {2, 2}, {1, 2}, {2, 0}, {0, 1}};

// g(i, j, k, l) summed over the frames, with m the row 2f and n the row 2f + 1 of the
// rank-three basis.
double constraintTerm(const MatrixMN& basis, int frames, int i, int j, int k, int l) {
  double sum = 0.0;
  for (int f = 0; f < frames; ++f) {
    const double* m = basis.row(2 * f);
    const double* n = basis.row(2 * f + 1);
    sum += m[i] * m[j] * m[k] * m[l] + n[i] * n[j] * n[k] * n[l] +
           0.25 * (m[i] * n[j] + m[j] * n[i]) * (m[k] * n[l] + m[l] * n[k]);
  }
  return sum;
}

// Pointers to the first rows of a matrix, for loops that walk its columns.
std::vector<const double*> rowsOf(const MatrixMN& matrix, int rows) {
  std::vector<const double*> pointers(rows);
  for (int r = 0; r < rows; ++r) pointers[r] = matrix.row(r);
  return pointers;
}

// Singular values above this fraction of the largest count towards the rank. Integer
// positions of a real scene stay many orders of magnitude above it; exactly planar or
// collinear data falls to rounding level below it.
constexpr double kRankTolerance = 1e-10;

int rankOf(const VectorN& descendingValues) {
  int rank = 0;
  const double largest = descendingValues.size() > 0 ? descendingValues.at(0) : 0.0;
  for (int i = 0; i < descendingValues.size(); ++i) {
    if (descendingValues.at(i) > kRankTolerance * largest) ++rank;
  }
  return rank;
}

void writeFrameMessage(int frames) {
  common::writeText(common::format("index size is lager than frames %d\n", frames),
                    common::Stream::Err);
}

}  // namespace

Orthographic::Orthographic() : m_metric(3, 3) {}

bool Orthographic::frameInRange(int frame) const {
  if (frame >= 0 && frame < m_frames) return true;
  writeFrameMessage(m_frames);
  return false;
}

void Orthographic::factorize(MatrixMN measurement) {
  m_centred = measurement;
  m_frames = measurement.rows() / 2;
  m_points = measurement.cols();
  m_orthonormalMotion.allocate(2 * m_frames, 3);
  centreRows();
  addScatter();
  takeRankThreeBasis();
  solveMetric();
  makeMetricMotion();
  makeFramesOrthonormal();
}

// Centring by the row means.
void Orthographic::centreRows() {
  m_mean.resize(m_centred.rows());
  for (int r = 0; r < m_centred.rows(); ++r) {
    double* w = m_centred.row(r);
    double sum = 0.0;
    for (int k = 0; k < m_points; ++k) sum += w[k];
    if (m_points > 0) m_mean.at(r) = sum / m_points;
    for (int k = 0; k < m_points; ++k) w[k] -= m_mean.at(r);
  }
}

// Scatter matrix, the outer products of the centred columns added column by column.
void Orthographic::addScatter() {
  const int rows = 2 * m_frames;
  const std::vector<const double*> centredRows = rowsOf(m_centred, rows);
  m_scatter.allocate(rows, rows);
  for (int k = 0; k < m_points; ++k) {
    for (int i = 0; i < rows; ++i) {
      const double wi = centredRows[i][k];
      double* target = m_scatter.row(i);
      for (int j = 0; j < rows; ++j) target[j] += wi * centredRows[j][k];
    }
  }
}

// Rank three: the first three left singular vectors.
void Orthographic::takeRankThreeBasis() {
  const int rows = 2 * m_frames;
  m_singularValues.resize(rows);
  m_scatter.svdLeft(m_singularValues, m_leftVectors);
  m_dataRank = rankOf(m_singularValues);
  m_rankThreeBasis.allocate(rows, 3);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < 3 && c < m_leftVectors.cols(); ++c) {
      m_rankThreeBasis.row(r)[c] = m_leftVectors.row(r)[c];
    }
  }
}

// Metric constraint: normal equations in (L00, L11, L22, √2·L12, √2·L20, √2·L01).
void Orthographic::solveMetric() {
  MatrixMN normal(6, 6);
  for (int r = 0; r < 6; ++r) {
    for (int c = 0; c < 6; ++c) {
      const double scale = (r < 3 && c < 3) ? 1.0 : (r >= 3 && c >= 3) ? 2.0 : std::sqrt(2.0);
      normal.row(r)[c] = scale * constraintTerm(m_rankThreeBasis, m_frames, kPairs[r][0],
                                                kPairs[r][1], kPairs[c][0], kPairs[c][1]);
    }
  }
  VectorN rightSide(6);
  for (int i = 0; i < 3; ++i) rightSide.at(i) = 1.0;
  const VectorN lambda = normal.inverted().times(rightSide);

  const double offDiagonal = 1.0 / std::sqrt(2.0);
  m_metric.allocate(3, 3);
  for (int i = 0; i < 3; ++i) m_metric.row(i)[i] = lambda.at(i);
  m_metric.row(1)[2] = m_metric.row(2)[1] = lambda.at(3) * offDiagonal;
  m_metric.row(2)[0] = m_metric.row(0)[2] = lambda.at(4) * offDiagonal;
  m_metric.row(0)[1] = m_metric.row(1)[0] = lambda.at(5) * offDiagonal;
  if (m_metric.determinant() < 0.0) m_metric = -m_metric;
}

// Metric motion M = Û · U_L · diag(√σ).
void Orthographic::makeMetricMotion() {
  const int rows = 2 * m_frames;
  m_singularValues.resize(3);
  m_metric.svdLeft(m_singularValues, m_leftVectors);
  m_metricMotion.allocate(rows, 3);
  for (int r = 0; r < rows; ++r) {
    const double* basis = m_rankThreeBasis.row(r);
    for (int k = 0; k < 3; ++k) {
      double sum = 0.0;
      for (int i = 0; i < 3; ++i) sum += basis[i] * m_leftVectors.row(i)[k];
      m_metricMotion.row(r)[k] = sum * std::sqrt(m_singularValues.at(k));
    }
  }
}

// Frame rows made orthonormal.
void Orthographic::makeFramesOrthonormal() {
  for (int f = 0; f < m_frames; ++f) {
    const MatrixMN rotation = frameRotation(f);
    for (int c = 0; c < 3; ++c) {
      m_orthonormalMotion.row(2 * f)[c] = rotation.row(0)[c];
      m_orthonormalMotion.row(2 * f + 1)[c] = rotation.row(1)[c];
    }
  }
}

MatrixMN Orthographic::frameRotation(int frame) const {
  MatrixMN columns(3, 3);
  for (int r = 0; r < 3; ++r) {
    columns.row(r)[0] = m_metricMotion.row(2 * frame)[r];
    columns.row(r)[1] = m_metricMotion.row(2 * frame + 1)[r];
  }
  MatrixMN U(3, 3), V(3, 3);
  VectorN w(3);
  columns.svd(U, w, V);
  MatrixMN sign(3, 3);
  sign.row(0)[0] = 1.0;
  sign.row(1)[1] = 1.0;
  sign.row(2)[2] = (U * V.transposed()).determinant();
  return V * sign * U.transposed();
}

void Orthographic::mirrorDepth() {
  // Negating the third shape axis: (M D)(D S) with D = diag(1, 1, -1) is the same product.
  for (MatrixMN* motion : {&m_metricMotion, &m_orthonormalMotion}) {
    for (int r = 0; r < motion->rows(); ++r) motion->row(r)[2] = -motion->row(r)[2];
  }
}

MatrixMN Orthographic::shapeOfFrame(int frame) const {
  MatrixMN shape(3, m_points);
  if (!frameInRange(frame)) return shape;
  const MatrixMN rotation = frameRotation(frame);
  const double offset[3] = {m_mean.at(2 * frame), m_mean.at(2 * frame + 1), m_depthOffset};
  // Q = (M'ᵀ M')⁻¹ M'ᵀ maps a centred column to its shape vector.
  const MatrixMN motionT = m_orthonormalMotion.transposed();
  const MatrixMN shapeFromColumn = (motionT * m_orthonormalMotion).inverted() * motionT;
  const int rows = 2 * m_frames;
  const std::vector<const double*> centredRows = rowsOf(m_centred, rows);
  for (int k = 0; k < m_points; ++k) {
    double s[3];
    for (int i = 0; i < 3; ++i) {
      const double* q = shapeFromColumn.row(i);
      double sum = 0.0;
      for (int r = 0; r < rows; ++r) sum += q[r] * centredRows[r][k];
      s[i] = sum;
    }
    for (int i = 0; i < 3; ++i) {
      const double* rot = rotation.row(i);
      shape.row(i)[k] = rot[0] * s[0] + rot[1] * s[1] + rot[2] * s[2] + offset[i];
    }
  }
  return shape;
}

MatrixMN Orthographic::frameMatrix(int frame) const {
  frameInRange(frame);
  return MatrixMN(3, 3);
}

VectorN Orthographic::frameVector() const { return VectorN(3); }

void FactorizationController::factorize(const Orthographic& model, const MatrixMN& measurement) {
  m_model = model;
  m_model.factorize(measurement);
}

bool FactorizationController::reconstructView(TrajectData& data, int view) const {
  const MatrixMN shape = m_model.shapeOfFrame(view);
  IJMNXYZ* records = data.buffer(view);
  if (records == nullptr || shape.cols() > data.capacity()) return false;
  for (int k = 0; k < shape.cols(); ++k) {
    records[k].x = static_cast<float>(shape.row(0)[k]);
    records[k].y = static_cast<float>(shape.row(1)[k]);
    records[k].z = static_cast<float>(shape.row(2)[k]);
  }
  return true;
}

}  // namespace recovery
