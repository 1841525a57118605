// Sub-pixel refinement of the matcher's whole-pixel matches, on the full-size images the
// matcher received (halved, by area averaging, while they are twice kDetailWidth x
// kDetailHeight or more: a working pixel then still spans five full-size pixels or more,
// enough for the tracking's precision, and the refinement of larger images costs about that
// of 640 x 480).
//
// A match is tracked by pyramidal Lucas-Kanade from its 2DCDP position and confirmed when it
// stays within a working pixel of it, tracking back from where it ended returns to its
// reference point, and it moves as its confirmed neighbours do. The dynamic programming
// decides which surface point a pixel sees; the tracking only where exactly it lies. Where
// the dynamic programming went wrong (at wide angles whole corners of the image can be
// several pixels off), tracking does not confirm: such pixels borrow the motion of confirmed
// neighbours, spread outwards from them, are tracked again from there, and keep the
// borrowed motion when that does not confirm either.
//
// The motion of the scene is smooth almost everywhere, and the tracking windows of
// neighbouring working pixels cover much the same image: so the above runs first on a
// lattice of every other pixel in both directions. A pixel between lattice points then takes
// the motion interpolated between confirmed lattice points around it when these agree; the
// others (at the edges of the object, where the motion bends or the lattice could not
// confirm) borrow the motion of their confirmed neighbours, lattice points or not, and are
// tracked from there. Last, the motion is smoothed over neighbouring pixels, keeping steps.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "pairmatcher/CDP.h"

namespace matcher {

// A refined match in working-image units: the centre of input pixel x is x.
struct SubpixelPoint {
  float x;
  float y;
};

class SubpixelRefiner {
 public:
  // Images of twice this size or more in both directions are halved until they are not;
  // "full-size pixels" below are the pixels of the images so reduced.
  static constexpr int kDetailWidth = 600;
  static constexpr int kDetailHeight = 450;
  // The background is filled with the mean grey of the object within a square of this side,
  // in full-size pixels, around each of its pixels.
  static constexpr int kBackgroundFill = 15;
  // Side of the square tracking window, in full-size pixels.
  static constexpr int kWindow = 9;
  // Halvings of the images below full size that the tracking starts from: kLevels from
  // motion borrowed across the lattice, which can be several working pixels off; kNearLevels
  // from a 2DCDP match or from the motion of neighbours a pixel or two away, which lie within
  // about a working pixel (five full-size pixels) of the match.
  static constexpr int kLevels = 2;
  static constexpr int kNearLevels = 1;
  // How far, in working pixels, tracking may move a match from its 2DCDP position, and a
  // borrowed one from where its neighbours' motion put it.
  static constexpr float kRadius = 1.0f;
  static constexpr float kBorrowedRadius = 5.0f;
  // How far, in full-size pixels, tracking back may end from the reference point.
  static constexpr float kReturnLimit = 0.5f;
  // A confirmed match whose motion differs from its confirmed neighbours' median by more
  // than this many full-size pixels counts as unconfirmed.
  static constexpr float kOutlierLimit = 2.0f;
  // Confirmed neighbours within this many working pixels (lattice points among lattice
  // points) lend their motion; at least kLenders of them are needed.
  static constexpr int kNeighbourReach = 2;
  static constexpr int kLenders = 3;
  // Rounds of borrowing and tracking again; a pixel is tracked again only when the motion
  // it is lent has changed by this many full-size pixels since its last try (from a start
  // closer to the last one than a quarter of the window, tracking ends where it ended).
  static constexpr int kBorrowRounds = 3;
  static constexpr float kRetryChange = 2.0f;
  // Iterations of each tracking on each level, and the step, in full-size pixels, below
  // which it stops.
  static constexpr int kIterations = 10;
  static constexpr double kStepLimit = 0.03;
  // Spacing of the lattice points, in working pixels. A pixel between them is interpolated
  // from pairs of lattice points at most kPairReach working pixels away in each direction;
  // equally near pairs must agree within kAgreementLimit full-size pixels.
  static constexpr int kLatticeStep = 2;
  static constexpr int kPairReach = 2;
  static constexpr float kAgreementLimit = 1.0f;
  // Last, the motion of every refined pixel is smoothed, keeping steps: it takes the median
  // motion of the object pixels within kMedianReach working pixels, then the mean of those
  // within kMeanReach whose motion lies within kSmoothingLimit working pixels of that median.
  // Tracking errs a little at every pixel and much at a few; the median drops the few, the
  // mean averages out the little, and neither reaches across a step in depth.
  static constexpr int kMedianReach = 2;
  static constexpr int kMeanReach = 1;
  static constexpr float kSmoothingLimit = 0.5f;

  // The full-size images (8-bit, three channels) the working images were resized from, on a
  // background of colour `background`; their grey-level pyramids are kept until the next
  // call.
  void SetImages(const cv::Mat& reference, const cv::Mat& input,
                 const cv::Vec3b& background = cv::Vec3b(255, 0, 0));

  // Refines the picks of a reference of workReference's size matched against an input of
  // the same working size (row-major, as the matcher's pick table). Pixels of `background`
  // in the working reference keep their whole-pixel position, as do all picks when no
  // images were given or the sizes do not fit.
  std::vector<SubpixelPoint> Refine(const std::vector<CDPPick>& picks, const cv::Mat& workReference,
                                    const cv::Vec3b& background) const;

 private:
  cv::Mat m_referenceGrey, m_inputGrey;
  std::vector<cv::Mat> m_referencePyramid;  // grey levels, full size first
  std::vector<cv::Mat> m_inputPyramid;
  cv::Size m_referenceSize;
  cv::Size m_inputSize;
};

}  // namespace matcher
