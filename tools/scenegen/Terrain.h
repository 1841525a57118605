// The scene: a smooth height field over a 2 x 1.5 rectangle with a texture laid on it
// from above, seen in world coordinates with z up.
#pragma once

#include <opencv2/core.hpp>

namespace scenegen {

class Terrain {
 public:
  static constexpr double kHalfWidth = 1.0;   // x runs over [-1, 1]
  static constexpr double kHalfDepth = 0.75;  // y runs over [-0.75, 0.75]

  // A random arrangement of bumps and hollows, the same for the same seed.
  explicit Terrain(unsigned seed);

  double height(double x, double y) const;
  cv::Vec3d normal(double x, double y) const;

 private:
  struct Bump {
    double x, y, sigma, amplitude;
  };
  std::vector<Bump> m_bumps;
  double m_waveX, m_waveY, m_wavePhase;
};

// A texture rich in detail at every scale the matcher looks at: coloured cells with dark
// borders, modulated by several octaves of noise. Never pure blue (255, 0, 0).
cv::Mat proceduralTexture(unsigned seed, cv::Size size);

}  // namespace scenegen
