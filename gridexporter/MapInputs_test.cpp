/*
 * Runs checkPathList and the MapInputs readers on small files in a temporary directory and
 * compares results, stored values and console text. Where a test walks a table of reader cases,
 * each case gets a fresh MapInputs, so nothing carries over. Output is caught between
 * CaptureStdout and GetCapturedStdout; googletest allows one capture at a time, so a capture must
 * be fetched before the next begins. The expected strings repeat the messages letter for letter,
 * double blanks included, so a changed message has to be changed here as well.
 */
#include "MapInputs.h"

#include <gtest/gtest.h>

#include "testing/MapFixtures.h"
#include "tests/testing/TestFiles.h"

namespace mapchain {

namespace {

using mapfixtures::MeshPoint;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// googletest builds a new fixture object for each test and calls SetUp before its body. dir_ ends
// in a slash, so file names can be appended directly.
class MapInputsTest : public testing::Test {
 protected:
  void SetUp() override { dir_ = testsupport::makeTempDir("gridexporter") + "/"; }

  // A file that exists, with any content.
  std::string touch(const std::string& name) {
    testsupport::writeFile(dir_ + name, "x");
    return dir_ + name;
  }

  std::string dir_;
};

// One path is repeated to reach a given count, which works because duplicates are not rejected.
// The counts sit at the limits: 9 and 10 coefficient files, 1 and 10 objects, 11 images. The names
// a.OBJ and scene.JPEG show that the letter case of an extension does not matter.
TEST_F(MapInputsTest, ListChecksCountExistenceAndExtension) {
  const std::string calc = touch("a.calcresult");
  const std::string obj = touch("a.OBJ");
  const std::string img = touch("scene.JPEG");
  const std::string gif = touch("scene.gif");
  const struct {
    std::vector<std::string> paths;
    const PathListRule& rule;
    std::string output;
  } cases[] = {
      {{calc}, kCalcListRule, ""},
      {std::vector<std::string>(9, calc), kCalcListRule, ""},
      {std::vector<std::string>(10, calc), kCalcListRule,
       "ERROR: The number of input files is incorrect(CALC result file path)\n"},
      {{}, kCalcListRule, "ERROR: The number of input files is incorrect(CALC result file path)\n"},
      {{obj}, kObjectListRule, "ERROR: The number of input files is incorrect(Object file path)\n"},
      {std::vector<std::string>(10, obj), kObjectListRule, ""},
      {std::vector<std::string>(11, img), kImageListRule,
       "ERROR: The number of input files is incorrect(Image file path)\n"},
      {{img, img}, kImageListRule, ""},
      {{img, gif}, kImageListRule, "ERROR: This input extension is invalid(Image file path)\n"},
      {{obj, dir_ + "missing.obj"},
       kObjectListRule,
       "ERROR: The input file path is not found(Object file path)\n"},
      // The first failing entry ends the check.
      {{dir_ + "missing.obj", img},
       kObjectListRule,
       "ERROR: The input file path is not found(Object file path)\n"},
      {{obj, calc}, kObjectListRule, "ERROR: This input extension is invalid(Object file path)\n"},
  };
  for (const auto& c : cases) {
    CaptureStdout();
    const bool ok = checkPathList(c.paths, c.rule);
    // Fetching the text ends the capture, so a failed assertion can print its own message to the
    // real stdout.
    EXPECT_EQ(GetCapturedStdout(), c.output) << c.paths.size() << " entries, " << c.rule.label;
    EXPECT_EQ(ok, c.output.empty());
  }
}

// In the first file the row starting with 8 replaces the row starting with 1; the second has only
// a comment line and succeeds all the same. The compared values are exact in float, so plain
// equality is enough.
TEST_F(MapInputsTest, CoefficientFileKeepsItsLastDataRow) {
  mapfixtures::writeCalcFile(dir_ + "two.calcresult",
                             {{1, 2, 3, 4, 5, 6, 7}, {8, -9, 1, 2, 3, 4, 5.5f}});
  testsupport::writeFile(dir_ + "empty.calcresult", "# Created by WarpFitter\n");
  MapInputs inputs;
  CaptureStdout();
  ASSERT_TRUE(inputs.readCalcFiles({dir_ + "two.calcresult", dir_ + "empty.calcresult"}));
  EXPECT_EQ(GetCapturedStdout(), "Read the file(" + dir_ + "two.calcresult)\nRead the file(" +
                                     dir_ + "empty.calcresult)\n");
  ASSERT_EQ(inputs.calcCount(), 2u);
  EXPECT_EQ(inputs.calcResult(0).affine_x, 8.0f);
  EXPECT_EQ(inputs.calcResult(0).affine_y, -9.0f);
  EXPECT_EQ(inputs.calcResult(0).depth, 5.5f);
  EXPECT_EQ(inputs.calcResult(1).affine_x, 0.0f);  // no data row leaves the record at zero
}

TEST_F(MapInputsTest, CoefficientFileFormatErrors) {
  // Too few values, too many, a last one that is no number, and seven good numbers that fail only
  // because of the double blank.
  const char* rows[] = {"1 2 3 4 5 6\n", "1 2 3 4 5 6 7 8\n", "1 2 3 4 5 6 x\n",
                        "1 2 3  4 5 6 7\n"};
  for (const char* row : rows) {
    testsupport::writeFile(dir_ + "bad.calcresult", std::string("# header\n") + row);
    MapInputs inputs;
    CaptureStdout();
    EXPECT_FALSE(inputs.readCalcFiles({dir_ + "bad.calcresult"})) << row;
    EXPECT_EQ(GetCapturedStdout(), "Read the file(" + dir_ +
                                       "bad.calcresult)\nERROR: Calculation result file format "
                                       "is invalid\n")
        << row;
  }
  MapInputs inputs;
  CaptureStdout();
  EXPECT_FALSE(inputs.readCalcFiles({dir_ + "missing.calcresult"}));
  // Looks for the error alone, as the "Read the file" line is printed ahead of it.
  EXPECT_NE(GetCapturedStdout().find("ERROR: Failed to read the calculation result file\n"),
            std::string::npos);
}

// a.obj makes a round trip: the fixture writes height 2.5 as z -2.5 and the reader negates it
// back. b.obj is written by hand: its vn and f lines are ignored whatever their field count, and
// its z of 3 is stored as -3.
TEST_F(MapInputsTest, ReadsAnObjectFileOfTheShapeRecovery) {
  const std::vector<MeshPoint> points = {
      {0.0f, 0.5f, 2.5f}, {1.0f, 1.0f, -1.0f}, {0.25f, 0.0f, 0.0f}};
  mapfixtures::writeObjFile(dir_ + "a.obj", points);
  testsupport::writeFile(dir_ + "b.obj", "vn 1 2 3 4 5\nvn\nv 1 2 3\nvt 0.5 0.5\nf 1/1\n");
  MapInputs inputs;
  CaptureStdout();
  ASSERT_TRUE(inputs.readObjectFiles({dir_ + "a.obj", dir_ + "b.obj"}));
  GetCapturedStdout();
  ASSERT_EQ(inputs.sectionCount(), 2u);
  const MeshSection& a = inputs.section(0);
  ASSERT_EQ(a.vertices.size(), 3u);
  ASSERT_EQ(a.texCoords.size(), 3u);
  EXPECT_EQ(a.vertices[0].z, 2.5f);  // the file holds -2.5: heights are negated depths
  EXPECT_EQ(a.vertices[1].z, -1.0f);
  EXPECT_EQ(a.texCoords[1].u, 1.0f);
  EXPECT_EQ(a.texCoords[2].u, 0.25f);
  ASSERT_EQ(inputs.section(1).vertices.size(), 1u);
  EXPECT_EQ(inputs.section(1).vertices[0].z, -3.0f);
}

// Each bad file stands first in a list of two, so the exact output proves both the message and the
// stop. The 100 vertices against 99 texture coordinates are well formed line by line and fail only
// when the counts are compared.
TEST_F(MapInputsTest, ObjectFileErrorsNameTheFileAndStopTheList) {
  std::string hundredVertices;
  for (int k = 0; k < 100; ++k) hundredVertices += "v 1 2 3\n";
  for (int k = 0; k < 99; ++k) hundredVertices += "vt 0.5 0.5\n";
  // Format errors end the reading at the offending line, before the counts are compared: "v 1 2 3
  // 4" gives five fields where four are needed, so its lack of a vt line is not what gets
  // reported. A lone vt line is well formed and fails later, with 1 against 0.
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {hundredVertices, "ERROR: Mismatch of the number of 3D data"},
      {"v 1 2 3\nvt 0.5 -0.001\n", "ERROR: This value of axis is out of range"},
      {"v 1 2 3\nvt 1.001 0.5\n", "ERROR: This value of axis is out of range"},
      {"v 1 2 3\nvt nan 0.5\n", "ERROR: This value of axis is out of range"},
      {"v 1 2\nvt 0.5 0.5\n", "ERROR: Object data format is invalid"},
      {"v 1 2 3 4\n", "ERROR: Object data format is invalid"},
      {"v 1 2 3\nvt 0.5 0.5 0\n", "ERROR: Object data format is invalid"},
      {"v 1 2 z\n", "ERROR: Object data format is invalid"},
      {"v 1  2 3\n", "ERROR: Object data format is invalid"},
      // Without a single vertex nothing counts as missing, yet there is no mesh.
      {"", "ERROR: Object data format is invalid"},
      {"# Created by AWOFormatter\n\nmtllib c1_0.mtl\n\ng obj1\nusemtl mat1\nf 1/1 2/2 3/3\n",
       "ERROR: Object data format is invalid"},
      {std::string("\x8f\x02 q\xff\n\x01zz \x7f\n", 12), "ERROR: Object data format is invalid"},
      {"vt 0.5 0.5\n", "ERROR: Mismatch of the number of 3D data"},
  };
  const std::vector<MeshPoint> good = {{0.5f, 0.5f, 1.0f}};
  mapfixtures::writeObjFile(dir_ + "good.obj", good);
  for (const auto& c : cases) {
    testsupport::writeFile(dir_ + "bad.obj", c.text);
    MapInputs inputs;
    CaptureStdout();
    EXPECT_FALSE(inputs.readObjectFiles({dir_ + "bad.obj", dir_ + "good.obj"}));
    // The second file is not read after the first failed.
    EXPECT_EQ(GetCapturedStdout(), "Read the file(" + dir_ + "bad.obj)\n" + c.message +
                                       "\nError file : " + dir_ + "bad.obj\n")
        << c.text;
  }
}

// One file of each kind is enough, since a list may repeat a path. 1, 2, 2 fits as 1 + 1 = 2; 1,
// 3, 3 lacks a link; 1, 2, 3 has an image too many; 9, 10, 10 fills the arrays to their limits.
TEST_F(MapInputsTest, RelevanceNeedsOneLinkPerNeighbourPairAndOneImagePerMesh) {
  mapfixtures::writeCalcFile(dir_ + "c.calcresult", {{1, 2, 3, 4, 5, 6, 7}});
  mapfixtures::writeObjFile(dir_ + "m.obj", {{0.5f, 0.5f, 1.0f}});
  const std::string img = touch("i.png");
  const struct {
    size_t calcs, objects, images;
    bool related;
  } cases[] = {
      {1, 2, 2, true}, {1, 3, 3, false}, {2, 3, 3, true}, {1, 2, 3, false}, {9, 10, 10, true}};
  for (const auto& c : cases) {
    MapInputs inputs;
    CaptureStdout();
    ASSERT_TRUE(inputs.readCalcFiles(std::vector<std::string>(c.calcs, dir_ + "c.calcresult")));
    ASSERT_TRUE(inputs.readObjectFiles(std::vector<std::string>(c.objects, dir_ + "m.obj")));
    ASSERT_TRUE(inputs.storeImagePaths(std::vector<std::string>(c.images, img)));
    // Throws away the readers' progress lines; the new capture then holds the output of
    // checkRelevance alone.
    GetCapturedStdout();
    CaptureStdout();
    EXPECT_EQ(inputs.checkRelevance(), c.related);
    EXPECT_EQ(GetCapturedStdout(), c.related ? "" : "ERROR: The relevance of file  is incorrect\n");
  }
}

// The same object is used again after a failed call: the second list replaces the first, and the
// count becomes 3. Only the missing path is printed, not the good one before it.
TEST_F(MapInputsTest, StoredImagePathsAreCheckedAgain) {
  const std::string img = touch("i.png");
  MapInputs inputs;
  CaptureStdout();
  EXPECT_FALSE(inputs.storeImagePaths({img, dir_ + "gone.png"}));
  EXPECT_EQ(GetCapturedStdout(), "Error file : " + dir_ + "gone.png\n");
  CaptureStdout();
  EXPECT_TRUE(inputs.storeImagePaths({img, img, img}));
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(inputs.imageCount(), 3u);
  EXPECT_EQ(inputs.imagePath(2), img);
}

}  // namespace

}  // namespace mapchain
