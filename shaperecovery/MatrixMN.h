// Dense double-precision matrices and column vectors for the factorization.
//
// Both classes keep their elements in an OpenCV matrix (CV_64FC1, contiguous) and leave
// products, decompositions, inversion, determinant, transposition and addition to
// OpenCV; element-wise work is done here. Dimensions are not checked: OpenCV reports
// unfitting sizes through its own exceptions, which are not caught. Element loops over
// two operands stop at the shorter one, so they never read past an element array.
#pragma once

#include <opencv2/core.hpp>

namespace recovery {

class VectorN;

class MatrixMN {
 public:
  MatrixMN() = default;
  // rows x cols zeros; a negative size leaves the matrix empty.
  MatrixMN(int rows, int cols);
  MatrixMN(const MatrixMN& other);
  MatrixMN& operator=(const MatrixMN& other);
  virtual ~MatrixMN() = default;

  // Replaces the storage by rows x cols zeros and returns 0; a negative size returns 1
  // and changes nothing.
  int allocate(int rows, int cols);

  int rows() const { return m_rows; }
  int cols() const { return m_cols; }
  bool empty() const { return m_storage.empty(); }

  double* row(int r) { return m_storage.ptr<double>(r); }
  const double* row(int r) const { return m_storage.ptr<double>(r); }
  VectorN column(int c) const;

  // Copies the elements of a source of the same dimensions (rows > 0); otherwise nothing.
  void copyElements(const MatrixMN& source);

  VectorN times(const VectorN& v) const;
  void add(const MatrixMN& b);
  MatrixMN transposed() const;
  // LU inverse; a singular matrix gives zeros, without a report.
  MatrixMN inverted() const;
  double determinant() const;
  void setZero();

  // this = U * diag(w) * V^T with V not transposed and descending singular values; the
  // first n(w) values go into w.
  void svd(MatrixMN& U, VectorN& w, MatrixMN& V) const;
  // The same without V: U receives the rows x rows left singular vectors.
  void svdLeft(VectorN& w, MatrixMN& U) const;

  friend MatrixMN operator*(const MatrixMN& a, const MatrixMN& b);
  friend MatrixMN operator-(const MatrixMN& a);

 private:
  cv::Mat m_storage;
  int m_rows = 0;
  int m_cols = 0;
};

// rows(a) x cols(b) product a * b.
MatrixMN operator*(const MatrixMN& a, const MatrixMN& b);
// Every element with its sign inverted (0.0 becomes -0.0).
MatrixMN operator-(const MatrixMN& a);

class VectorN {
 public:
  VectorN() = default;
  explicit VectorN(int n);
  VectorN(const VectorN& other);
  // Assigning an empty vector, or the vector itself, changes nothing.
  VectorN& operator=(const VectorN& other);
  virtual ~VectorN() = default;

  // Replaces the storage by n zeros and returns 0; a negative n returns 1 and changes
  // nothing.
  int resize(int n);

  int size() const { return m_n; }
  double& at(int i) { return m_storage.ptr<double>()[i]; }
  double at(int i) const { return m_storage.ptr<double>()[i]; }

  // Sum of a[i] * b[i] in index order.
  static double dot(const VectorN& a, const VectorN& b);
  void add(const VectorN& b);
  void divide(double x);
  // n(this) x n(b) matrix [i][j] = this[i] * b[j].
  MatrixMN outer(const VectorN& b) const;

 private:
  cv::Mat m_storage;
  int m_n = 0;
};

// Vector of length n(a) holding a[i] + b[i].
VectorN operator+(const VectorN& a, const VectorN& b);

}  // namespace recovery
