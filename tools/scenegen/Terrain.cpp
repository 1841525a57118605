/*
 * Builds a height surface from a seed and, separately, a texture image to lay on it. The
 * constructor draws the shape's parameters once, height() evaluates the closed formula they
 * define, and normal() samples height() around a point, so surface and normals can't drift apart.
 * proceduralTexture() shares no state with the class: it scatters coloured seeds, blends layers
 * from noiseOctave() and then computes each pixel from both.
 */
#include "Terrain.h"

#include <cmath>
#include <random>

#include <opencv2/imgproc.hpp>

namespace scenegen {

// All parameters come from one engine in a fixed order, and braced lists are evaluated left to
// right. Adding, removing or reordering a draw therefore changes the terrain of every seed.
Terrain::Terrain(unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // Slopes stay well below 1, so a camera 40 degrees or more above the horizon sees the
  // whole surface without self-occlusion.
  for (int k = 0; k < 7; ++k) {
    // Bumps 2 and 5 get a negative amplitude and become hollows, between 0.12 and 0.22 deep.
    const double sign = (k % 3 == 2) ? -1.0 : 1.0;
    m_bumps.push_back({(unit(random) * 2 - 1) * kHalfWidth * 0.8,
                       (unit(random) * 2 - 1) * kHalfDepth * 0.8, 0.28 + 0.25 * unit(random),
                       sign * (0.12 + 0.1 * unit(random))});
  }
  m_waveX = 1.5 + unit(random);
  m_waveY = 1.0 + unit(random);
  m_wavePhase = unit(random) * 6.28;
}

// The formula holds for any x and y, also outside the rectangle, which normal() needs when it
// steps across an edge.
double Terrain::height(double x, double y) const {
  double h = 0.05 * std::sin(m_waveX * x + m_wavePhase) * std::cos(m_waveY * y);
  for (const Bump& b : m_bumps) {
    const double dx = x - b.x, dy = y - b.y;
    h += b.amplitude * std::exp(-(dx * dx + dy * dy) / (2 * b.sigma * b.sigma));
  }
  return h;
}

// Central differences give the slopes gx and gy; (-gx, -gy, 1) is perpendicular to both tangents.
// Its z of 1 keeps the length from being zero and makes the normal point upwards.
cv::Vec3d Terrain::normal(double x, double y) const {
  const double e = 1e-4;
  const double gx = (height(x + e, y) - height(x - e, y)) / (2 * e);
  const double gy = (height(x, y + e) - height(x, y - e)) / (2 * e);
  return cv::normalize(cv::Vec3d(-gx, -gy, 1.0));
}

namespace {

// Smooth noise in [0, 1]: a coarse random grid enlarged with cubic interpolation.
cv::Mat noiseOctave(std::mt19937& random, cv::Size size, int cellsAcross) {
  // Keeps the grid squares roughly square: 16 across a 1024 x 768 image gives 12 down.
  const int cellsDown = std::max(2, cellsAcross * size.height / size.width);
  cv::Mat coarse(cellsDown, cellsAcross, CV_32F);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int y = 0; y < coarse.rows; ++y) {
    for (int x = 0; x < coarse.cols; ++x) coarse.at<float>(y, x) = unit(random);
  }
  cv::Mat fine;
  cv::resize(coarse, fine, size, 0, 0, cv::INTER_CUBIC);
  return fine;
}

}  // namespace

cv::Mat proceduralTexture(unsigned seed, cv::Size size) {
  // The caller may pass the terrain's seed here too, so it is mixed first: seed 1 starts this
  // engine at 7936.
  std::mt19937 random(seed * 7919u + 17u);
  std::uniform_real_distribution<double> unit(0.0, 1.0);

  // Cells: one jittered seed per grid square; each pixel takes the nearest seed's colour,
  // darkened near the border to the second nearest.
  const int cellsAcross = 18;
  const double cellSize = double(size.width) / cellsAcross;
  // Rounded up so the bottom pixels have a square of their own: 768 / 56.89 = 13.5 gives 14 rows,
  // the last one partly below the image.
  const int cellsDown = int(std::ceil(size.height / cellSize));
  std::vector<cv::Point2d> seeds;
  std::vector<cv::Vec3f> colours;
  for (int cy = 0; cy < cellsDown; ++cy) {
    for (int cx = 0; cx < cellsAcross; ++cx) {
      seeds.emplace_back((cx + unit(random)) * cellSize, (cy + unit(random)) * cellSize);
      cv::Mat hsv(
          1, 1, CV_32FC3,
          cv::Scalar(360 * unit(random), 0.45 + 0.55 * unit(random), 0.45 + 0.55 * unit(random)));
      cv::Mat bgr;
      cv::cvtColor(hsv, bgr, cv::COLOR_HSV2BGR);
      colours.push_back(bgr.at<cv::Vec3f>(0, 0));
    }
  }
  cv::Mat noise = 0.5 * noiseOctave(random, size, 5) + 0.3 * noiseOctave(random, size, 16) +
                  0.2 * noiseOctave(random, size, 48);

  cv::Mat texture(size, CV_8UC3);
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      const int cx = int(x / cellSize), cy = int(y / cellSize);
      double nearest = 1e30, second = 1e30;
      int nearestSeed = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int sx = cx + dx, sy = cy + dy;
          // Even a corner pixel keeps four squares, so both nearest and second get real distances.
          if (sx < 0 || sy < 0 || sx >= cellsAcross || sy >= cellsDown) continue;
          const int index = sy * cellsAcross + sx;
          const double d = cv::norm(seeds[index] - cv::Point2d(x, y));
          if (d < nearest) {
            second = nearest;
            nearest = d;
            nearestSeed = index;
          } else if (d < second) {
            second = d;
          }
        }
      }
      // Runs from 0 midway between two seeds to 1 where the second is 0.12 cells further away,
      // about 6.8 pixels at width 1024.
      const double border = std::min(1.0, (second - nearest) / (0.12 * cellSize));
      const double brightness = (0.35 + 0.65 * border) * (0.55 + 0.9 * noise.at<float>(y, x));
      const cv::Vec3f colour = colours[nearestSeed] * float(255.0 * brightness);
      cv::Vec3b& pixel = texture.at<cv::Vec3b>(y, x);
      for (int c = 0; c < 3; ++c) pixel[c] = cv::saturate_cast<uchar>(colour[c]);
      // Pure blue is the background colour of the views, so a texture pixel that lands on it gets
      // a barely visible trace of green.
      if (pixel == cv::Vec3b(255, 0, 0)) pixel[1] = 1;
    }
  }
  return texture;
}

}  // namespace scenegen
