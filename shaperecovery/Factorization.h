// 3D points from the trajectories by factorization under orthographic projection: the
// measurement matrix is centred, reduced to rank 3, upgraded to a metric motion by the
// orthonormality of the camera rows, and the shape is expressed in the frame of each view.
#pragma once

#include "shaperecovery/MatrixMN.h"
#include "shaperecovery/TrajectData.h"

namespace recovery {

// A camera model recovering motion and shape from a 2F x P measurement matrix.
class IProjectionModel {
 public:
  virtual ~IProjectionModel() = default;
  virtual void factorize(MatrixMN /*measurement*/) {}
  // 3 x P: the points in the frame of view a.
  virtual MatrixMN shapeOfFrame(int frame) const = 0;
  virtual MatrixMN frameMatrix(int frame) const = 0;
  virtual VectorN frameVector() const = 0;
};

class Orthographic : public IProjectionModel {
 public:
  static constexpr double kDepthOffset = 100.0;

  Orthographic();

  void factorize(MatrixMN measurement) override;
  // Reprojected position (x, y) in view a and depth along its viewing direction plus
  // 100.0. Frame a of F or more writes a line on standard error and gives zeros.
  MatrixMN shapeOfFrame(int frame) const override;
  // 3 x 3 zeros (after the same line for a frame out of range).
  MatrixMN frameMatrix(int frame) const override;
  VectorN frameVector() const override;

  int frames() const { return m_frames; }
  int points() const { return m_points; }
  // Numerical rank of the centred data; below 3 the shape is not determined (the points
  // collapse onto their mean).
  int dataRank() const { return m_dataRank; }
  // L, the metric matrix of the last factorize.
  const MatrixMN& metric() const { return m_metric; }

  // The proper rotation closest to the rows 2a and 2a + 1 of the metric motion: the turn of
  // view a, taking shape coordinates into that view's frame.
  MatrixMN frameRotation(int frame) const;
  // Replaces the solution by its mirror image in depth, which explains the measurements
  // as well: every view's depths are reflected about the depth offset and the views turn
  // the other way.
  void mirrorDepth();

 private:
  bool frameInRange(int frame) const;
  // The steps of factorize, in order, each from the members the one before it left.
  void centreRows();
  void addScatter();
  void takeRankThreeBasis();
  void solveMetric();
  void makeMetricMotion();
  void makeFramesOrthonormal();

  double m_depthOffset = kDepthOffset;
  int m_frames = 0;
  int m_points = 0;
  int m_dataRank = 0;
  MatrixMN m_centred;            // W, 2F x P
  MatrixMN m_rankThreeBasis;     // first three left singular vectors, 2F x 3
  VectorN m_mean;                // row means, 2F
  MatrixMN m_scatter;            // K, 2F x 2F
  MatrixMN m_metric;             // L, 3 x 3
  MatrixMN m_metricMotion;       // M, 2F x 3
  MatrixMN m_orthonormalMotion;  // M', 2F x 3
  VectorN m_singularValues;
  MatrixMN m_leftVectors;
};

class FactorizationController {
 public:
  virtual ~FactorizationController() = default;

  // Takes a copy of the model and factorizes a copy of the measurement matrix with it.
  void factorize(const Orthographic& model, const MatrixMN& measurement);
  // Writes the points of view v into x, y, z of its records (record k gets column k).
  // False when the view has no buffer or the buffer is shorter than the points.
  bool reconstructView(TrajectData& data, int view) const;
  const Orthographic& model() const { return m_model; }
  void mirrorDepth() { m_model.mirrorDepth(); }

 private:
  Orthographic m_model;
};

}  // namespace recovery
