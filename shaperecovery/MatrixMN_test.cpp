/*
 * Checks the matrix and vector classes on small operands whose results can be worked out by hand,
 * from refused sizes and deep copies to inverses and singular values. Helpers build the operands
 * from element lists and compare two matrices by size first, then element by element. Sums and
 * products of small numbers are compared exactly, while a tolerance of 1e-12 is left for results
 * that come out of a decomposition or determinant.
 */
#include "shaperecovery/MatrixMN.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

namespace recovery {

namespace {

// Takes the elements row by row. The list must hold at least rows * cols values, because the
// iterator is not compared with the end.
MatrixMN matrixOf(int rows, int cols, std::initializer_list<double> elements) {
  MatrixMN m(rows, cols);
  auto it = elements.begin();
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) m.row(r)[c] = *it++;
  return m;
}

VectorN vectorOf(std::initializer_list<double> elements) {
  VectorN v(static_cast<int>(elements.size()));
  int i = 0;
  for (const double e : elements) v.at(i++) = e;
  return v;
}

// A failed ASSERT_EQ returns from this helper only, so the calling test goes on. The size checks
// come first to keep the loop inside both matrices.
void expectNear(const MatrixMN& a, const MatrixMN& b, double tolerance) {
  ASSERT_EQ(a.rows(), b.rows());
  ASSERT_EQ(a.cols(), b.cols());
  for (int r = 0; r < a.rows(); ++r)
    for (int c = 0; c < a.cols(); ++c)
      EXPECT_NEAR(a.row(r)[c], b.row(r)[c], tolerance) << "[" << r << "][" << c << "]";
}

MatrixMN diagonal(const VectorN& w) {
  MatrixMN d(w.size(), w.size());
  for (int i = 0; i < w.size(); ++i) d.row(i)[i] = w.at(i);
  return d;
}

TEST(MatrixMN, NegativeSizesAreRefused) {
  const MatrixMN refused(-1, 3);
  EXPECT_TRUE(refused.empty());

  MatrixMN m = matrixOf(2, 2, {1, 2, 3, 4});
  EXPECT_EQ(m.allocate(-1, 3), 1);
  EXPECT_EQ(m.rows(), 2);
  // The refused call has left the old elements in place, not just the old dimensions.
  EXPECT_EQ(m.row(1)[1], 4.0);
  EXPECT_EQ(m.allocate(3, 1), 0);
  EXPECT_EQ(m.rows(), 3);
  EXPECT_EQ(m.row(2)[0], 0.0);

  VectorN v = vectorOf({5, 6});
  EXPECT_EQ(v.resize(-2), 1);
  EXPECT_EQ(v.size(), 2);
  EXPECT_EQ(v.at(1), 6.0);
  EXPECT_EQ(VectorN(-1).size(), 0);
}

TEST(MatrixMN, CopiesAreDeepAndIndependent) {
  MatrixMN a = matrixOf(2, 2, {1, 2, 3, 4});
  MatrixMN b(a);
  MatrixMN c;
  c = a;
  a.row(0)[0] = 9;
  EXPECT_EQ(b.row(0)[0], 1.0);
  EXPECT_EQ(c.row(0)[0], 1.0);
  c = c;
  EXPECT_EQ(c.row(1)[1], 4.0);
  // A product's transposed is a value of its own.
  const MatrixMN t = (a * b).transposed();
  a.setZero();
  // With a = {9, 2, 3, 4} and b still {1, 2, 3, 4}, a * b is {15, 26, 15, 22}, and transposing
  // swaps the middle two. Clearing a beforehand shows that t shares no elements with it.
  expectNear(t, matrixOf(2, 2, {15, 15, 26, 22}), 0.0);

  VectorN v = vectorOf({1, 2});
  VectorN w(v);
  v.at(0) = 7;
  EXPECT_EQ(w.at(0), 1.0);
  w = VectorN();  // an empty source leaves the vector as it is
  EXPECT_EQ(w.size(), 2);
  EXPECT_EQ(w.at(1), 2.0);
}

TEST(MatrixMN, ColumnCopyElementsTimesAndAdd) {
  MatrixMN m = matrixOf(2, 3, {1, 2, 3, 4, 5, 6});
  const VectorN column = m.column(2);
  ASSERT_EQ(column.size(), 2);
  EXPECT_EQ(column.at(0), 3.0);
  EXPECT_EQ(column.at(1), 6.0);

  const VectorN product = m.times(vectorOf({1, 0, -1}));
  EXPECT_EQ(product.at(0), -2.0);
  EXPECT_EQ(product.at(1), -2.0);

  MatrixMN target(2, 3);
  target.copyElements(m);
  expectNear(target, m, 0.0);
  MatrixMN other(3, 2);
  other.copyElements(m);  // other dimensions: nothing happens
  EXPECT_EQ(other.row(0)[0], 0.0);

  target.add(m);
  EXPECT_EQ(target.row(1)[2], 12.0);
  expectNear(m.transposed(), matrixOf(3, 2, {1, 4, 2, 5, 3, 6}), 0.0);
}

TEST(MatrixMN, NegationFlipsEverySignIncludingZero) {
  const MatrixMN negated = -matrixOf(1, 3, {0.0, 2.5, -1.0});
  // 0.0 and -0.0 compare equal, so only the sign bit can show that the zero was negated.
  EXPECT_TRUE(std::signbit(negated.row(0)[0]));
  EXPECT_EQ(negated.row(0)[1], -2.5);
  EXPECT_EQ(negated.row(0)[2], 1.0);
}

TEST(MatrixMN, InverseAndDeterminant) {
  const MatrixMN m = matrixOf(3, 3, {2, 0, 1, 1, 3, 0, 0, 1, 4});
  // Along the first row: 2 * (3 * 4 - 0 * 1) + 1 * (1 * 1 - 3 * 0) = 24 + 1.
  EXPECT_NEAR(m.determinant(), 25.0, 1e-12);
  MatrixMN identity(3, 3);
  for (int i = 0; i < 3; ++i) identity.row(i)[i] = 1.0;
  expectNear(m * m.inverted(), identity, 1e-12);

  // The second row is twice the first, so the rank is 2 and no inverse exists.
  const MatrixMN singular = matrixOf(3, 3, {1, 2, 3, 2, 4, 6, 1, 1, 1});
  EXPECT_NEAR(singular.determinant(), 0.0, 1e-12);
  expectNear(singular.inverted(), MatrixMN(3, 3), 0.0);
}

TEST(MatrixMN, SvdReproducesTheMatrixWithDescendingValues) {
  const MatrixMN m = matrixOf(3, 3, {4, 1, -2, 0, 3, 1, 2, -1, 5});
  MatrixMN U(3, 3), V(3, 3);
  VectorN w(3);
  m.svd(U, w, V);
  EXPECT_GE(w.at(0), w.at(1));
  EXPECT_GE(w.at(1), w.at(2));
  // Only the product is compared: a left and right singular vector may change sign together
  // without changing it.
  expectNear(U * diagonal(w) * V.transposed(), m, 1e-12);

  // svdLeft gives the same values and left vectors; a shorter w takes the first values.
  MatrixMN left;
  VectorN two(2);
  m.svdLeft(two, left);
  EXPECT_EQ(left.rows(), 3);
  EXPECT_EQ(left.cols(), 3);
  EXPECT_NEAR(two.at(0), w.at(0), 1e-12);
  EXPECT_NEAR(two.at(1), w.at(1), 1e-12);
  // Orthonormal columns give the identity here whatever sign each singular vector has.
  expectNear(left.transposed() * left, diagonal(vectorOf({1, 1, 1})), 1e-12);
}

TEST(VectorN, SumsDotAndOuterProducts) {
  const VectorN a = vectorOf({1, 2});
  const VectorN b = vectorOf({3, 4, 5, 6, 7});
  // 1 * 3 + 2 * 4; the last three elements of b have no partner and do not count.
  EXPECT_EQ(VectorN::dot(a, b), 11.0);  // two products
  EXPECT_EQ(VectorN::dot(b, a), 11.0);

  const VectorN sum = vectorOf({1, 2, 3}) + vectorOf({10, 20, 30});
  EXPECT_EQ(sum.at(2), 33.0);

  VectorN v = vectorOf({2, 4});
  v.add(vectorOf({1, 1}));
  v.divide(2.0);
  EXPECT_EQ(v.at(0), 1.5);
  EXPECT_EQ(v.at(1), 2.5);

  const MatrixMN outer = a.outer(vectorOf({3, 4, 5}));
  expectNear(outer, matrixOf(2, 3, {3, 4, 5, 6, 8, 10}), 0.0);
}

}  // namespace

}  // namespace recovery
