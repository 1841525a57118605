/*
 * Holds matrices and column vectors of doubles in cv::Mat storage, leaving decompositions and
 * products to OpenCV and using plain loops for the smaller operations. Copies clone the storage,
 * because copying a cv::Mat only shares its elements. The sizes are kept beside the storage, so
 * allocate and resize change both together, and results are given their final size before they are
 * filled.
 */
#include "shaperecovery/MatrixMN.h"

#include <algorithm>

namespace recovery {

MatrixMN::MatrixMN(int rows, int cols) { allocate(rows, cols); }

MatrixMN::MatrixMN(const MatrixMN& other)
    : m_storage(other.m_storage.clone()), m_rows(other.m_rows), m_cols(other.m_cols) {}

MatrixMN& MatrixMN::operator=(const MatrixMN& other) {
  if (this == &other) return *this;
  m_storage = other.m_storage.clone();
  m_rows = other.m_rows;
  m_cols = other.m_cols;
  return *this;
}

int MatrixMN::allocate(int rows, int cols) {
  // A negative size returns 1 and leaves the matrix as it was.
  if (rows < 0 || cols < 0) return 1;
  m_storage = cv::Mat::zeros(rows, cols, CV_64FC1);
  m_rows = rows;
  m_cols = cols;
  return 0;
}

VectorN MatrixMN::column(int c) const {
  VectorN result(m_rows);
  for (int r = 0; r < m_rows; ++r) result.at(r) = row(r)[c];
  return result;
}

void MatrixMN::copyElements(const MatrixMN& source) {
  if (source.m_rows != m_rows || source.m_cols != m_cols || m_rows <= 0) return;
  source.m_storage.copyTo(m_storage);
}

VectorN MatrixMN::times(const VectorN& v) const {
  VectorN result(m_rows);
  // A length mismatch is cut to the shorter side, as if the missing entries were zero.
  const int n = std::min(m_cols, v.size());
  for (int i = 0; i < m_rows; ++i) {
    const double* elements = row(i);
    double sum = 0.0;
    for (int j = 0; j < n; ++j) sum += elements[j] * v.at(j);
    result.at(i) = sum;
  }
  return result;
}

void MatrixMN::add(const MatrixMN& b) { cv::add(m_storage, b.m_storage, m_storage); }

MatrixMN MatrixMN::transposed() const {
  MatrixMN result(m_cols, m_rows);
  cv::transpose(m_storage, result.m_storage);
  return result;
}

MatrixMN MatrixMN::inverted() const {
  MatrixMN result(m_rows, m_cols);
  // The LU method gives zeros for a singular matrix.
  cv::invert(m_storage, result.m_storage, cv::DECOMP_LU);
  return result;
}

double MatrixMN::determinant() const { return cv::determinant(m_storage); }

void MatrixMN::setZero() { m_storage.setTo(cv::Scalar(0.0)); }

namespace {

void copySingularValues(const cv::Mat& values, VectorN& w) {
  // The vector keeps its own length: with 6 entries and 3 values, entries 3 to 5 stay as they
  // were.
  const int n = std::min(w.size(), values.rows);
  for (int i = 0; i < n; ++i) w.at(i) = values.at<double>(i);
}

void assignFrom(const cv::Mat& source, MatrixMN& target) {
  target.allocate(source.rows, source.cols);
  for (int r = 0; r < source.rows; ++r) {
    std::copy_n(source.ptr<double>(r), source.cols, target.row(r));
  }
}

}  // namespace

void MatrixMN::svd(MatrixMN& U, VectorN& w, MatrixMN& V) const {
  cv::Mat values, left, rightTransposed;
  // Flag 0 asks for the thin form, so a 6 x 3 matrix gives a 6 x 3 U. OpenCV returns V transposed,
  // which is undone below.
  cv::SVD::compute(m_storage, values, left, rightTransposed, 0);
  assignFrom(left, U);
  assignFrom(rightTransposed.t(), V);
  copySingularValues(values, w);
}

void MatrixMN::svdLeft(VectorN& w, MatrixMN& U) const {
  cv::Mat values, left, rightTransposed;
  // The full form makes U square, 6 x 6 for a 6 x 3 matrix.
  cv::SVD::compute(m_storage, values, left, rightTransposed, cv::SVD::FULL_UV);
  assignFrom(left, U);
  copySingularValues(values, w);
}

MatrixMN operator*(const MatrixMN& a, const MatrixMN& b) {
  MatrixMN result(a.m_rows, b.m_cols);
  // The columns of a must match the rows of b, or OpenCV throws.
  cv::gemm(a.m_storage, b.m_storage, 1.0, cv::noArray(), 0.0, result.m_storage);
  return result;
}

MatrixMN operator-(const MatrixMN& a) {
  MatrixMN result(a.m_rows, a.m_cols);
  for (int r = 0; r < a.m_rows; ++r) {
    const double* source = a.row(r);
    double* target = result.row(r);
    for (int c = 0; c < a.m_cols; ++c) target[c] = -source[c];
  }
  return result;
}

VectorN::VectorN(int n) { resize(n); }

VectorN::VectorN(const VectorN& other) : m_storage(other.m_storage.clone()), m_n(other.m_n) {}

VectorN& VectorN::operator=(const VectorN& other) {
  if (this == &other || other.m_storage.empty()) return *this;
  m_storage = other.m_storage.clone();
  m_n = other.m_n;
  return *this;
}

int VectorN::resize(int n) {
  if (n < 0) return 1;
  m_storage = cv::Mat::zeros(n, 1, CV_64FC1);
  m_n = n;
  return 0;
}

double VectorN::dot(const VectorN& a, const VectorN& b) {
  const int n = std::min(a.m_n, b.m_n);
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += a.at(i) * b.at(i);
  return sum;
}

void VectorN::add(const VectorN& b) {
  // Only the shared entries are added and this vector keeps its length: (1, 2, 3) plus (10, 20)
  // gives (11, 22, 3).
  const int n = std::min(m_n, b.m_n);
  for (int i = 0; i < n; ++i) at(i) += b.at(i);
}

void VectorN::divide(double x) {
  for (int i = 0; i < m_n; ++i) at(i) /= x;
}

MatrixMN VectorN::outer(const VectorN& b) const {
  MatrixMN result(m_n, b.m_n);
  for (int i = 0; i < m_n; ++i) {
    double* target = result.row(i);
    for (int j = 0; j < b.m_n; ++j) target[j] = at(i) * b.at(j);
  }
  return result;
}

VectorN operator+(const VectorN& a, const VectorN& b) {
  // The sum takes the length of a, so the order of the operands matters when the lengths differ.
  VectorN result(a);
  result.add(b);
  return result;
}

}  // namespace recovery
