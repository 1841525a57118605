#include "pairmatcher/SubpixelRefinement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "common/ImgKit.h"
#include "pairmatcher/CDPTestScenes.h"

namespace matcher {
namespace {

constexpr int kW = 120, kH = 90;
constexpr double kScaleX = 640.0 / kW, kScaleY = 480.0 / kH;
const cv::Vec3b kBlue(255, 0, 0);

// A camera-sized textured image and the same moved by an affine map of full-size pixels.
// The texture is softened a little, as a lens does, so that a move by a part of a pixel is
// well defined.
struct WarpedPair {
  cv::Mat reference, input, workReference;
  cv::Matx23d move;

  explicit WarpedPair(const cv::Matx23d& fullMove,
                      const cv::Mat& scene = cdpscenes::TexturedScene(640, 480, 7))
      : reference(scene.clone()), move(fullMove) {
    cv::GaussianBlur(reference, reference, cv::Size(), 0.7);
    cv::warpAffine(reference, input, move, reference.size(), cv::INTER_CUBIC, cv::BORDER_REFLECT);
    workReference = ImgKit::ResizeCubic(reference, kW, kH);
  }

  // The true match of working pixel (c, r), in working pixels.
  cv::Point2d truth(int c, int r) const {
    const cv::Vec3d full((c + 0.5) * kScaleX - 0.5, (r + 0.5) * kScaleY - 0.5, 1.0);
    const cv::Vec2d moved = move * full;
    return {(moved[0] + 0.5) / kScaleX - 0.5, (moved[1] + 0.5) / kScaleY - 0.5};
  }

  // Every pixel matched to the whole pixel nearest its true match; every third one moved
  // further by (ex, ey), as the dynamic programming leaves a match a pixel off here and there.
  std::vector<CDPPick> picks(int ex = 0, int ey = 0) const {
    std::vector<CDPPick> table(kW * kH);
    for (int r = 0; r < kH; ++r)
      for (int c = 0; c < kW; ++c) {
        const bool off = (r + c) % 3 == 0;
        const cv::Point2d t = truth(c, r);
        table[r * kW + c] = CDPPick{int16_t(std::lround(t.x) + (off ? ex : 0)),
                                    int16_t(std::lround(t.y) + (off ? ey : 0)), 0, 0};
      }
    return table;
  }
};

// The same moved by (dx, dy) full-size pixels.
struct ShiftedPair : WarpedPair {
  double dx, dy;  // in working pixels

  ShiftedPair(double fullDx, double fullDy,
              const cv::Mat& scene = cdpscenes::TexturedScene(640, 480, 7))
      : WarpedPair(cv::Matx23d(1, 0, fullDx, 0, 1, fullDy), scene),
        dx(fullDx / kScaleX),
        dy(fullDy / kScaleY) {}
};

// Distances of the refined matches from the truth, sorted, over the pixels whose window
// stays away from the edges of both images.
std::vector<double> errors(const WarpedPair& pair, const std::vector<SubpixelPoint>& refined) {
  std::vector<double> distances;
  for (int r = 4; r < kH - 4; ++r)
    for (int c = 4; c < kW - 4; ++c) {
      const SubpixelPoint& p = refined[r * kW + c];
      const cv::Point2d t = pair.truth(c, r);
      if (t.x < 4 || t.y < 4 || t.x > kW - 5 || t.y > kH - 5) continue;
      distances.push_back(std::hypot(p.x - t.x, p.y - t.y));
    }
  std::sort(distances.begin(), distances.end());
  return distances;
}

// The pair's picks (or the given ones) refined on the pair's images.
std::vector<SubpixelPoint> refineOnPair(const WarpedPair& pair, const std::vector<CDPPick>& picks) {
  SubpixelRefiner refiner;
  refiner.SetImages(pair.reference, pair.input);
  return refiner.Refine(picks, pair.workReference, kBlue);
}
std::vector<SubpixelPoint> refineOnPair(const WarpedPair& pair) {
  return refineOnPair(pair, pair.picks());
}

// In working pixels: the median match within 0.02 of the truth and 99 in 100 within 0.05.
void expectRecovered(const WarpedPair& pair, const std::vector<SubpixelPoint>& refined) {
  const std::vector<double> e = errors(pair, refined);
  EXPECT_LT(e[e.size() / 2], 0.02) << pair.move;
  EXPECT_LT(e[e.size() * 99 / 100], 0.05) << pair.move;
}

TEST(SubpixelRefiner, RecoversAKnownSubpixelShift) {
  const struct {
    double dx, dy;  // full-size pixels
    int ex, ey;     // whole-pixel error of every third starting match
  } cases[] = {
      {2.4, 0.0, 0, 0}, {-3.7, 1.9, 0, 0}, {5.1, -4.6, 0, 0}, {1.3, 2.2, 1, 0}, {-2.0, 0.6, -1, -1},
  };
  for (const auto& c : cases) {
    const ShiftedPair pair(c.dx, c.dy);
    SubpixelRefiner refiner;
    refiner.SetImages(pair.reference, pair.input);
    SCOPED_TRACE(testing::Message() << "start off by " << c.ex << ", " << c.ey);
    expectRecovered(pair, refiner.Refine(pair.picks(c.ex, c.ey), pair.workReference, kBlue));
  }
}

// Images of 1280 x 960 are tracked halved (area averages of 2 x 2 pixels): the matches, in
// working pixels, are as exact as from camera-sized images of the same scene.
TEST(SubpixelRefiner, RefinesLargeImagesAsExactly) {
  const WarpedPair pair(cv::Matx23d(1, 0, 2.65, 0, 1, -1.55));  // camera-sized, for the truth
  cv::Mat reference, input;
  cv::resize(pair.reference, reference, cv::Size(1280, 960), 0, 0, cv::INTER_CUBIC);
  cv::warpAffine(reference, input, cv::Matx23d(1, 0, 5.3, 0, 1, -3.1), reference.size(),
                 cv::INTER_CUBIC, cv::BORDER_REFLECT);
  SubpixelRefiner refiner;
  refiner.SetImages(reference, input);
  expectRecovered(pair,
                  refiner.Refine(pair.picks(), ImgKit::ResizeCubic(reference, kW, kH), kBlue));
}

// Images with the noise of a camera: tracking errs a little at every pixel, and a
// little differently at neighbouring ones; the smoothing averages that out.
TEST(SubpixelRefiner, AveragesOutTheNoiseOfTracking) {
  ShiftedPair pair(2.7, -1.6);
  for (cv::Mat* image : {&pair.reference, &pair.input}) {
    cv::Mat noise(image->size(), CV_16SC3);
    cv::randn(noise, 0, 2);
    image->convertTo(*image, CV_16SC3);
    cv::add(*image, noise, *image);
    image->convertTo(*image, CV_8UC3);
  }
  pair.workReference = ImgKit::ResizeCubic(pair.reference, kW, kH);
  const std::vector<double> e = errors(pair, refineOnPair(pair));
  // Tracking alone leaves the median match 0.033 working pixels off, one in ten 0.067.
  EXPECT_LT(e[e.size() / 2], 0.028);
  EXPECT_LT(e[e.size() * 9 / 10], 0.055);
}

// Specks in the input that the reference does not show (glints, dust on the lens): tracking
// errs much at the few pixels whose window holds one; the smoothing's median drops them.
TEST(SubpixelRefiner, DropsTheFewMatchesThatTrackingGotWrong) {
  ShiftedPair pair(2.2, 1.3);
  for (int y = 20; y < 470; y += 37)
    for (int x = 20; x < 630; x += 37) pair.input(cv::Rect(x, y, 3, 3)).setTo(cv::Scalar::all(255));
  const std::vector<double> e = errors(pair, refineOnPair(pair));
  // Without the median, one in ten is more than half a working pixel off.
  EXPECT_LT(e[e.size() / 2], 0.02);
  EXPECT_LT(e[e.size() * 99 / 100], 0.3);
}

// An object on the blue background whose outline moves otherwise than its surface, as the
// outline of a rounded object is another part of its surface in each view: the pixels along
// the outline follow the surface.
TEST(SubpixelRefiner, PixelsAlongTheOutlineFollowTheSurface) {
  ShiftedPair pair(2.4, 1.1);
  const cv::Rect outline(100, 80, 440, 320);  // of the reference, full-size pixels
  const cv::Rect movedOutline = outline + cv::Point(6, 0);
  cv::Mat blue(480, 640, CV_8UC3, cv::Scalar(255, 0, 0));
  pair.reference(outline).copyTo(blue(outline));
  pair.reference = blue.clone();
  blue.setTo(cv::Scalar(255, 0, 0));
  pair.input(movedOutline).copyTo(blue(movedOutline));
  pair.input = blue;
  pair.workReference = ImgKit::ResizeCubic(pair.reference, kW, kH);
  const std::vector<SubpixelPoint> refined = refineOnPair(pair);
  // The object pixels within two working pixels of the outline.
  std::vector<double> e;
  for (int r = 0; r < kH; ++r)
    for (int c = 0; c < kW; ++c) {
      if (pair.workReference.at<cv::Vec3b>(r, c) == kBlue) continue;
      const cv::Point full(int((c + 0.5) * kScaleX), int((r + 0.5) * kScaleY));
      const cv::Rect inner(outline.x + 11, outline.y + 11, outline.width - 22, outline.height - 22);
      if (!outline.contains(full) || inner.contains(full)) continue;
      const cv::Point2d t = pair.truth(c, r);
      e.push_back(std::hypot(refined[r * kW + c].x - t.x, refined[r * kW + c].y - t.y));
    }
  std::sort(e.begin(), e.end());
  // Tracked against the bare background, one in ten would be more than half a pixel off.
  ASSERT_GT(e.size(), 500u);
  EXPECT_LT(e[e.size() / 2], 0.03);
  EXPECT_LT(e[e.size() * 9 / 10], 0.1);
}

// A motion that changes across the image, as a slope seen from two sides makes it: the
// pixels between the tracked lattice points take it from their neighbours as exactly.
TEST(SubpixelRefiner, FollowsAMotionThatChangesAcrossTheImage) {
  // Turned by 2 degrees and made 6 % larger about the centre, then moved.
  const cv::Matx23d move = cv::Matx23d(cv::getRotationMatrix2D({319.5f, 239.5f}, 2.0, 1.06)) +
                           cv::Matx23d(0, 0, 2.3, 0, 0, -1.7);
  const WarpedPair pair(move);
  expectRecovered(pair, refineOnPair(pair));
}

// A block of matches several pixels off, as the dynamic programming sometimes leaves a
// corner, takes the motion of its neighbours and is refined from there.
TEST(SubpixelRefiner, MatchesFarOffBorrowTheirNeighboursMotion) {
  const ShiftedPair pair(3.3, -1.4);
  std::vector<CDPPick> picks = pair.picks();
  for (int r = 30; r < 42; ++r)
    for (int c = 50; c < 66; ++c) {
      picks[r * kW + c].x += 4;
      picks[r * kW + c].y -= 3;
    }
  expectRecovered(pair, refineOnPair(pair, picks));
}

TEST(SubpixelRefiner, KeepsWholePixelsWhereItHasNothingToRefine) {
  const ShiftedPair pair(2.4, 1.2);
  const std::vector<CDPPick> picks = pair.picks();
  auto unchanged = [&](const std::vector<SubpixelPoint>& refined, size_t p) {
    return refined[p].x == picks[p].x && refined[p].y == picks[p].y;
  };
  SubpixelRefiner refiner;
  // Before any images, and with a pick table of another size.
  const std::vector<SubpixelPoint> noImages = refiner.Refine(picks, pair.workReference, kBlue);
  ASSERT_EQ(noImages.size(), picks.size());
  for (size_t p = 0; p < picks.size(); ++p) ASSERT_TRUE(unchanged(noImages, p)) << p;
  refiner.SetImages(pair.reference, pair.input);
  const std::vector<CDPPick> shorter(picks.begin(), picks.end() - 1);
  EXPECT_EQ(refiner.Refine(shorter, pair.workReference, kBlue).size(), shorter.size());
  EXPECT_EQ(refiner.Refine(shorter, pair.workReference, kBlue)[500].x, shorter[500].x);

  // Background pixels and matches outside the input keep theirs; the rest are refined.
  cv::Mat masked = pair.workReference.clone();
  masked(cv::Rect(0, 0, kW, 20)).setTo(cv::Scalar(255, 0, 0));
  std::vector<CDPPick> outside = picks;
  outside[50 * kW + 60] = CDPPick{-1, -1, 0, 0};
  outside[51 * kW + 60] = CDPPick{int16_t(kW), 40, 0, 0};
  const std::vector<SubpixelPoint> refined = refiner.Refine(outside, masked, kBlue);
  for (int p = 0; p < 20 * kW; ++p) ASSERT_TRUE(unchanged(refined, p)) << p;
  EXPECT_EQ(refined[50 * kW + 60].x, -1.0f);
  EXPECT_EQ(refined[51 * kW + 60].x, float(kW));
  EXPECT_FALSE(unchanged(refined, 40 * kW + 60));
  EXPECT_LT(std::hypot(refined[40 * kW + 60].x - (60 + pair.dx),
                       refined[40 * kW + 60].y - (40 + pair.dy)),
            0.05);
}

// Distances of the refined matches from the truth, sorted, over the working pixels whose
// reference point lies inside `area` (full-size pixels).
std::vector<double> errorsWithin(const WarpedPair& pair, const std::vector<SubpixelPoint>& refined,
                                 const cv::Rect& area) {
  std::vector<double> distances;
  for (int r = 0; r < kH; ++r)
    for (int c = 0; c < kW; ++c) {
      const cv::Point2d full((c + 0.5) * kScaleX - 0.5, (r + 0.5) * kScaleY - 0.5);
      if (!area.contains(cv::Point(int(full.x), int(full.y)))) continue;
      const cv::Point2d t = pair.truth(c, r);
      distances.push_back(std::hypot(refined[r * kW + c].x - t.x, refined[r * kW + c].y - t.y));
    }
  std::sort(distances.begin(), distances.end());
  return distances;
}

// A patch of the scene whose texture repeats every three working pixels across, where the
// dynamic programming placed the matches two pixels right of the truth: tracking from there
// finds the repeat one pixel further on, which tracks back as well as the truth. Taking only
// what stays within a working pixel of the dynamic programming's match leaves these to borrow
// the motion of the scene around them, which leads to the truth; a tracking that may go
// further would carry the whole patch onto the repeat, three pixels off.
TEST(SubpixelRefiner, ARepeatingTextureDoesNotCarryMatchesOntoTheNextRepeat) {
  const cv::Rect patch(200, 150, 220, 180);  // full-size pixels of the reference
  const int period = int(std::lround(3 * kScaleX));
  cv::Mat scene = cdpscenes::TexturedScene(640, 480, 7);
  const cv::Mat tile = cdpscenes::TexturedScene(period, patch.height, 12);
  for (int x = patch.x; x < patch.br().x; x += period) {
    const int width = std::min(period, patch.br().x - x);
    tile.colRange(0, width).copyTo(scene(cv::Rect(x, patch.y, width, patch.height)));
  }
  // A move that puts the truth 0.3 working pixels right of a whole pixel.
  const ShiftedPair pair(0.3 * kScaleX, 0.9, scene);
  std::vector<CDPPick> picks = pair.picks();
  for (int r = 0; r < kH; ++r)
    for (int c = 0; c < kW; ++c) {
      const cv::Point2d full((c + 0.5) * kScaleX - 0.5, (r + 0.5) * kScaleY - 0.5);
      if (patch.contains(cv::Point(int(full.x), int(full.y)))) picks[r * kW + c].x += 2;
    }
  const std::vector<double> e = errorsWithin(pair, refineOnPair(pair, picks), patch);
  ASSERT_GT(e.size(), 1000u);
  EXPECT_LT(e[e.size() * 9 / 10], 0.05);
}

// The input with an object in front of part of the scene: a block of another texture. The
// reference's points there are hidden; what tracking makes of the foreign texture does not
// track back to them, so they keep the motion of the surface around them instead.
TEST(SubpixelRefiner, HiddenPointsKeepTheMotionAroundThem) {
  ShiftedPair pair(2.6, 1.7);
  const cv::Rect hidden(240, 160, 120, 100);  // full-size pixels of the input
  cdpscenes::TexturedScene(640, 480, 31)(hidden).copyTo(pair.input(hidden));
  // The reference points whose whole tracking window lands inside the block.
  const cv::Rect seen(hidden.x - 3 + 5, hidden.y - 2 + 5, hidden.width - 10, hidden.height - 10);
  const std::vector<double> e = errorsWithin(pair, refineOnPair(pair), seen);
  // Three in four of them; a few others find a place in the foreign texture that does
  // track back, from the motion they borrowed.
  ASSERT_GT(e.size(), 250u);
  EXPECT_LT(e[e.size() * 3 / 4], 0.05);
}

// A step in depth along a diagonal: the part of the scene above it moves 10 full-size pixels
// further right than the part below. A pixel beside the step has two equally near pairs of
// lattice points to interpolate from, one pair on its own side, one across: these disagree,
// so it is tracked itself instead of taking a motion halfway between both sides.
TEST(SubpixelRefiner, PixelsBesideAStepInDepthAreNotInterpolatedAcrossIt) {
  const cv::Mat reference = [] {
    cv::Mat image = cdpscenes::TexturedScene(640, 480, 7);
    cv::GaussianBlur(image, image, cv::Size(), 0.7);
    return image;
  }();
  const cv::Point2d near(2.2, 1.4), far(12.2, 1.4);  // full-size motion of both sides
  // Side of the step of a reference point in working pixels: far above the diagonal.
  auto isFar = [](double c, double r) { return c - r > 30.5; };
  auto fullToWork = [](double x, double y) {
    return cv::Point2d((x + 0.5) / kScaleX - 0.5, (y + 0.5) / kScaleY - 0.5);
  };
  cv::Mat mapX(480, 640, CV_32F), mapY(480, 640, CV_32F);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const cv::Point2d fromFar = cv::Point2d(x, y) - far;
      const cv::Point2d w = fullToWork(fromFar.x, fromFar.y);
      const cv::Point2d from = isFar(w.x, w.y) ? fromFar : cv::Point2d(x, y) - near;
      mapX.at<float>(y, x) = float(from.x);
      mapY.at<float>(y, x) = float(from.y);
    }
  cv::Mat input;
  cv::remap(reference, input, mapX, mapY, cv::INTER_CUBIC, cv::BORDER_REFLECT);
  const cv::Mat workReference = ImgKit::ResizeCubic(reference, kW, kH);
  std::vector<CDPPick> picks(kW * kH);
  std::vector<cv::Point2d> truth(kW * kH);
  for (int r = 0; r < kH; ++r)
    for (int c = 0; c < kW; ++c) {
      const cv::Point2d motion = isFar(c, r) ? far : near;
      truth[r * kW + c] = cv::Point2d(c + motion.x / kScaleX, r + motion.y / kScaleY);
      picks[r * kW + c] = CDPPick{int16_t(std::lround(truth[r * kW + c].x)),
                                  int16_t(std::lround(truth[r * kW + c].y)), 0, 0};
    }
  SubpixelRefiner refiner;
  refiner.SetImages(reference, input);
  const std::vector<SubpixelPoint> refined = refiner.Refine(picks, workReference, kBlue);
  std::vector<double> e;
  for (int r = 5; r < kH - 5; ++r)
    for (int c = 5; c < kW - 8; ++c) {
      const double d = c - r - 30.5;
      if (std::abs(d) > 1.6 || r % 2 == 0 || c % 2 == 0) continue;
      const SubpixelPoint& p = refined[r * kW + c];
      e.push_back(std::hypot(p.x - truth[r * kW + c].x, p.y - truth[r * kW + c].y));
    }
  std::sort(e.begin(), e.end());
  ASSERT_GT(e.size(), 50u);
  EXPECT_LT(e[e.size() * 9 / 10], 0.1);
}

}  // namespace
}  // namespace matcher
