// The accumulation's two vector kernels, 8 lanes of AVX2 and 16 of AVX-512, against each
// other: every accumulated total of every pixel's window, and so every pick, mark and
// ranking, must be the same float on both. On a processor without AVX-512 both runs take
// the 8 lanes and the comparisons hold trivially (the choice itself is still checked).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "pairmatcher/CDP.h"
#include "pairmatcher/CDPBandLayout.h"
#include "pairmatcher/CDPTestScenes.h"
#include "tools/scenegen/Renderer.h"
#include "tools/scenegen/Terrain.h"

namespace matcher {
namespace {

const uint8_t kBlue[3] = {255, 0, 0};
const cv::Vec3b kBlueVec(255, 0, 0);

struct VectorCase {
  std::string name;
  cv::Mat reference;
  cv::Mat input;
  int coreWidth;  // of the reference and the input; 0 for the images' own sizes
  int coreHeight;
  int stayLimit;
  int pickCount;
  int threads;
};

std::unique_ptr<CDP> matched(const VectorCase& c, CDPVectors vectors) {
  const int inputWidth = c.coreWidth ? c.coreWidth : c.input.cols;
  const int inputHeight = c.coreWidth ? c.coreHeight : c.input.rows;
  const int referenceWidth = c.coreWidth ? c.coreWidth : c.reference.cols;
  const int referenceHeight = c.coreWidth ? c.coreHeight : c.reference.rows;
  auto core = std::make_unique<CDP>(inputWidth, inputHeight, referenceWidth, referenceHeight,
                                    c.stayLimit, c.stayLimit, kBlue);
  core->SetVectors(vectors);
  core->SetReferenceImage(c.reference);
  core->SetInputImage(c.input);
  core->SetPickCount(c.pickCount);
  core->SetThreadCount(c.threads);
  EXPECT_TRUE(core->NextCDP());
  return core;
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Blocks of one colour each, so that many positions tie on their totals, and the
// background colour round the centre.
cv::Mat tiedBlocks(int width, int height, uint32_t seed) {
  const cv::Mat noise = cdpscenes::Noise(width / 6 + 1, height / 6 + 1, seed);
  cv::Mat blocks;
  cv::resize(noise, blocks, cv::Size(width, height), 0, 0, cv::INTER_NEAREST);
  return cdpscenes::MaskedOutside(blocks, 0.6, kBlueVec);
}

// The centre view of the rendered terrain and the view `degrees` to its left, camera-sized:
// the pairs the live chain matches, background blue around the terrain.
struct RenderedPair {
  cv::Mat centre;
  cv::Mat side;
};
RenderedPair renderedPair(double degrees) {
  const scenegen::Terrain terrain(1);
  const cv::Mat texture = scenegen::proceduralTexture(1, cv::Size(512, 384));
  const double radius = std::hypot(scenegen::Terrain::kHalfWidth, scenegen::Terrain::kHalfDepth);
  std::vector<scenegen::Camera> cameras = {scenegen::orbitCamera(-degrees, 40.0, 40.0 * radius),
                                           scenegen::orbitCamera(0.0, 40.0, 40.0 * radius)};
  const scenegen::Renderer renderer(terrain, texture, 120);
  const cv::Size frame(320, 240);
  renderer.fitCameras(cameras, frame, 0.85);
  return {renderer.render(cameras[1], frame).image, renderer.render(cameras[0], frame).image};
}

std::vector<VectorCase> vectorCorpus() {
  const cv::Mat scene = cdpscenes::TexturedScene(60, 45, 61);
  const cv::Mat tied = tiedBlocks(48, 36, 62);
  const RenderedPair rendered = renderedPair(5.0);
  return {
      {"textured scene shifted", scene, cdpscenes::Shifted(scene, 2, 1), 0, 0, 2, 1, 1},
      {"textured scene, stays 1, three threads", scene, cdpscenes::Shifted(scene, -1, 2), 0, 0, 1,
       1, 3},
      {"masked blocks with ties, two picks", tied, cdpscenes::Shifted(tied, 1, 0), 0, 0, 2, 2, 2},
      {"uniform pair, every total tied", cdpscenes::Uniform(20, 16, cv::Vec3b(40, 80, 120)),
       cdpscenes::Uniform(20, 16, cv::Vec3b(40, 80, 120)), 0, 0, 2, 2, 1},
      {"rendered terrain 5 degrees apart, as the programs match it", rendered.centre,
       rendered.side, 120, 90, 2, 1, 4},
      {"rendered terrain, seven threads", rendered.side, rendered.centre, 120, 90, 2, 1, 7},
      // Rows of the band cut by the image's sides at every column of both vectors.
      {"input narrower than the band", cdpscenes::Noise(10, 6, 63), cdpscenes::Noise(7, 40, 64), 0,
       0, 2, 1, 1},
      {"input a little wider than one vector", cdpscenes::Noise(12, 10, 65),
       cdpscenes::Noise(19, 14, 66), 0, 0, 2, 1, 2},
      {"tall input, strips of two rows", cdpscenes::Noise(30, 12, 67),
       cdpscenes::Noise(40, 300, 68), 0, 0, 2, 1, 3},
      {"one pixel", cdpscenes::Noise(1, 1, 69), cdpscenes::Noise(6, 5, 70), 0, 0, 2, 1, 1},
  };
}

TEST(CDPVectorsTest, BothWidthsGiveTheSameTotalsInEveryWindowAndTheSameResult) {
  for (const VectorCase& c : vectorCorpus()) {
    SCOPED_TRACE(c.name);
    const auto wide = matched(c, CDPVectors::Widest);
    const auto narrow = matched(c, CDPVectors::Avx2);
    const cv::Size reference = wide->ReferenceImage().size();
    const cv::Size input = wide->InputImage().size();
    // Every in-image position of every pixel's window, its first and last columns
    // included, and one position past each side.
    long compared = 0;
    for (int r = 0; r < reference.height; ++r) {
      for (int c0 = 0; c0 < reference.width; ++c0) {
        for (int y = 0; y < input.height; ++y) {
          const int first = 2 * r + c0 - 18 - 2 * y;  // x of window column 0
          for (int x = std::max(0, first - 1); x <= std::min(input.width - 1, first + 25); ++x) {
            const float a = wide->TotalAt(r, c0, x, y), b = narrow->TotalAt(r, c0, x, y);
            ASSERT_TRUE(sameBits(a, b)) << "pixel " << r << "," << c0 << " at " << x << "," << y
                                        << ": " << a << " against " << b;
            ++compared;
          }
        }
      }
    }
    EXPECT_GT(compared, 0);
    const auto& picksA = wide->PickTable();
    const auto& picksB = narrow->PickTable();
    ASSERT_EQ(picksA.size(), picksB.size());
    for (size_t i = 0; i < picksA.size(); ++i) {
      ASSERT_TRUE(picksA[i].x == picksB[i].x && picksA[i].y == picksB[i].y &&
                  picksA[i].x0 == picksB[i].x0 && picksA[i].y0 == picksB[i].y0)
          << "pick " << i;
    }
    EXPECT_EQ(wide->UsedMask(), narrow->UsedMask());
    const auto& rankA = wide->CandidateList();
    const auto& rankB = narrow->CandidateList();
    ASSERT_EQ(rankA.size(), rankB.size());
    for (size_t i = 0; i < rankA.size(); ++i) {
      ASSERT_TRUE(rankA[i].x == rankB[i].x && rankA[i].y == rankB[i].y &&
                  sameBits(rankA[i].total, rankB[i].total))
          << "candidate " << i;
    }
  }
}

TEST(CDPVectorsTest, TheWidestVectorsRunWhereTheProcessorHasThem) {
  const char* wide = processorHasAvx512() ? "AVX-512, 16 lanes" : "AVX2, 8 lanes";
  CDP core(12, 9, 12, 9, 2, 2, kBlue);
  EXPECT_STREQ(core.VectorsName(), wide);
  core.SetVectors(CDPVectors::Avx2);
  EXPECT_STREQ(core.VectorsName(), "AVX2, 8 lanes");
  core.SetVectors(CDPVectors::Widest);
  EXPECT_STREQ(core.VectorsName(), wide);

  // The environment keeps a whole program on AVX2; any other value leaves the choice.
  ASSERT_EQ(setenv("CDP_VECTORS", "avx2", 1), 0);
  EXPECT_STREQ(CDP(12, 9, 12, 9, 2, 2, kBlue).VectorsName(), "AVX2, 8 lanes");
  ASSERT_EQ(setenv("CDP_VECTORS", "avx512", 1), 0);
  EXPECT_STREQ(CDP(12, 9, 12, 9, 2, 2, kBlue).VectorsName(), wide);
  ASSERT_EQ(unsetenv("CDP_VECTORS"), 0);
}

}  // namespace
}  // namespace matcher
