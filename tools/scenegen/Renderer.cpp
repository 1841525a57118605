/*
 * Turns a height field into a triangle mesh and renders it, giving an image, the world point
 * behind each seen pixel and a mask. The constructor samples the mesh nodes once, and both the
 * fitting of the cameras and the rendering work from those nodes. A camera from orbitCamera has
 * only its pose, so fitCameras must set its focal length and principal point before it is
 * rendered. Rendering has two passes: the first settles which surface point each pixel sees, the
 * second colours those pixels from their world points.
 */
#include "Renderer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <opencv2/imgproc.hpp>

namespace scenegen {

// The result's third component is the depth along the viewing direction, the first two run right
// and down like image coordinates.
cv::Vec3d Camera::toCamera(const cv::Vec3d& world) const {
  const cv::Vec3d d = world - position;
  return {right.dot(d), down.dot(d), forward.dot(d)};
}

// Divides by the depth, so the point must lie in front of the camera.
cv::Point2d Camera::project(const cv::Vec3d& world) const {
  const cv::Vec3d c = toCamera(world);
  return {principal.x + focal * c[0] / c[2], principal.y + focal * c[1] / c[2]};
}

// At azimuth 0 and elevation 0 the position is (0, -distance, 0), forward (0, 1, 0), right (1, 0,
// 0) and down (0, 0, -1). Down needs no normalizing, being the cross product of two perpendicular
// unit vectors.
Camera orbitCamera(double azimuthDegrees, double elevationDegrees, double distance) {
  const double a = azimuthDegrees * CV_PI / 180.0, e = elevationDegrees * CV_PI / 180.0;
  Camera camera;
  camera.position =
      distance * cv::Vec3d(std::sin(a) * std::cos(e), -std::cos(a) * std::cos(e), std::sin(e));
  camera.forward = cv::normalize(-camera.position);
  camera.right = cv::normalize(camera.forward.cross(cv::Vec3d(0, 0, 1)));
  camera.down = camera.forward.cross(camera.right);
  return camera;
}

Renderer::Renderer(const Terrain& terrain, const cv::Mat& texture, int meshCells)
    : m_terrain(terrain), m_texture(texture), m_cells(meshCells) {
  // Both loops include their upper bound, since m_cells cells need m_cells + 1 nodes a side: 240
  // cells give 241 * 241 nodes.
  for (int r = 0; r <= m_cells; ++r) {
    const double y = -Terrain::kHalfDepth + 2 * Terrain::kHalfDepth * r / m_cells;
    for (int c = 0; c <= m_cells; ++c) {
      const double x = -Terrain::kHalfWidth + 2 * Terrain::kHalfWidth * c / m_cells;
      m_vertices.emplace_back(x, y, m_terrain.height(x, y));
    }
  }
}

// Measures the extent of x / z and y / z over all cameras, which doesn't depend on the focal
// length. If the width decides, a range of -0.1 to 0.3 in a frame 101 wide with fill 0.8 gives
// focal 80.8 / 0.4 = 202 and principal x 50 - 202 * 0.1 = 29.8, so the terrain spans 9.6 to 90.4,
// centred on 50.
void Renderer::fitCameras(std::vector<Camera>& cameras, cv::Size frame, double fill) const {
  cv::Point2d low(1e30, 1e30), high(-1e30, -1e30);
  for (const Camera& camera : cameras) {
    for (const cv::Vec3d& v : m_vertices) {
      const cv::Vec3d c = camera.toCamera(v);
      low.x = std::min(low.x, c[0] / c[2]);
      low.y = std::min(low.y, c[1] / c[2]);
      high.x = std::max(high.x, c[0] / c[2]);
      high.y = std::max(high.y, c[1] / c[2]);
    }
  }
  const double focal =
      std::min(fill * frame.width / (high.x - low.x), fill * frame.height / (high.y - low.y));
  const cv::Point2d middle = 0.5 * (low + high);
  for (Camera& camera : cameras) {
    camera.focal = focal;
    camera.principal =
        cv::Point2d((frame.width - 1) / 2.0, (frame.height - 1) / 2.0) - focal * middle;
  }
}

namespace {

// Twice the signed area of the triangle a, b, p; the sign tells on which side of the line a-b the
// point p lies.
double edge(const cv::Point2d& a, const cv::Point2d& b, const cv::Point2d& p) {
  return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

}  // namespace

RenderedView Renderer::render(const Camera& camera, cv::Size frame) const {
  RenderedView view;
  view.world = cv::Mat(frame, CV_64FC3, cv::Scalar::all(0));
  view.mask = cv::Mat(frame, CV_8U, cv::Scalar(0));
  rasterize(camera, view);
  shade(camera, view);
  return view;
}

void Renderer::rasterize(const Camera& camera, RenderedView& view) const {
  const cv::Size frame = view.mask.size();
  std::vector<cv::Point2d> projected(m_vertices.size());
  std::vector<double> depth(m_vertices.size());
  for (size_t k = 0; k < m_vertices.size(); ++k) {
    projected[k] = camera.project(m_vertices[k]);
    depth[k] = camera.toCamera(m_vertices[k])[2];
  }
  cv::Mat zBuffer(frame, CV_64F, cv::Scalar(std::numeric_limits<double>::infinity()));

  auto triangle = [&](size_t i0, size_t i1, size_t i2) {
    const cv::Point2d &a = projected[i0], &b = projected[i1], &c = projected[i2];
    const double area = edge(a, b, c);
    // A triangle seen edge-on covers no area, and the weights below divide by it.
    if (std::abs(area) < 1e-12) return;
    // Pixel centres are whole numbers, so a triangle from 2.3 to 5.7 can only cover pixels 3 to 5.
    const int x0 = std::max(0, int(std::ceil(std::min({a.x, b.x, c.x}))));
    const int x1 = std::min(frame.width - 1, int(std::floor(std::max({a.x, b.x, c.x}))));
    const int y0 = std::max(0, int(std::ceil(std::min({a.y, b.y, c.y}))));
    const int y1 = std::min(frame.height - 1, int(std::floor(std::max({a.y, b.y, c.y}))));
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        const cv::Point2d p(x, y);
        // Dividing by the signed area makes the weights positive inside for either winding, and
        // they sum to 1.
        const double w0 = edge(b, c, p) / area, w1 = edge(c, a, p) / area,
                     w2 = edge(a, b, p) / area;
        if (w0 < 0 || w1 < 0 || w2 < 0) continue;
        // Weights taken in the image interpolate depth and world point exactly only without
        // perspective; the near-orthographic cameras keep the error small.
        const double z = w0 * depth[i0] + w1 * depth[i1] + w2 * depth[i2];
        double& nearest = zBuffer.at<double>(y, x);
        if (z >= nearest) continue;
        nearest = z;
        view.world.at<cv::Vec3d>(y, x) =
            w0 * m_vertices[i0] + w1 * m_vertices[i1] + w2 * m_vertices[i2];
        view.mask.at<uchar>(y, x) = 255;
      }
    }
  };
  const size_t row = size_t(m_cells) + 1;
  for (int r = 0; r < m_cells; ++r) {
    for (int c = 0; c < m_cells; ++c) {
      const size_t k = r * row + c;
      // The two triangles of a cell share the diagonal from k to k + row + 1. Pixels on a shared
      // edge pass both tests, so no gap opens there.
      triangle(k, k + 1, k + row + 1);
      triangle(k, k + row + 1, k + row);
    }
  }
}

cv::Mat Renderer::texturedPixels(const Camera& camera, const RenderedView& view) const {
  const cv::Size frame = view.mask.size();
  cv::Mat mapX(frame, CV_32F, cv::Scalar(-1)), mapY(frame, CV_32F, cv::Scalar(-1));
  const double texelsPerUnit = m_texture.cols / (2 * Terrain::kHalfWidth);
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      if (!view.mask.at<uchar>(y, x)) continue;
      const cv::Vec3d& w = view.world.at<cv::Vec3d>(y, x);
      // Texel centres lie half a texel inside the texture's edge, hence the -0.5. One scale serves
      // both axes, so the texture must have the proportions of the terrain's rectangle.
      mapX.at<float>(y, x) = float((w[0] + Terrain::kHalfWidth) * texelsPerUnit - 0.5);
      mapY.at<float>(y, x) = float((Terrain::kHalfDepth - w[1]) * texelsPerUnit - 0.5);
    }
  }
  // Against aliasing, blur the texture to the size of a pixel's footprint.
  const double texelsPerPixel = texelsPerUnit * cv::norm(camera.position) / camera.focal;
  // Into a buffer of its own: the member's is shared by every view.
  cv::Mat texture;
  // Distance over focal length is the world size of a pixel at the origin. At 3 texels per pixel
  // the blur has sigma 1.5; at 1 or fewer there is nothing to average.
  if (texelsPerPixel > 1.0) {
    cv::GaussianBlur(m_texture, texture, cv::Size(), 0.5 * texelsPerPixel);
  } else {
    texture = m_texture;
  }
  cv::Mat textured;
  cv::remap(texture, textured, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  return textured;
}

// The light is fixed in the world, so a surface point looks the same from every camera.
void Renderer::shade(const Camera& camera, RenderedView& view) const {
  const cv::Size frame = view.mask.size();
  const cv::Mat textured = texturedPixels(camera, view);
  const cv::Vec3d light = cv::normalize(cv::Vec3d(0.35, -0.45, 0.82));
  view.image = cv::Mat(frame, CV_8UC3, cv::Scalar(255, 0, 0));
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      if (!view.mask.at<uchar>(y, x)) continue;
      const cv::Vec3d& w = view.world.at<cv::Vec3d>(y, x);
      // Ranges from 0.6 for slopes turned away from the light to 1.0 for those facing it, so
      // shading never brightens the texture.
      const double brightness = 0.6 + 0.4 * std::max(0.0, m_terrain.normal(w[0], w[1]).dot(light));
      cv::Vec3b pixel;
      const cv::Vec3b& colour = textured.at<cv::Vec3b>(y, x);
      for (int c = 0; c < 3; ++c) pixel[c] = cv::saturate_cast<uchar>(colour[c] * brightness);
      if (pixel == cv::Vec3b(255, 0, 0)) pixel[1] = 1;  // pure blue is reserved for the background
      view.image.at<cv::Vec3b>(y, x) = pixel;
    }
  }
}

}  // namespace scenegen
