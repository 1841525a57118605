// Deterministic image pairs for checking and timing the matcher: the same seed gives the
// same bytes on every machine.
#pragma once

#include <opencv2/core.hpp>

#include <cstdint>

namespace cdpscenes {

// Every byte drawn from a fixed generator.
cv::Mat Noise(int width, int height, uint32_t seed);

// Smooth colour blobs over a gradient with fine texture: what a camera sees of a scene.
cv::Mat TexturedScene(int width, int height, uint32_t seed);

// The image moved right by dx and down by dy; uncovered pixels repeat the edge.
cv::Mat Shifted(const cv::Mat& image, int dx, int dy);

// Everything outside the centre window (a fraction of each side) set to colour.
cv::Mat MaskedOutside(const cv::Mat& image, double keepFraction, const cv::Vec3b& color);

cv::Mat Uniform(int width, int height, const cv::Vec3b& color);

}  // namespace cdpscenes
