// The values the programs agree on, as the programs of another build, the shell scripts
// and the files already written know them: a change here is a change of every program's
// files or messages at once, never a local one.
#include "common/Contracts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The numbers are spelled out, not derived from one another, so a constant changed together with
// its static_assert in Contracts.h still fails here.
TEST(Contracts, SizesAreThoseTheFilesAndMessagesCarry) {
  EXPECT_EQ(contracts::kCameraWidth, 640);
  EXPECT_EQ(contracts::kCameraHeight, 480);
  EXPECT_EQ(contracts::kWorkWidth, 120);
  EXPECT_EQ(contracts::kWorkHeight, 90);
  EXPECT_EQ(contracts::kWorkPositions, 10800);
  EXPECT_STREQ(contracts::kWorkWidthText, "120");
  EXPECT_STREQ(contracts::kWorkHeightText, "90");
  EXPECT_EQ(contracts::kTextureWidth, 320);
  EXPECT_EQ(contracts::kTextureHeight, 240);
  EXPECT_EQ(contracts::kSurfaceColumns, 72);
  EXPECT_EQ(contracts::kSurfaceRows, 54);
}

TEST(Contracts, SmoothingWeighsTheBinomialKernelAndBlendsTheBorder) {
  // Exact comparison holds because the weights are powers of two, which a double stores without
  // rounding.
  EXPECT_EQ(contracts::kKernelCorner, 0.0625);
  EXPECT_EQ(contracts::kKernelEdge, 0.125);
  EXPECT_EQ(contracts::kKernelCentre, 0.25);
  // The first argument is the inner neighbour: 0.6 * 10 + 0.4 * 0 = 6. Swapped arguments would
  // turn the 6 and the 4 around.
  EXPECT_EQ(contracts::blendBorder(10.0, 0.0), 6.0f);
  EXPECT_EQ(contracts::blendBorder(0.0, 10.0), 4.0f);
}

TEST(Contracts, FileNamesAreThoseWrittenAndRead) {
  // The std::string in front makes + join texts; two plain char pointers cannot be added.
  EXPECT_EQ(std::string(contracts::kObjPrefix) + "07" + contracts::kObjExtension,
            "factorization07.obj");
  EXPECT_EQ(std::string(contracts::kTrajectoryPrefix) + "07" + contracts::kViewLetters[0] +
                contracts::kTrajectoryExtension,
            "TrajectData07L.ijmnxyz");
  // The letters are chars, so without the empty string in front 'C' + 'R' would be an integer sum,
  // not "CR".
  EXPECT_EQ(std::string() + contracts::kViewLetters[1] + contracts::kViewLetters[2], "CR");
  EXPECT_STREQ(contracts::kReceivedMeshFile, "rlt_factorization.obj");
  EXPECT_STREQ(contracts::kStorageDirName, "3d_shape");
  EXPECT_STREQ(contracts::kShapeBaseName, "3d_shape");
  EXPECT_STREQ(contracts::kShapeFile, "3d_shape.ftv");
  EXPECT_STREQ(contracts::kShapeTextureFile, "3d_shape.bmp");
  EXPECT_STREQ(contracts::kCorrespondenceExtension, ".findpoint");
  EXPECT_STREQ(contracts::kCoefficientExtension, ".calcresult");
  EXPECT_EQ(std::string(contracts::kMapPrefix) + "_20270101_120000_01" + contracts::kWorldExtension,
            "3DMap_20270101_120000_01.wrl");
  EXPECT_STREQ(contracts::kMapTextureExtension, ".jpg");
}

TEST(Contracts, StatusAnswersHoldTheCodeAboveTheIdentifier) {
  struct Case {
    uint32_t code;
    uint32_t identifier;
    uint32_t answer;
  };
  // The rows run through every status code, then the widest code with no identifier, and last an
  // identifier too wide for its field: 2 << 16 is 0x20000, 0x15342 masked is 0x5342, together
  // 0x25342.
  const Case cases[] = {
      {contracts::kStatusIdle, 0x5342, 0x00005342u},
      {contracts::kStatusCreating, 0x5342, 0x00015342u},
      {contracts::kStatusCompleted, 0x5342, 0x00025342u},
      {contracts::kStatusFailed, 0x1234, 0x00031234u},
      {contracts::kProviderFailedCode, 0, 0xFFFF0000u},
      {contracts::kStatusCompleted, 0x15342, 0x00025342u},  // the identifier keeps 16 bits
  };
  for (const Case& c : cases) {
    // Puts the row's answer, as a decimal number, into the message of a failing check.
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(contracts::statusAnswer(c.code, c.identifier), c.answer);
    EXPECT_EQ(contracts::statusCode(c.answer), c.code);
    // The expected value is masked as well, since the last row's identifier loses its bit 16 on
    // the way and could not come back whole.
    EXPECT_EQ(contracts::statusIdentifier(c.answer), c.identifier & 0xFFFFu);
  }
  EXPECT_EQ(contracts::kHighestStatus, 3u);
}

}  // namespace
