// A small software renderer of the terrain: near-orthographic cameras on an orbit round
// the vertical axis, a z-buffered triangle mesh, and per pixel the world point it shows.
#pragma once

#include <opencv2/core.hpp>

#include "Terrain.h"

namespace scenegen {

// Pixel (x, y) has its centre at image coordinates (x, y).
struct Camera {
  cv::Vec3d position;
  cv::Vec3d right, down, forward;  // camera axes in world coordinates
  double focal = 1.0;              // pixels per unit of x / z
  cv::Point2d principal;

  cv::Vec3d toCamera(const cv::Vec3d& world) const;
  cv::Point2d project(const cv::Vec3d& world) const;
};

// A camera `distance` units from the origin, `elevation` degrees above the horizon, at
// `azimuth` degrees round the vertical axis (growing azimuth moves the camera to its right).
Camera orbitCamera(double azimuthDegrees, double elevationDegrees, double distance);

struct RenderedView {
  cv::Mat image;  // CV_8UC3, blue-green-red; background pure blue (255, 0, 0)
  cv::Mat world;  // CV_64FC3: world point shown by each object pixel
  cv::Mat mask;   // CV_8U: 255 where the terrain is seen
};

class Renderer {
 public:
  // `texture` covers the terrain's rectangle, its first row on the far side (y = kHalfDepth),
  // so that a photograph stands upright in the views.
  Renderer(const Terrain& terrain, const cv::Mat& texture, int meshCells = 240);

  // Sets one focal length and principal point for all cameras (orthography with one scale
  // expects a shared scale) so that the terrain, seen from every camera, lies centred
  // within `fill` of the frame.
  void fitCameras(std::vector<Camera>& cameras, cv::Size frame, double fill) const;

  RenderedView render(const Camera& camera, cv::Size frame) const;

 private:
  // The world point and mask of every pixel where the mesh is nearest the camera.
  void rasterize(const Camera& camera, RenderedView& view) const;
  // The image of the seen pixels: the texture at their world points, shaded.
  void shade(const Camera& camera, RenderedView& view) const;
  // The texture blurred to the footprint of a pixel, read at each seen pixel's world point.
  cv::Mat texturedPixels(const Camera& camera, const RenderedView& view) const;

  const Terrain& m_terrain;
  cv::Mat m_texture;
  std::vector<cv::Vec3d> m_vertices;  // (cells + 1)^2 mesh nodes, row-major
  int m_cells;
};

}  // namespace scenegen
