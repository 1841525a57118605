#include "pairmatcher/SubpixelRefinement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "common/ImgKit.h"
#include "pairmatcher/CDPTestScenes.h"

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

  explicit WarpedPair(const cv::Matx23d& fullMove)
      : reference(cdpscenes::TexturedScene(640, 480, 7)), move(fullMove) {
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

  ShiftedPair(double fullDx, double fullDy)
      : WarpedPair(cv::Matx23d(1, 0, fullDx, 0, 1, fullDy)),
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

// A motion that changes across the image, as a slope seen from two sides makes it: the
// pixels between the tracked lattice points take it from their neighbours as exactly.
TEST(SubpixelRefiner, FollowsAMotionThatChangesAcrossTheImage) {
  // Turned by 2 degrees and made 6 % larger about the centre, then moved.
  const cv::Matx23d move = cv::Matx23d(cv::getRotationMatrix2D({319.5f, 239.5f}, 2.0, 1.06)) +
                           cv::Matx23d(0, 0, 2.3, 0, 0, -1.7);
  const WarpedPair pair(move);
  SubpixelRefiner refiner;
  refiner.SetImages(pair.reference, pair.input);
  expectRecovered(pair, refiner.Refine(pair.picks(), pair.workReference, kBlue));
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
  SubpixelRefiner refiner;
  refiner.SetImages(pair.reference, pair.input);
  expectRecovered(pair, refiner.Refine(picks, pair.workReference, kBlue));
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

}  // namespace
