/*
 * Tests the matcher CDP from three sides. Whole runs over generated images are compared with
 * CDPReference, which computes the same result independently; runs over hand-set totals pin down
 * single decisions of the ranking and the pick-up; the rest covers setters, messages on stderr and
 * failing allocation. The typed suites put both matchers through the same expectations, so an
 * error common to the two would still show. Hand-set totals reach a matcher through the layout
 * passed to its constructor, in place of the one it would make itself.
 */
#include "pairmatcher/CDP.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "pairmatcher/CDPPlainLayout.h"
#include "pairmatcher/CDPReference.h"
#include "pairmatcher/CDPTestScenes.h"

namespace matcher {
namespace {

// Channel order is blue, green, red, as in the images, so 255 in front is pure blue.
const uint8_t kBlue[3] = {255, 0, 0};
const cv::Vec3b kBlueVec(255, 0, 0);

// The matcher (CDP, on its band layout) or the one written apart to check it (CDPReference,
// on the plain layout).
template <class Matcher>
std::unique_ptr<Matcher> makeCore(const cv::Mat& reference, const cv::Mat& input, int stayLimit = 2,
                                  int pickCount = 1, int threads = 1,
                                  const uint8_t* background = kBlue) {
  // The working sizes are those of the images, so setting the images does not change their size
  // and each test knows the exact pixels the matcher sees.
  auto core = std::make_unique<Matcher>(input.cols, input.rows, reference.cols, reference.rows,
                                        stayLimit, stayLimit, background);
  core->SetReferenceImage(reference);
  core->SetInputImage(input);
  core->SetPickCount(pickCount);
  // CDPReference has no SetThreadCount; the constexpr branch keeps the call from being compiled
  // for it.
  if constexpr (std::is_same_v<Matcher, CDP>) core->SetThreadCount(threads);
  return core;
}

// Reports the index of the first difference and returns false instead of stopping, so the caller
// can go on to the mask and the ranking. The stay counters are compared too, since a wrong counter
// changes later steps of a trace even where the positions still agree.
bool samePicks(const std::vector<CDPPick>& a, const std::vector<CDPPick>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].x0 != b[i].x0 || a[i].y0 != b[i].y0) {
      ADD_FAILURE() << "first difference at reference pixel " << i;
      return false;
    }
  }
  return true;
}

struct IdentityCase {
  const char* name;
  cv::Mat reference;
  cv::Mat input;
  int stayLimit;
  int pickCount;
  int threads;
};

// The small shapes cut the pick-up down to single parts: one row uses only the bottom-row trace,
// one column only the last-column trace, and one pixel no trace step at all. With an
// all-background reference no pixel counts as overlap, so both picks are accepted at once. The
// uniform pair makes ties common, which shows up any difference in the order of steps.
std::vector<IdentityCase> identityCorpus() {
  const cv::Mat scene = cdpscenes::TexturedScene(120, 90, 7);
  const cv::Mat smallScene = cdpscenes::TexturedScene(40, 30, 3);
  return {
      {"noise 12x9", cdpscenes::Noise(12, 9, 1), cdpscenes::Noise(12, 9, 2), 2, 1, 1},
      {"noise against itself, stays 1", cdpscenes::Noise(16, 12, 5), cdpscenes::Noise(16, 12, 5), 1,
       1, 1},
      {"scene shifted 40x30", smallScene, cdpscenes::Shifted(smallScene, 3, 1), 1, 1, 2},
      {"scene shifted, two picks", smallScene, cdpscenes::Shifted(smallScene, -2, 2), 2, 2, 1},
      {"masked scene, two picks", cdpscenes::MaskedOutside(smallScene, 0.6, kBlueVec), smallScene,
       2, 2, 3},
      {"all background reference", cdpscenes::Uniform(30, 20, kBlueVec),
       cdpscenes::Noise(30, 20, 4), 2, 2, 1},
      {"uniform pair", cdpscenes::Uniform(24, 18, cv::Vec3b(90, 120, 30)),
       cdpscenes::Uniform(24, 18, cv::Vec3b(90, 120, 30)), 2, 2, 1},
      {"reference smaller than input", cdpscenes::Noise(30, 20, 8), smallScene, 2, 1, 2},
      {"reference taller than wide", cdpscenes::Noise(9, 15, 9), cdpscenes::Noise(20, 12, 10), 1, 1,
       2},
      {"input narrower than the band", cdpscenes::Noise(10, 6, 11), cdpscenes::Noise(7, 40, 12), 2,
       1, 1},
      {"tall input, strips of two rows", cdpscenes::Noise(30, 12, 19),
       cdpscenes::Noise(40, 400, 20), 2, 1, 3},
      {"one pixel", cdpscenes::Noise(1, 1, 13), cdpscenes::Noise(6, 5, 14), 2, 1, 1},
      {"one row", cdpscenes::Noise(14, 1, 15), cdpscenes::Noise(14, 6, 16), 2, 1, 1},
      {"one column", cdpscenes::Noise(1, 12, 17), cdpscenes::Noise(8, 12, 18), 2, 1, 1},
      {"scene 120x90 shifted, four threads", scene, cdpscenes::Shifted(scene, 4, 0), 2, 1, 4},
      {"masked scene 120x90", cdpscenes::MaskedOutside(scene, 0.7, kBlueVec),
       cdpscenes::Shifted(scene, -3, 1), 2, 1, 1},
  };
}

// On both vector kernels (the same one twice on a processor without AVX-512).
TEST(CDPTest, MatcherAgreesWithTheMatcherWrittenApartOnTheCorpus) {
  for (const IdentityCase& c : identityCorpus()) {
    SCOPED_TRACE(c.name);
    // The slow matcher runs once for each case and its result serves both vector kernels.
    auto plain = makeCore<CDPReference>(c.reference, c.input, c.stayLimit, c.pickCount);
    ASSERT_TRUE(plain->NextCDP());
    for (CDPVectors vectors : {CDPVectors::Widest, CDPVectors::Avx2}) {
      auto fast = makeCore<CDP>(c.reference, c.input, c.stayLimit, c.pickCount, c.threads);
      fast->SetVectors(vectors);
      SCOPED_TRACE(fast->VectorsName());
      ASSERT_TRUE(fast->NextCDP());
      EXPECT_TRUE(samePicks(fast->PickTable(), plain->PickTable()));
      EXPECT_EQ(fast->UsedMask(), plain->UsedMask());
      const auto& a = fast->CandidateList();
      const auto& b = plain->CandidateList();
      ASSERT_EQ(a.size(), b.size());
      for (size_t i = 0; i < a.size(); ++i) {
        // Totals are compared for equality without a tolerance: the pick-up decides by strict
        // comparison, so a difference in the last bit could turn a tie into another path.
        ASSERT_TRUE(a[i].x == b[i].x && a[i].y == b[i].y && a[i].total == b[i].total) << i;
      }
    }
  }
}

TEST(CDPTest, ResultDoesNotDependOnThreadsOrEarlierRuns) {
  const cv::Mat scene = cdpscenes::TexturedScene(60, 45, 21);
  const cv::Mat other = cdpscenes::Noise(60, 45, 22);
  auto core = makeCore<CDP>(scene, cdpscenes::Shifted(scene, 2, 1));
  ASSERT_TRUE(core->NextCDP());
  // Copies, not references, because later runs refill the tables inside the core.
  const std::vector<CDPPick> picks = core->PickTable();
  const std::vector<uint8_t> mask = core->UsedMask();

  // Run again on buffers that already hold a finished run: anything not reset would show here.
  ASSERT_TRUE(core->NextCDP());
  EXPECT_TRUE(samePicks(core->PickTable(), picks));
  EXPECT_EQ(core->UsedMask(), mask);

  // A run on unrelated noise leaves foreign values in the buffers before the first input comes
  // back, this time with other thread counts.
  core->SetInputImage(other);
  ASSERT_TRUE(core->NextCDP());
  core->SetInputImage(cdpscenes::Shifted(scene, 2, 1));
  for (int threads : {2, 5}) {
    core->SetThreadCount(threads);
    ASSERT_TRUE(core->NextCDP());
    EXPECT_TRUE(samePicks(core->PickTable(), picks)) << threads << " threads";
    EXPECT_EQ(core->UsedMask(), mask) << threads << " threads";
  }
}

template <class Matcher>
class CDPLayoutTest : public ::testing::Test {};
using Matchers = ::testing::Types<CDP, CDPReference>;
// Each test of this suite runs once with CDP and once with CDPReference as TypeParam.
TYPED_TEST_SUITE(CDPLayoutTest, Matchers);

TYPED_TEST(CDPLayoutTest, FirstPixelSeesOnlyItsWindowAndStaysAtTheOrigin) {
  const cv::Mat reference = cdpscenes::Noise(8, 6, 31);
  const cv::Mat input = cdpscenes::Noise(10, 8, 32);
  for (int stayLimit : {1, 2}) {
    SCOPED_TRACE(stayLimit);
    auto core = makeCore<TypeParam>(reference, input, stayLimit);
    ASSERT_TRUE(core->NextCDP());
    for (int y = 0; y < input.rows; ++y) {
      for (int x = 0; x < input.cols; ++x) {
        // The window of pixel (0, 0) ends where 2y + x reaches 6: (6, 0) and (0, 3) are in it, (5,
        // 1) gives 7 and is out. Positions beyond it must read exactly four times FAR.
        if (2 * y + x <= 6) {
          EXPECT_LT(core->TotalAt(0, 0, x, y), CDP::FAR) << x << "," << y;
        } else {
          EXPECT_EQ(core->TotalAt(0, 0, x, y), 4 * CDP::FAR) << x << "," << y;
        }
      }
    }
    // At input (0, 0) no move stays inside the image: both passes stay, so the total of
    // pixel (0, 0) is its distance twice; pixel (0, 1) may stay again only with limit 2.
    const cv::Vec3b r0 = reference.at<cv::Vec3b>(0, 0), r1 = reference.at<cv::Vec3b>(0, 1);
    const cv::Vec3b in = input.at<cv::Vec3b>(0, 0);
    // The squares add up to at most 195075, which a float holds exactly, so rounding enters only
    // at the root and at the final cast from double. The division is done in double to match the
    // matchers bit for bit.
    auto distance = [](const cv::Vec3b& a, const cv::Vec3b& b) {
      const float s = float((a[1] - b[1]) * (a[1] - b[1])) + float((a[2] - b[2]) * (a[2] - b[2])) +
                      float((a[0] - b[0]) * (a[0] - b[0]));
      return static_cast<float>(static_cast<double>(std::sqrt(s)) / CDP::kDistanceDivisor);
    };
    const float first = distance(r0, in), second = distance(r1, in);
    EXPECT_EQ(core->TotalAt(0, 0, 0, 0), first + first);
    // The additions are grouped as the expected total needs them, because float sums depend on
    // their order. With distances 1.5 and 2 and limit 2 this gives 1.5 + 3.5 + 0 + 2 = 7. With
    // limit 1 the second stay is barred and FAR enters twice, which puts the total out of reach of
    // the pick-up.
    const float expected = stayLimit == 2 ? first + (second + first) + 0.0f + second
                                          : CDP::FAR + CDP::FAR + 0.0f + second;
    EXPECT_EQ(core->TotalAt(0, 1, 0, 0), expected);
  }
}

TYPED_TEST(CDPLayoutTest, BackgroundReferenceCostsTenAndMarksNothing) {
  auto core = makeCore<TypeParam>(cdpscenes::Uniform(12, 9, kBlueVec), cdpscenes::Noise(12, 9, 41));
  ASSERT_TRUE(core->NextCDP());
  // Pixel (0, 0) adds its distance once in each pass, wherever it lies in its window.
  for (const cv::Point& at : {cv::Point(0, 0), cv::Point(2, 2), cv::Point(6, 0), cv::Point(0, 3)}) {
    EXPECT_EQ(core->TotalAt(0, 0, at.x, at.y), 20.0f) << at;
  }
  for (uint8_t used : core->UsedMask()) ASSERT_EQ(used, 0);
  // Background pixels are left out of the mask but are still traced, so each has a position.
  for (const CDPPick& pick : core->PickTable()) ASSERT_GE(pick.x, 0);
}

TEST(CDPTest, SecondPickUpSkipsTracesThatOverlapTheFirst) {
  const cv::Mat scene = cdpscenes::TexturedScene(30, 24, 51);
  // The same pair with one pick gives the mask as it stands after the first accepted trace of the
  // run below.
  auto single = makeCore<CDP>(scene, cdpscenes::Shifted(scene, 1, 0), 2, 1);
  ASSERT_TRUE(single->NextCDP());
  const std::vector<uint8_t> firstMask = single->UsedMask();

  auto twice = makeCore<CDP>(scene, cdpscenes::Shifted(scene, 1, 0), 2, 2);
  ASSERT_TRUE(twice->NextCDP());
  const auto& picks = twice->PickTable();
  // The table holds the second trace, and its last entry is the end position that trace started
  // from. Its place in the candidate list tells how many entries were passed over.
  const CDPPick& end = picks.back();
  const auto& candidates = twice->CandidateList();
  size_t endIndex = 0;
  while (candidates[endIndex].x != end.x || candidates[endIndex].y != end.y) ++endIndex;
  // Index 0 is the first trace; an index above 1 means that at least entry 1 was tried and turned
  // down.
  EXPECT_GT(endIndex, 1u) << "the entries after the first were not rejected";

  std::vector<uint8_t> expectedMask = firstMask;
  int overlap = 0;
  for (const CDPPick& pick : picks) {
    const size_t at = pick.y * scene.cols + pick.x;
    // Counted against the first mask alone, once for each reference pixel, so two pixels on one
    // used position count twice, as in the limit itself.
    overlap += firstMask[at];
    expectedMask[at] = 1;
  }
  EXPECT_LE(overlap, CDP::kOverlapLimit);
  EXPECT_EQ(twice->UsedMask(), expectedMask);
}

TEST(CDPTest, SettersKeepOnlyAllowedValues) {
  CDP core(4, 4, 4, 4, 2, 2, kBlue);
  struct Case {
    int forward, backward, pick;
    int wantForward, wantBackward, wantPick;
  };
  // For all three settings 2 is kept and anything else becomes 1, negative values and 0 included.
  for (const Case& c : {Case{3, 0, 5, 1, 1, 1}, Case{2, 1, 2, 2, 1, 2}, Case{-1, 2, 0, 1, 2, 1}}) {
    core.SetStayLimits(c.forward, c.backward);
    core.SetPickCount(c.pick);
    EXPECT_EQ(core.ForwardStayLimit(), c.wantForward);
    EXPECT_EQ(core.BackwardStayLimit(), c.wantBackward);
    EXPECT_EQ(core.PickCount(), c.wantPick);
  }
  // The arguments come in the reverse order of kBlue. Stored the wrong way round they would make
  // red the background, and the blue reference would then leave marks.
  core.SetBackgroundColor(0, 0, 255);
  core.SetReferenceImage(cdpscenes::Uniform(9, 9, kBlueVec));
  core.SetInputImage(cdpscenes::Noise(4, 4, 3));
  ASSERT_TRUE(core.NextCDP());
  for (uint8_t used : core.UsedMask()) EXPECT_EQ(used, 0);  // blue is background
}

TEST(CDPTest, MissingImagesLeaveTheBuffersAsTheyWere) {
  CDP core(6, 4, 6, 4, 2, 2, kBlue);
  const cv::Mat reference = cdpscenes::Noise(6, 4, 61);
  core.SetReferenceImage(reference);
  testing::internal::CaptureStderr();
  core.SetReferenceImage(cv::Mat());
  core.SetInputImage(cv::Mat());
  // A single-channel image is refused with the same message as an empty one.
  core.SetInputImage(cv::Mat(4, 6, CV_8UC1, cv::Scalar(0)));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "There isn't input image CDP::SetReferenceImage()\n"
            "There isn't input image CDP::SetInputImage()\n"
            "There isn't input image CDP::SetInputImage()\n");
  // A difference of 0 shows both that the refused calls changed nothing and that an image already
  // at the working size is taken over unaltered.
  EXPECT_EQ(cv::norm(core.ReferenceImage(), reference, cv::NORM_INF), 0.0);
  // Images of another size are brought to the working size.
  core.SetInputImage(cdpscenes::Noise(640, 480, 62));
  EXPECT_EQ(core.InputImage().size(), cv::Size(6, 4));
}

TEST(CDPTest, RunWritesItsProgressLines) {
  auto core = makeCore<CDP>(cdpscenes::Noise(6, 4, 71), cdpscenes::Noise(5, 3, 72));
  testing::internal::CaptureStderr();
  ASSERT_TRUE(core->NextCDP());
  const std::string first = testing::internal::GetCapturedStderr();
  const std::string head = "2DCDP Heap memory\t\tCDP::_MallocBuffer()\n  Use ";
  ASSERT_EQ(first.compare(0, head.size(), head), 0) << first;
  // Texts are compared letter for letter, tabs and spelling included, so a changed message in the
  // matcher must be changed here too. The memory figure before this part and the time after it are
  // left unchecked.
  const std::string body =
      " [MB]\n2DCDP start\t\t\tCDP::NextCDP()\n  Process Size -> W: 5 H: 3\n"
      "Reset buffer Calculation...\tCDP::NextCDP()\nAccmulation Calculation...\tCDP::NextCDP()\n"
      "Ranking Calculation...\t\tCDP::NextCDP()\n2DCDP end\t\t\tCDP::nextcdp()\n  Process Time "
      "2DCDP-> ";
  EXPECT_NE(first.find(body), std::string::npos) << first;
  EXPECT_EQ(first.substr(first.size() - 5), "[ms]\n");

  testing::internal::CaptureStderr();
  // False here means that the buffers exist already, not that memory ran out; later calls of
  // NextCDP still succeed.
  EXPECT_FALSE(core->_MallocBuffer());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "2DCDP Heap memory\t\tCDP::_MallocBuffer()\n"
            "  this object is already init CDP::_MallocBuffer()\n");
}

// The plain layout, whose allocation fails a given number of times.
class StarvedLayout : public CDPPlainLayout {
 public:
  StarvedLayout(const CDPSizes& sizes, int failures) : CDPPlainLayout(sizes), failures_(failures) {}

  void Allocate(int threads) override {
    // The counter goes down on every call: starting from 2, the first and second calls throw and
    // the third allocates.
    if (failures_-- > 0) throw std::bad_alloc();
    CDPPlainLayout::Allocate(threads);
  }

 private:
  int failures_;
};

TEST(CDPTest, ExhaustedMemoryFailsTheRunAndTheNextRunTriesAgain) {
  CDP core(120, 90, 120, 90, 2, 2, kBlue,
           std::make_unique<StarvedLayout>(CDPSizes{120, 90, 120, 90}, 2));
  // The figure is in units of 2^20 bytes. The total maps take 10800 x 10800 floats, 466560000
  // bytes; the state grids 2 x 91 slots of 123 x 93 cells at 18 bytes, 37474164; the pick, mark
  // and candidate tables 15 bytes a pixel, 162000. Together that is 504196164 bytes, so a change
  // to any of these buffers changes this text.
  const std::string failure =
      "2DCDP Heap memory\t\tCDP::_MallocBuffer()\n  Use 480.838932 [MB]\n"
      "new error CDP::_MallocBuffer()\n";
  // The second attempt must print the full failure again. Had the first one been recorded as done,
  // the message about an object already initialised would appear instead.
  for (int attempt = 0; attempt < 2; ++attempt) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(core.NextCDP());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), failure);
  }
}

TEST(CDPTest, CoreWithoutPixelsRefusesToRun) {
  // One side of zero is enough. Construction and setting an image still go through; it is the run
  // that refuses.
  for (const cv::Size& size : {cv::Size(0, 90), cv::Size(120, 0)}) {
    CDP core(120, 90, size.width, size.height, 2, 2, kBlue);
    core.SetReferenceImage(cdpscenes::Noise(10, 10, 1));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(core.NextCDP());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("image size is out of range"),
              std::string::npos);
  }
}

TEST(CDPTest, ScaleGivesTheQuotientForEveryColourDistance) {
  // Squared distances of 8-bit colours are the whole numbers 0 .. 3 x 255^2.
  for (int sum = 0; sum <= 3 * 255 * 255; ++sum) {
    const float root = std::sqrt(static_cast<float>(sum));
    ASSERT_EQ(CDP::ScaledDistance(root),
              static_cast<float>(static_cast<double>(root) / CDP::kDistanceDivisor))
        << sum;
  }
}

// Totals set by hand, for the decisions of the ranking and the pick-up.
class FixedTotals : public CDPLayout {
 public:
  FixedTotals(const CDPSizes& sizes, float fill)
      : sizes_(sizes),
        totals_(sizes.referenceWidth * sizes.referenceHeight * sizes.inputWidth * sizes.inputHeight,
                fill) {}
  // Has to be called before the layout is handed to a matcher, which then owns it. Positions are
  // not checked against the sizes.
  void Set(int r, int c, int x, int y, float total) { totals_[Index(r, c, x, y)] = total; }

  size_t WorkBufferBytes(int) const override { return 0; }
  void Allocate(int) override {}
  bool HasBuffers() const override { return true; }
  // Reset and Accumulate do nothing, so the totals set by hand outlive the run that would
  // otherwise compute them.
  void Reset(int) override {}
  void Accumulate(const CDPAccumulation&) override {}
  float TotalAt(int r, int c, int x, int y) const override { return totals_[Index(r, c, x, y)]; }
  // Gives the same values as TotalAt, so a matcher may read its candidates singly or in groups and
  // decide alike.
  void TotalsAt(int r, int c, const int (*positions)[2], int count, float* totals) const override {
    for (int i = 0; i < count; ++i) totals[i] = TotalAt(r, c, positions[i][0], positions[i][1]);
  }

 private:
  // Reference pixel first, then input row, then column. For a 2 x 1 reference and a 6 x 4 input,
  // (r, c, x, y) = (0, 1, 3, 1) lands at ((0 x 2 + 1) x 4 + 1) x 6 + 3 = 33. The cast at the start
  // keeps the whole product in size_t.
  size_t Index(int r, int c, int x, int y) const {
    return ((size_t(r) * sizes_.referenceWidth + c) * sizes_.inputHeight + y) * sizes_.inputWidth +
           x;
  }
  CDPSizes sizes_;
  std::vector<float> totals_;
};

struct HandTotal {
  int r, c, x, y;
  float total;
};

struct HandPick {
  int x, y, x0, y0;
};

// A pick-up on a reference of width x height pixels against a 6 x 4 input, with every
// total 50 but the given ones; the end position is the one whose end total is set lowest.
struct HandCase {
  const char* name;
  int width, height;
  // The forward limit is no part of a case: it acts in the accumulation, which FixedTotals skips.
  int backwardStayLimit;
  std::vector<HandTotal> totals;
  std::vector<HandPick> picks;  // row-major
};

template <class Matcher>
std::vector<CDPPick> handPickUp(const HandCase& c) {
  const CDPSizes sizes{6, 4, size_t(c.width), size_t(c.height)};
  auto totals = std::make_unique<FixedTotals>(sizes, 50.0f);
  for (const HandTotal& t : c.totals) totals->Set(t.r, t.c, t.x, t.y, t.total);
  Matcher core(6, 4, c.width, c.height, 2, c.backwardStayLimit, kBlue, std::move(totals));
  core.SetReferenceImage(cdpscenes::Uniform(c.width, c.height, cv::Vec3b(10, 20, 30)));
  core.SetInputImage(cdpscenes::Uniform(6, 4, cv::Vec3b(10, 20, 30)));
  // An empty table fails the size check in the caller, so a failed run is not mistaken for a
  // match.
  if (!core.NextCDP()) return {};
  return core.PickTable();
}

std::vector<HandCase> handCases() {
  // End totals: the end position (3, 1) of the last pixel is the best.
  auto end = [](int r, int c) { return HandTotal{r, c, 3, 1, 1.0f}; };
  return {
      // Bottom row, from S = (3, 1): moves (-1, -1) and (-2, 0) tie; the first one wins.
      {"tie of two moves",
       2,
       1,
       1,
       {end(0, 1), {0, 0, 2, 0, 5.0f}, {0, 0, 1, 1, 5.0f}},
       {{2, 0, 0, 0}, {3, 1, 0, 0}}},
      // A move ties with the stay: the move comes first.
      {"tie of a move and the stay",
       2,
       1,
       1,
       {end(0, 1), {0, 0, 2, 1, 5.0f}, {0, 0, 3, 1, 5.0f}},
       {{2, 1, 0, 0}, {3, 1, 0, 0}}},
      // Staying is best everywhere: it counts on while the counter is at most the limit,
      // then the first move is taken.
      {"stays up to limit 1",
       4,
       1,
       1,
       {end(0, 3), {0, 2, 3, 1, 1.0f}, {0, 1, 3, 1, 1.0f}, {0, 0, 3, 1, 1.0f}},
       {{2, 1, 0, 0}, {3, 1, 2, 0}, {3, 1, 1, 0}, {3, 1, 0, 0}}},
      {"stays up to limit 2",
       5,
       1,
       2,
       {end(0, 4), {0, 3, 3, 1, 1.0f}, {0, 2, 3, 1, 1.0f}, {0, 1, 3, 1, 1.0f}, {0, 0, 3, 1, 1.0f}},
       {{2, 1, 0, 0}, {3, 1, 3, 0}, {3, 1, 2, 0}, {3, 1, 1, 0}, {3, 1, 0, 0}}},
      // At the left edge no move stays in the image and the stay is used up: the pixel
      // keeps its successor's position and counts on.
      {"no move at the edge",
       4,
       1,
       1,
       {{0, 3, 0, 1, 1.0f}},
       {{0, 1, 3, 0}, {0, 1, 2, 0}, {0, 1, 1, 0}, {0, 1, 0, 0}}},
      // Last column, from T = (3, 1): the vertical moves (0, -1) and (-1, -1) tie.
      {"tie in the last column",
       1,
       2,
       1,
       {end(1, 0), {0, 0, 2, 0, 5.0f}, {0, 0, 3, 0, 5.0f}},
       {{3, 0, 0, 0}, {3, 1, 0, 0}}},
      // Inside, S = (3, 0) from the last column and T = (2, 1) from the bottom row. The
      // positions both reach are tried in the order of the vertical moves: (1, 0), by l = 1
      // and k = 3, comes before (2, 1), by the vertical stay l = 6 and k = 2.
      {"tie inside, vertical moves first",
       2,
       2,
       1,
       {end(1, 1), {1, 0, 2, 1, 2.0f}, {0, 1, 3, 0, 2.0f}, {0, 0, 1, 0, 5.0f}, {0, 0, 2, 1, 5.0f}},
       {{1, 0, 0, 0}, {3, 0, 0, 0}, {2, 1, 0, 0}, {3, 1, 0, 0}}},
  };
}

template <class Matcher>
class CDPDecisionTest : public ::testing::Test {};
TYPED_TEST_SUITE(CDPDecisionTest, Matchers);

TYPED_TEST(CDPDecisionTest, PickUpTakesTheFirstLeastCandidateWithinTheStayLimit) {
  for (const HandCase& c : handCases()) {
    SCOPED_TRACE(c.name);
    // Captured only to keep progress lines out of the test output; the text is dropped.
    testing::internal::CaptureStderr();
    const std::vector<CDPPick> picks = handPickUp<TypeParam>(c);
    testing::internal::GetCapturedStderr();
    // Stops the test on a wrong size, since the loop below indexes both lists by the same i.
    ASSERT_EQ(picks.size(), c.picks.size());
    for (size_t i = 0; i < picks.size(); ++i) {
      EXPECT_EQ(picks[i].x, c.picks[i].x) << "pixel " << i;
      EXPECT_EQ(picks[i].y, c.picks[i].y) << "pixel " << i;
      EXPECT_EQ(picks[i].x0, c.picks[i].x0) << "pixel " << i;
      EXPECT_EQ(picks[i].y0, c.picks[i].y0) << "pixel " << i;
    }
  }
}

TYPED_TEST(CDPDecisionTest, SecondPickUpIsRejectedAboveOneHundredOverlappingPixels) {
  // A one-row reference against a 2 x 1 input, all totals equal but the ends: the first
  // trace from (0, 0) puts every pixel there; the second, from (1, 0), keeps only the last
  // pixel at (1, 0) and overlaps the first with all the others.
  for (const int overlapping : {100, 101}) {
    SCOPED_TRACE(overlapping);
    // One pixel more than the wanted overlap, because the last pixel of the second trace sits on
    // the unmarked position (1, 0) and does not count.
    const int width = overlapping + 1;
    const CDPSizes sizes{2, 1, size_t(width), 1};
    auto totals = std::make_unique<FixedTotals>(sizes, 50.0f);
    totals->Set(0, width - 1, 0, 0, 1.0f);
    // Second best end, so this trace comes second. One step on, the move to (0, 0) and the stay at
    // (1, 0) tie at 50 and the move wins, which brings the trace onto the marked position.
    totals->Set(0, width - 1, 1, 0, 2.0f);
    TypeParam core(2, 1, width, 1, 2, 1, kBlue, std::move(totals));
    core.SetReferenceImage(cdpscenes::Uniform(width, 1, cv::Vec3b(10, 20, 30)));
    core.SetPickCount(2);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(core.NextCDP());
    testing::internal::GetCapturedStderr();
    // Holds in both rounds: the table shows the last trace tried even when it was rejected. Only
    // the mask tells the rounds apart.
    EXPECT_EQ(core.PickTable()[width - 1].x, 1);
    EXPECT_EQ(core.PickTable()[width - 2].x, 0);
    const std::vector<uint8_t> accepted = {1, 1}, rejected = {1, 0};
    EXPECT_EQ(core.UsedMask(), overlapping > 100 ? rejected : accepted);
  }
}

TYPED_TEST(CDPDecisionTest, RankingTellsTotalsApartAtTheMillionth) {
  // End totals of a one-pixel reference: (1, 0) ranks before (0, 0) by 4e-6; (2, 0) and
  // (3, 0) are equal and keep their order; whole parts decide before anything else.
  const CDPSizes sizes{6, 4, 1, 1};
  auto totals = std::make_unique<FixedTotals>(sizes, 50.0f);
  totals->Set(0, 0, 0, 0, 2.000005f);
  totals->Set(0, 0, 1, 0, 2.000001f);
  totals->Set(0, 0, 2, 0, 2.5f);
  totals->Set(0, 0, 3, 0, 2.5f);
  // Only 0.000002 below the total of (1, 0), but its whole part is 1 and not 2, which settles the
  // order before any scaling.
  totals->Set(0, 0, 4, 0, 1.999999f);
  TypeParam core(6, 4, 1, 1, 2, 2, kBlue, std::move(totals));
  testing::internal::CaptureStderr();
  ASSERT_TRUE(core.NextCDP());
  testing::internal::GetCapturedStderr();
  const std::vector<CDPCandidate>& list = core.CandidateList();
  // After the five set totals come the positions left at 50, which tie and so keep their row-major
  // order; the first two of them are checked.
  const int expected[][2] = {{4, 0}, {1, 0}, {0, 0}, {2, 0}, {3, 0}, {5, 0}, {0, 1}};
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(list[i].x, expected[i][0]) << i;
    EXPECT_EQ(list[i].y, expected[i][1]) << i;
  }
  // A one-pixel reference has no steps to trace, so its pick is the end position of the best
  // candidate.
  EXPECT_EQ(core.PickTable()[0].x, 4);
}

TEST(CDPTest, RankingOrdersByWholePartThenByMillionths) {
  struct Case {
    float a, b;
    int sign;
  };
  // The literals 0.1 and 0.1000000001 round to the same float. The last pair does differ, but by
  // half a millionth, which is cut to 0.
  for (const Case& c :
       {Case{1.5f, 2.25f, -1}, Case{3.0f, 2.999f, 1}, Case{2.5f, 2.25f, 1}, Case{7.0f, 7.0f, 0},
        Case{0.1f, 0.1000000001f, 0}, Case{2.000001f, 2.000005f, -1}, Case{5.000004f, 5.0f, 1},
        Case{0.5f, 0.5000005f, 0}}) {
    for (int result : {CDP::CompareTotals(c.a, c.b), CDPReference::CompareTotals(c.a, c.b)}) {
      // Only the sign is fixed. The size depends on the deciding branch: 1.5 against 2.25 gives -1
      // from the whole parts, 2.5 against 2.25 gives 250000 from the scaled difference.
      EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
    }
  }
}

}  // namespace
}  // namespace matcher
