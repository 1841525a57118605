#include "shaperecovery/TrajectoryAssembly.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shaperecovery/TrajectoryFiles.h"
#include "tests/testing/FullDisk.h"
#include "tests/testing/TestFiles.h"

namespace recovery {

using testsupport::readFile;

namespace {

constexpr int kW = TrajectoryAssembly::kReferenceWidth;
constexpr int kH = TrajectoryAssembly::kReferenceHeight;
const cv::Vec3b kBlue(255, 0, 0);

// A blue 120 x 90 reference with match lists that move every pixel by a fixed shift.
struct AssemblyFixture {
  // The matrix takes rows before columns, hence kH first.
  cv::Mat reference{kH, kW, CV_8UC3, cv::Scalar(255, 0, 0)};
  std::vector<PickPoint> left = shifted(2, 1);
  std::vector<PickPoint> right = shifted(-3, 0);
  TrajectoryAssembly assembly;
  TrajectData data{3};

  // Builds a list in scan order. With the shift (2, 1), entry 245 stands for pixel (5, 2) and
  // holds (7, 3). Positions are not clamped to the view: the last entry, for pixel (119, 89),
  // holds (121, 90).
  static std::vector<PickPoint> shifted(int dx, int dy) {
    std::vector<PickPoint> list(kW * kH);
    for (int p = 0; p < kW * kH; ++p) {
      list[p].x = static_cast<int16_t>(p % kW + dx);
      list[p].y = static_cast<int16_t>(p / kW + dy);
    }
    return list;
  }

  // A failed ASSERT in a helper leaves only the helper, so a test that calls it goes on and
  // reports later failures as well.
  void store() {
    ASSERT_TRUE(assembly.storeLeftResult(kW * kH, kW, left));
    ASSERT_TRUE(assembly.storeRightResult(kW * kH, kW, right));
  }

  // Both results are stored before the first view is assembled, because view 0 takes refined
  // positions only when the sizes of both results are held.
  void assembleAll() {
    store();
    ASSERT_TRUE(assembly.assembleMatchedView(reference, 0, data));
    ASSERT_TRUE(assembly.assembleReferenceView(reference, data));
    ASSERT_TRUE(assembly.assembleMatchedView(reference, 2, data));
  }
};

// Paints three pixels out of scan order and expects their trajectories sorted by row and then by
// column.
TEST(TrajectoryAssembly, RecordsAndMatrixFollowTheScanOrder) {
  AssemblyFixture f;
  // The at call takes the row first, so this is pixel x = 5, y = 2.
  f.reference.at<cv::Vec3b>(2, 5) = cv::Vec3b(0, 0, 0);
  f.reference.at<cv::Vec3b>(0, 9) = cv::Vec3b(255, 0, 1);  // not pure blue: an object pixel
  f.reference.at<cv::Vec3b>(89, 119) = cv::Vec3b(10, 20, 30);
  // The position equals the shifted one, (5 + 2, 2 + 1); only the counters differ, and they must
  // not affect the record.
  f.left[2 * kW + 5] = PickPoint{7, 3, 1, 2};
  f.right[89 * kW + 119] = PickPoint{-1, -1, 0, 0};  // used as received
  testing::internal::CaptureStderr();
  f.assembleAll();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Malloc TrajectData object TrajectData::Malloc()\n");  // the first call allocates all
  ASSERT_EQ(f.assembly.trajectoryCount(), 3);

  struct Expected {
    int view, k, i, j, m, n;
  };
  // Trajectory 0 is pixel (9, 0), 1 is (5, 2) and 2 is (119, 89). For pixel (9, 0) the left shift
  // gives (11, 1) and the right shift (6, 0).
  const Expected expected[] = {
      {0, 0, 11, 1, 9, 0}, {0, 1, 7, 3, 5, 2}, {0, 2, 121, 90, 119, 89},
      {1, 0, 9, 0, 9, 0},  {1, 1, 5, 2, 5, 2}, {1, 2, 119, 89, 119, 89},
      {2, 0, 6, 0, 9, 0},  {2, 1, 2, 2, 5, 2}, {2, 2, -1, -1, 119, 89},
  };
  for (const Expected& e : expected) {
    const IJMNXYZ& r = f.data.buffer(e.view)[e.k];
    EXPECT_EQ(r.i, e.i) << e.view << "/" << e.k;
    EXPECT_EQ(r.j, e.j) << e.view << "/" << e.k;
    EXPECT_EQ(r.m, e.m) << e.view << "/" << e.k;
    EXPECT_EQ(r.n, e.n) << e.view << "/" << e.k;
    // Without refinements the matrix holds the whole-pixel positions, which a double represents
    // exactly, so plain equality is enough.
    EXPECT_EQ(f.data.measurement().row(2 * e.view)[e.k], e.i);
    EXPECT_EQ(f.data.measurement().row(2 * e.view + 1)[e.k], e.j);
  }
  EXPECT_EQ(f.data.measurement().rows(), 6);
  EXPECT_EQ(f.data.measurement().cols(), 3);
}

// Walks through the states of the stored results: none, left only, and released.
TEST(TrajectoryAssembly, MatchedViewNeedsItsResults) {
  AssemblyFixture f;
  f.reference.at<cv::Vec3b>(0, 0) = cv::Vec3b(0, 0, 0);
  EXPECT_FALSE(f.assembly.assembleMatchedView(f.reference, 0, f.data));  // no table yet
  ASSERT_TRUE(f.assembly.storeLeftResult(kW * kH, kW, f.left));
  // The left result has filled the table, but the empty pickup2 brings the usable length down to
  // 0, below the 10800 pixels of the scan.
  EXPECT_FALSE(f.assembly.assembleMatchedView(f.reference, 2, f.data));  // no pickup2
  // View 0 needs nothing from the right matcher; without its result the positions simply stay
  // whole-pixel.
  EXPECT_TRUE(f.assembly.assembleMatchedView(f.reference, 0, f.data));
  f.assembly.release();
  EXPECT_FALSE(f.assembly.assembleMatchedView(f.reference, 0, f.data));
  // A reference without object pixels gives no trajectory and no buffer to fill.
  AssemblyFixture empty;
  empty.store();
  // A count of 0 does not exceed the initial capacity of 0, so no records are allocated and the
  // null buffer makes the assembly fail.
  EXPECT_FALSE(empty.assembly.assembleReferenceView(empty.reference, empty.data));
  EXPECT_EQ(empty.assembly.trajectoryCount(), 0);
}

TEST(TrajectoryAssembly, RefusesResultsThatDoNotDescribeTheReference) {
  struct Case {
    uint32_t rtcId, refLen, refW;
    size_t pickupLength;
    bool otherHeld;  // the other matcher's 120 x 90 result is held
    bool refused;
  };
  // The refused sizes each break one rule: 10801 is not a multiple of 120, 10900 / 109 gives 100
  // rows, 10920 / 120 gives 91 rows, and 10799 entries are one too few. The sizes 600 / 20 and
  // 5400 / 60 are acceptable alone and are refused only beside a held 120 x 90 result.
  const Case cases[] = {
      {0, 10800, 120, 10800, false, false}, {1, 10800, 120, 10800, true, false},
      {0, 600, 20, 600, false, false},      {0, 10800, 0, 10800, false, true},
      {0, 0, 120, 0, false, true},          {0, 10801, 120, 10801, false, true},
      {1, 10900, 109, 10900, false, true},  {0, 10920, 120, 10920, false, true},
      {0, 10800, 120, 10799, false, true},  {1, 600, 20, 600, true, true},
      {0, 5400, 60, 5400, true, true},      {1, 10800, 121, 10800, false, true},
  };
  for (const Case& c : cases) {
    TrajectoryAssembly assembly;
    const std::vector<PickPoint> full(10800);
    // The other matcher's result is stored, since refusalOf compares a new result with that one
    // and not with an earlier one of the same rtc_id.
    if (c.otherHeld) {
      ASSERT_TRUE(c.rtcId == 0 ? assembly.storeRightResult(10800, 120, full)
                               : assembly.storeLeftResult(10800, 120, full));
    }
    const std::string refusal = assembly.refusalOf(c.rtcId, c.refLen, c.refW, c.pickupLength);
    EXPECT_EQ(!refusal.empty(), c.refused) << c.rtcId << " " << c.refLen << " " << c.refW;
    if (c.refused) {
      // A reverse search starting at position 0 can only match at the very beginning, so this
      // tests the prefix of the message.
      EXPECT_EQ(refusal.rfind("ERROR: Match result of rtc_id " + std::to_string(c.rtcId), 0), 0u)
          << refusal;
    }
  }
}

// The image stays 120 x 90 while the results describe 600 / 20 = 30 rows of 20 pixels, so only
// that top left part may be scanned.
TEST(TrajectoryAssembly, SmallerReferenceScansOnlyItsRows) {
  AssemblyFixture f;
  f.reference.setTo(cv::Scalar(0, 0, 0));  // every pixel an object pixel
  const std::vector<PickPoint> small(600);
  ASSERT_TRUE(f.assembly.storeLeftResult(600, 20, small));
  ASSERT_TRUE(f.assembly.storeRightResult(600, 20, small));
  ASSERT_TRUE(f.assembly.assembleMatchedView(f.reference, 0, f.data));
  EXPECT_EQ(f.assembly.trajectoryCount(), 600);
  EXPECT_EQ(f.assembly.height(), 30);
  // With every pixel an object pixel, k equals p: 599 % 20 is 19 and 599 / 20 is 29.
  EXPECT_EQ(f.data.buffer(0)[599].m, 19);
  EXPECT_EQ(f.data.buffer(0)[599].n, 29);
}

// The refined positions of both matchers enter the measurement matrix of the side views only
// when both are held with the sizes of their whole-pixel results; the records keep the
// whole-pixel matches either way.
TEST(TrajectoryAssembly, RefinedPositionsReplaceTheMatrixRowsOnlyWhenBothFit) {
  // The values differ between the two sides and from the whole-pixel matches, so a matrix entry
  // shows its source. They are exact in binary, which allows comparison with plain equality.
  const std::vector<RefinedPoint> fine(kW * kH, RefinedPoint{4.25f, 7.5f});
  const std::vector<RefinedPoint> fineRight(kW * kH, RefinedPoint{1.75f, 2.5f});
  std::vector<RefinedPoint> notFinite = fine;
  notFinite[kW * kH - 1].y = NAN;  // a background pixel: not in the scan, still refused
  const std::vector<RefinedPoint> shortList(kW * kH - 1, RefinedPoint{4.25f, 7.5f});
  struct Stored {
    uint32_t rtcId, refLen, refW;
    const std::vector<RefinedPoint>* points;
  };
  struct Case {
    const char* name;
    std::vector<Stored> stored;
    bool releasedBefore;  // the refinements were stored before the previous run ended
    bool refined;
  };
  // A refinement is stored without a check of its list, so in the last case the short list takes
  // the place of rtc_id 1, the complete one after it is dropped, and the fit fails. In the case
  // before it the order is reversed and the short list is the one dropped.
  const Case cases[] = {
      {"both", {{0, kW * kH, kW, &fine}, {1, kW * kH, kW, &fineRight}}, false, true},
      {"left only", {{0, kW * kH, kW, &fine}}, false, false},
      {"right only", {{1, kW * kH, kW, &fineRight}}, false, false},
      {"other rtc_id", {{0, kW * kH, kW, &fine}, {2, kW * kH, kW, &fine}}, false, false},
      {"other ref_w", {{0, kW * kH, kW, &fine}, {1, kW * kH, kW / 2, &fineRight}}, false, false},
      {"other ref_len", {{0, kW * kH - kW, kW, &fine}, {1, kW * kH, kW, &fineRight}}, false, false},
      {"too few points", {{0, kW * kH, kW, &fine}, {1, kW * kH, kW, &shortList}}, false, false},
      {"not finite", {{0, kW * kH, kW, &notFinite}, {1, kW * kH, kW, &fineRight}}, false, false},
      {"of the run before", {{0, kW * kH, kW, &fine}, {1, kW * kH, kW, &fineRight}}, true, false},
      {"the first of a matcher counts",
       {{0, kW * kH, kW, &fine}, {1, kW * kH, kW, &fineRight}, {1, kW * kH, kW, &shortList}},
       false,
       true},
      {"a later one does not",
       {{0, kW * kH, kW, &fine}, {1, kW * kH, kW, &shortList}, {1, kW * kH, kW, &fineRight}},
       false,
       false},
  };
  for (const Case& c : cases) {
    AssemblyFixture f;
    // The only trajectory is pixel (4, 3), so its whole-pixel matches are (6, 4) on the left and
    // (1, 3) on the right.
    f.reference.at<cv::Vec3b>(3, 4) = cv::Vec3b(0, 0, 0);
    // The refinements arrive before the whole-pixel results here; storing those results leaves
    // them in place, and only release clears them.
    for (const Stored& st : c.stored)
      f.assembly.storeRefinement(st.rtcId, st.refLen, st.refW, *st.points, st.points->size());
    if (c.releasedBefore) f.assembly.release();
    // Keeps the buffer's allocation line out of the test output.
    testing::internal::CaptureStderr();
    f.assembleAll();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(f.assembly.refinementFits(), c.refined) << c.name;
    const MatrixMN& matrix = f.data.measurement();
    // Rows 0 and 1 belong to view 0, rows 4 and 5 to view 2.
    EXPECT_EQ(matrix.row(0)[0], c.refined ? 4.25 : 6.0) << c.name;
    EXPECT_EQ(matrix.row(1)[0], c.refined ? 7.5 : 4.0) << c.name;
    EXPECT_EQ(matrix.row(4)[0], c.refined ? 1.75 : 1.0) << c.name;
    EXPECT_EQ(matrix.row(5)[0], c.refined ? 2.5 : 3.0) << c.name;
    EXPECT_EQ(matrix.row(2)[0], 4.0) << c.name;  // the reference view is never refined
    EXPECT_EQ(f.data.buffer(0)[0].i, 6) << c.name;
    EXPECT_EQ(f.data.buffer(2)[0].j, 3) << c.name;
  }
}

// The requested 5 views are cut to 3, which gives 2 x 3 = 6 matrix rows. The second, smaller
// Malloc changes nothing, so one allocation line appears and the capacity stays 10.
TEST(TrajectData, MallocGrowsOnlyAndLimitsTheViews) {
  TrajectData data(5);
  EXPECT_EQ(data.views(), 3);
  EXPECT_EQ(data.buffer(0), nullptr);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(data.Malloc(10));
  ASSERT_TRUE(data.Malloc(4));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Malloc TrajectData object TrajectData::Malloc()\n");
  EXPECT_EQ(data.capacity(), 10);
  EXPECT_EQ(data.measurement().rows(), 6);
  EXPECT_EQ(data.measurement().cols(), 10);
  EXPECT_NE(data.buffer(2), nullptr);
  EXPECT_EQ(data.buffer(3), nullptr);
  EXPECT_EQ(data.buffer(-1), nullptr);
}

TEST(TrajectoryFiles, NamesCarryTheUnsignedFileNumber) {
  struct Case {
    int16_t number;
    const char* text;
  };
  // The number is padded to two digits but never cut, and -1 is sign-extended to 32 bits before it
  // is read as unsigned.
  const Case cases[] = {{0, "00"},    {5, "05"},          {7, "07"},       {12, "12"},
                        {123, "123"}, {-1, "4294967295"}, {32767, "32767"}};
  for (const Case& c : cases) EXPECT_EQ(fileNumberText(c.number), c.text);
  EXPECT_EQ(trajectoryFilePath("/d/", 3, 0), "/d/TrajectData03L.ijmnxyz");
  EXPECT_EQ(trajectoryFilePath("/d/", 3, 1), "/d/TrajectData03C.ijmnxyz");
  EXPECT_EQ(trajectoryFilePath("/d/", 3, 2), "/d/TrajectData03R.ijmnxyz");
}

TEST(TrajectoryFiles, WritesTheThreeFilesByteForByte) {
  TrajectData data(3);
  ASSERT_TRUE(data.Malloc(2));
  for (int view = 0; view < 3; ++view) {
    // The first column differs per view, so a file written from the wrong view's records would
    // show.
    data.buffer(view)[0] = IJMNXYZ{7 + view, 3, 5, 2, 1.5f, -2.25f, 100.0f};
    // Negative zero keeps its sign in the text, and 99.99f prints as 99.989998 because the nearest
    // float lies slightly below 99.99.
    data.buffer(view)[1] = IJMNXYZ{-1, -1, 6, 2, -0.0f, 0.1f, 99.99f};
  }
  const std::string dir = testsupport::testDirectory();
  const std::array<std::string, 3> paths = writeTrajectoryFiles(dir, 3, data, 2);
  const char letters[] = {'L', 'C', 'R'};
  for (int view = 0; view < 3; ++view) {
    EXPECT_EQ(paths[view], dir + "TrajectData03" + letters[view] + ".ijmnxyz");
    EXPECT_EQ(readFile(paths[view]), "# Created by IJMNXYZ data\n# Length : 2\n# Data :\n" +
                                         std::to_string(7 + view) +
                                         " 3 5 2 1.500000 -2.250000 100.000000\n"
                                         "-1 -1 6 2 -0.000000 0.100000 99.989998\n");
  }
}

TEST(TrajectoryFiles, ManyRecordsGiveLengthAndLineCount) {
  AssemblyFixture f;
  // Paints 30 rows of 40 pixels, 1200 in all.
  for (int p = 0; p < 1200; ++p) f.reference.at<cv::Vec3b>(p / 40, p % 40) = cv::Vec3b(9, 9, 9);
  f.assembleAll();
  // The directory is joined to the file name without a separator, so this ending becomes a prefix
  // of the names and keeps them apart from those of other tests.
  const std::string dir = testsupport::testDirectory() + "many_";
  const std::array<std::string, 3> paths = writeTrajectoryFiles(dir, 0, f.data, 1200);
  for (const std::string& path : paths) {
    const std::string text = readFile(path);
    // Three header lines and 1200 records, each closed by a line feed.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1203) << path;
    EXPECT_NE(text.find("\n# Length : 1200\n"), std::string::npos);
  }
}

TEST(TrajectoryFiles, UnwritableDirectoryGivesThreeErrors) {
  TrajectData data(3);
  ASSERT_TRUE(data.Malloc(1));
  const std::string dir = testsupport::testDirectory() + "readonly_dir/";
  mkdir(dir.c_str(), 0755);
  chmod(dir.c_str(), 0555);
  // For root the permission bits do not prevent writing, so the test then turns to a directory
  // that does not exist.
  const bool rootCanWrite = access(dir.c_str(), W_OK) == 0;
  testing::internal::CaptureStdout();
  const std::array<std::string, 3> paths =
      writeTrajectoryFiles(rootCanWrite ? "/nonexistent-dir/" : dir, 0, data, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR: Can't create Traject Data\nERROR: Can't create Traject Data\n"
            "ERROR: Can't create Traject Data\n");
  for (const std::string& path : paths) EXPECT_EQ(path, "FILE_CREATION_ERROR");
  // Gives back write permission so that the directory can be used or removed afterwards.
  chmod(dir.c_str(), 0755);
}

TEST(TrajectoryFiles, OnAFullDiskTheFilesOfTheEarlierRunStay) {
  testsupport::FullDisk disk(1u << 20);
  SKIP_UNLESS_MOUNTED(disk);
  AssemblyFixture f;
  for (int p = 0; p < 1200; ++p) f.reference.at<cv::Vec3b>(p / 40, p % 40) = cv::Vec3b(9, 9, 9);
  f.assembleAll();
  const std::string dir = disk.path() + "/";
  const std::array<std::string, 3> first = writeTrajectoryFiles(dir, 4, f.data, 2);
  std::vector<std::string> good;
  for (const std::string& path : first) good.push_back(readFile(path));
  ASSERT_TRUE(disk.fill());
  testing::internal::CaptureStdout();
  const std::array<std::string, 3> paths = writeTrajectoryFiles(dir, 4, f.data, 1200);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR: Can't create Traject Data\nERROR: Can't create Traject Data\n"
            "ERROR: Can't create Traject Data\n");
  for (int view = 0; view < 3; ++view) {
    EXPECT_EQ(paths[view], "FILE_CREATION_ERROR");
    EXPECT_EQ(readFile(first[view]), good[view]);
  }
  EXPECT_EQ(testsupport::strayFiles(disk.path(), "TrajectData04[LCR]\\.ijmnxyz"), "");
}

}  // namespace

}  // namespace recovery
