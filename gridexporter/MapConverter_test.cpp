/*
 * Runs whole conversions on small generated meshes and images in a temporary directory and checks
 * the files on disk, the printed lines and the statistics kept by the converter. The fixture
 * writes the input files, loads them through MapInputs and converts them into a VRML folder beside
 * them; tests then find the results through the run stamp. One test calls the world writer
 * directly to pin its text. The failure cases check that a run ends with a single error line and
 * leaves no files of its own, while those of earlier runs stay.
 */
#include "MapConverter.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <regex>

#include "VrmlWorldWriter.h"
#include "common/Console.h"
#include "testing/MapFixtures.h"
#include "tests/testing/FullDisk.h"
#include "tests/testing/TestFiles.h"

namespace mapchain {

namespace {

namespace fs = std::filesystem;
using mapfixtures::MeshPoint;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Outcome of one reader run; exitCode is -1 when the process did not end by a normal exit, for
// example by a signal.
struct CheckResult {
  int exitCode;
  std::string out;
};

// Runs the Coin3D reader over a world.
CheckResult checkWorld(const std::string& world) {
#ifdef VRML_WORLD_CHECK
  // The quotes keep a path with spaces in one argument, and 2>&1 brings the reader's error text
  // into the output that a failed expectation prints.
  const std::string command = std::string(VRML_WORLD_CHECK) + " '" + world + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[512];
  while (std::fgets(buffer, sizeof(buffer), pipe)) out += buffer;
  // pclose returns a wait status, not the exit code itself, hence the unpacking in the next line.
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
#else
  // A build without the reader reports success, so the exit code checks pass and the remaining
  // expectations still run.
  return {0, "unchecked"};
#endif
}

class MapConverterTest : public testing::Test {
 protected:
  void SetUp() override {
    // Ends in a slash because the tests build their paths by plain concatenation.
    dir_ = testsupport::makeTempDir("gridexporter") + "/";
    cv::imwrite(dir_ + "content.png", mapfixtures::contentImage());
  }

  // Loads `meshes` (one object file each) with coefficient rows (affine_x, affine_y) and the
  // content image for every section.
  void load(const std::vector<std::vector<MeshPoint>>& meshes,
            const std::vector<std::pair<float, float>>& offsets,
            std::vector<std::string> images = {}) {
    // Each link joins a section to the one before it, so callers pass one offset pair fewer than
    // meshes: two meshes with one pair, ten with nine.
    std::vector<std::string> objects, calcs;
    for (size_t s = 0; s < meshes.size(); ++s) {
      objects.push_back(dir_ + "m" + std::to_string(s) + ".obj");
      mapfixtures::writeObjFile(objects.back(), meshes[s]);
      // Fills only the missing entries; a test that swaps one image has to name those before it as
      // well.
      if (images.size() <= s) images.push_back(dir_ + "content.png");
    }
    for (size_t k = 0; k < offsets.size(); ++k) {
      calcs.push_back(dir_ + "c" + std::to_string(k) + ".calcresult");
      // The converter uses just the two offsets of a row; the other five numbers only complete it.
      mapfixtures::writeCalcFile(calcs.back(),
                                 {{offsets[k].first, offsets[k].second, 1, 2, 3, 4, 5}});
    }
    // Swallows what loading prints, so that it does not mix with the output of the test. The
    // conversion is captured separately.
    CaptureStdout();
    ASSERT_TRUE(inputs_.readCalcFiles(calcs));
    ASSERT_TRUE(inputs_.readObjectFiles(objects));
    ASSERT_TRUE(inputs_.storeImagePaths(images));
    ASSERT_TRUE(inputs_.checkRelevance());
    GetCapturedStdout();
  }

  bool convert(std::string* output = nullptr) { return convertInto(dir_ + "VRML", output); }
  bool convertInto(const std::string& outputDir, std::string* output) {
    CaptureStdout();
    const bool ok = converter_.convert(inputs_, outputDir);
    const std::string text = GetCapturedStdout();
    if (output) *output = text;
    return ok;
  }

  // Takes the section number counted from 1 and pads it to two digits as the converter does. The
  // stamp is that of the last run, so the path means something only after convert().
  std::string sectionPath(int section, const char* extension) const {
    return dir_ + "VRML/3DMap" + converter_.runStamp() + (section < 10 ? "0" : "") +
           std::to_string(section) + extension;
  }

  std::string dir_;
  MapInputs inputs_;
  MapConverter converter_;
};

// Rises along both axes and is at least 1 for the cells used here. No cell is therefore zero, and
// the crop keeps the full rectangle of the mesh.
float slope(int x, int z) { return 1.0f + 0.1f * x + 0.05f * z; }

TEST_F(MapConverterTest, WorldFileIsWrittenByteForByte) {
  HeightGrid grid;
  grid.reset(3, 2);
  // The last value is too small for six decimals and must appear as -0.000000, sign included. The
  // values fill the grid row by row: k = 4 goes to cell (1, 1).
  const float heights[6] = {1.0f, -2.5f, 0.125f, 4.0f, 5.0f, -0.0000004f};
  for (int k = 0; k < 6; ++k) grid.at(k % 3, k / 3) = heights[k];
  ASSERT_TRUE(writeVrmlWorld(dir_ + "w.wrl", grid, 12.5f, -3.25f, "3DMap_x_01.jpg"));
  EXPECT_EQ(testsupport::readFile(dir_ + "w.wrl"),
            "#VRML V2.0 utf8\n"
            "Transform {\n"
            "  translation 12.500000 -3.250000 0\n"
            "  rotation 1 0 0 1.5708\n"
            "  children [\n"
            "    Shape {\n"
            "      geometry ElevationGrid {\n"
            "        xDimension 3\n"
            "        zDimension 2\n"
            "        xSpacing 1\n"
            "        zSpacing 1\n"
            "        height [\n"
            "          1.000000,-2.500000,0.125000\n"
            "          ,4.000000,5.000000,-0.000000\n"
            "        ]\n"
            "      }\n"
            "      appearance Appearance {\n"
            "        material Material {}\n"
            "        texture ImageTexture {\n"
            "        url \"3DMap_x_01.jpg\"\n"
            "        }\n"
            "      }\n"
            "    }\n"
            "  ]\n"
            "}\n");
  cv::imwrite(dir_ + "3DMap_x_01.jpg", mapfixtures::contentImage());  // the reader loads it
  const CheckResult check = checkWorld(dir_ + "w.wrl");
  EXPECT_EQ(check.exitCode, 0) << check.out;

  // A world that cannot be created, or whose lines do not reach the disk, is no world.
  // The disk full is one of the test's own where it can be mounted, not the system's
  // /dev/full, which a faulty writer running as root could replace.
  testsupport::FullDisk disk(256 * 1024);
  // Falls back to the system device when the small disk cannot be mounted or filled, so the case
  // of a full disk is tried either way.
  const std::string full =
      disk.mounted() && disk.fill() ? disk.path() + "/w.wrl" : std::string("/dev/full");
  for (const std::string& path : {dir_ + "no/such/dir/w.wrl", full}) {
    CaptureStdout();
    EXPECT_FALSE(writeVrmlWorld(path, grid, 0, 0, "t.jpg")) << path;
    EXPECT_EQ(GetCapturedStdout(), "ERROR: Can't create output file of GridExporter\n") << path;
  }
}

TEST_F(MapConverterTest, TwoSectionsArePlacedByTheirLink) {
  load({mapfixtures::cellPoints(10, 60, 5, 40, slope),
        mapfixtures::cellPoints(20, 80, 10, 50, slope)},
       {{7.75f, 3.5f}});
  std::string output;
  ASSERT_TRUE(convert(&output));
  EXPECT_EQ(output, "");  // success prints nothing; the component prints the lines
  EXPECT_TRUE(std::regex_match(converter_.runStamp(), std::regex("_[0-9]{8}_[0-9]{6}_")));

  // The first section stays at the origin. The second moves by its link, with the y offset
  // negated: 3.5 becomes -3.5.
  const char* translations[] = {"  translation 0.000000 0.000000 0\n",
                                "  translation 7.750000 -3.500000 0\n"};
  // Cell ranges include both ends: 10 to 60 gives 51 columns and 5 to 40 gives 36 rows, 1836
  // heights in all; the second section has 61 x 41 = 2501.
  const int columns[] = {51, 61}, rows[] = {36, 41};
  for (int s = 1; s <= 2; ++s) {
    const std::string world = testsupport::readFile(sectionPath(s, ".wrl"));
    EXPECT_NE(world.find(translations[s - 1]), std::string::npos) << world.substr(0, 80);
    // The world names its texture without a directory, so the pair can be moved together.
    const std::string textureName = fs::path(sectionPath(s, ".jpg")).filename().string();
    EXPECT_NE(world.find("url \"" + textureName + "\"\n"), std::string::npos);

    const CheckResult check = checkWorld(sectionPath(s, ".wrl"));
    EXPECT_EQ(check.exitCode, 0) << check.out;
#ifdef VRML_WORLD_CHECK
    const int heights = columns[s - 1] * rows[s - 1];
    EXPECT_NE(
        check.out.find(common::format("grid %d %d %d\n", columns[s - 1], rows[s - 1], heights)),
        std::string::npos)
        << check.out;
#endif
  }

  // The texture is the content box of the image, upside down.
  const cv::Mat texture = cv::imread(sectionPath(1, ".jpg"), cv::IMREAD_COLOR);
  ASSERT_EQ(texture.size(), cv::Size(100, 80));
  const cv::Mat image = mapfixtures::contentImage();
  const cv::Vec3b expectedTopLeft = image.at<cv::Vec3b>(89, 20);  // bottom row of the box
  const cv::Vec3b topLeft = texture.at<cv::Vec3b>(1, 1);
  // JPEG is lossy, so the colour is compared with a tolerance, and one pixel in from the corner.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(topLeft[c], expectedTopLeft[c], 24) << c;

  // The second grid takes the first one's mean and spread.
  EXPECT_NEAR(converter_.stats(1).mean, converter_.stats(0).mean, 1e-4);
  EXPECT_NEAR(converter_.stats(1).standardDeviation, converter_.stats(0).standardDeviation, 1e-4);
  // The first section has nothing to be fitted to, so its scale keeps the initial 0.
  EXPECT_EQ(converter_.stats(0).scale, 0.0f);
}

TEST_F(MapConverterTest, OppositeSectionIsMirroredOnlyWhereItOverlaps) {
  // Falls along both axes but stays positive within the mesh, with 12 at cell (60, 40), so the
  // crop sees the same rectangle as for the first section.
  auto falling = [](int x, int z) { return 20.0f - 0.1f * x - 0.05f * z; };
  const auto first = mapfixtures::cellPoints(10, 60, 5, 40, slope);
  const auto second = mapfixtures::cellPoints(10, 60, 5, 40, falling);
  const struct {
    float dx;
    bool mirrored;
  } cases[] = {{0.0f, true}, {200.0f, false}};
  // With no shift the two slopes face each other and the second is mirrored. An offset of 200 lies
  // beyond the 120 columns, so no cell has a partner and the grid keeps its direction.
  for (const auto& c : cases) {
    load({first, second}, {{c.dx, 0.0f}});
    ASSERT_TRUE(convert());
    const HeightGrid& grid = converter_.workingGrid(1);
    // Compares one column in from each side, since smoothing blends the outermost columns with
    // their neighbours.
    const bool risesLikeTheFirst = grid.at(grid.xDimension() - 2, 5) > grid.at(1, 5);
    EXPECT_EQ(risesLikeTheFirst, c.mirrored) << c.dx;
  }
}

// A flat grid has no spread to scale, so the scale is 0 and each cell receives the target mean
// itself. That is why the heights are compared exactly and not within a tolerance.
TEST_F(MapConverterTest, ConstantSectionTakesThePreviousMean) {
  load({mapfixtures::cellPoints(10, 60, 5, 40, slope),
        mapfixtures::cellPoints(10, 60, 5, 40, [](int, int) { return 3.0f; })},
       {{0.0f, 0.0f}});
  ASSERT_TRUE(convert());
  const HeightGrid& grid = converter_.workingGrid(1);
  for (int z = 0; z < grid.zDimension(); ++z) {
    for (int x = 0; x < grid.xDimension(); ++x) {
      ASSERT_EQ(grid.at(x, z), converter_.stats(0).mean) << x << "," << z;
    }
  }
  EXPECT_EQ(converter_.stats(1).scale, 0.0f);
}

TEST_F(MapConverterTest, TenSectionsShareOneStampAndAccumulateOffsets) {
  const std::vector<std::vector<MeshPoint>> meshes(10,
                                                   mapfixtures::cellPoints(0, 30, 0, 20, slope));
  // Ten sections need nine links. The last one therefore lies at 9 * 1.5 = 13.5 and -(9 * 2) =
  // -18, as checked at the end.
  load(meshes, std::vector<std::pair<float, float>>(9, {1.5f, 2.0f}));
  ASSERT_TRUE(convert());
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_ + "VRML")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  // Two files for each of ten sections. The count would also show a staging folder left behind, as
  // the iterator lists hidden entries too.
  ASSERT_EQ(names.size(), 20u);
  for (int s = 1; s <= 10; ++s) {
    // Sorted by name, the two-digit numbers keep the sections in order and .jpg comes before .wrl,
    // so section s has entries 2(s - 1) and 2(s - 1) + 1.
    EXPECT_EQ(names[2 * (s - 1)], fs::path(sectionPath(s, ".jpg")).filename().string());
    EXPECT_EQ(names[2 * (s - 1) + 1], fs::path(sectionPath(s, ".wrl")).filename().string());
  }
  EXPECT_NE(
      testsupport::readFile(sectionPath(10, ".wrl")).find("translation 13.500000 -18.000000 0\n"),
      std::string::npos);
}

TEST_F(MapConverterTest, UnusableImagesEndTheRunAtTheirSection) {
  // OpenCV orders channels blue, green, red, so this is pure blue. The next two images add one
  // column or one row of another colour, and the table expects these to be refused as well.
  cv::imwrite(dir_ + "blue.png", cv::Mat(40, 40, CV_8UC3, cv::Scalar(255, 0, 0)));
  cv::Mat column(40, 40, CV_8UC3, cv::Scalar(255, 0, 0));
  column.col(7).setTo(cv::Scalar(10, 200, 30));
  cv::imwrite(dir_ + "column.png", column);
  cv::Mat row(40, 40, CV_8UC3, cv::Scalar(255, 0, 0));
  row.row(3).setTo(cv::Scalar(10, 200, 30));
  cv::imwrite(dir_ + "row.png", row);
  cv::imwrite(dir_ + "grey.png", cv::Mat(40, 40, CV_8UC1, cv::Scalar(128)));
  testsupport::writeFile(dir_ + "text.png", "not an image");
  cv::Mat deep(40, 40, CV_16UC3, cv::Scalar(65535, 30000, 1000));  // 16 bits: brought to 8
  cv::imwrite(dir_ + "deep.png", deep);
  const struct {
    const char* image;
    const char* output;
  } cases[] = {
      {"blue.png", "ERROR: Image data format is invalid\n"},
      {"column.png", "ERROR: Image data format is invalid\n"},
      {"row.png", "ERROR: Image data format is invalid\n"},
      {"grey.png", "ERROR: Only a color image is effective\n"},
      {"text.png", "ERROR: Image data format is invalid\n"},
      {"deep.png", ""},
  };
  const auto mesh = mapfixtures::cellPoints(0, 30, 0, 20, slope);
  for (const auto& c : cases) {
    // Removes the result of the case before, so that each run has to create the directory itself
    // and a failed one has to take it away again.
    fs::remove_all(dir_ + "VRML");
    // The image under test belongs to the second section. The first section has already been
    // written to the staging folder when the run fails.
    load({mesh, mesh}, {{0, 0}}, {dir_ + "content.png", dir_ + c.image});
    std::string output;
    // An empty expected text stands for success, which prints nothing.
    EXPECT_EQ(convert(&output), std::string(c.output).empty()) << c.image;
    EXPECT_EQ(output, c.output) << c.image;
    // A failed run leaves nothing of its own, not even the directory it made; a whole run
    // leaves both sections.
    const bool whole = std::string(c.output).empty();
    EXPECT_EQ(fs::exists(dir_ + "VRML"), whole) << c.image;
    for (int section : {1, 2}) {
      // The stamp is set at the start of convert(), so these paths also name the files that a
      // failed run would have left.
      EXPECT_EQ(fs::exists(sectionPath(section, ".jpg")), whole) << c.image << section;
      EXPECT_EQ(fs::exists(sectionPath(section, ".wrl")), whole) << c.image << section;
    }
  }
}

TEST_F(MapConverterTest, FailedRunKeepsEarlierRunsAndLeavesNoneOfItsFiles) {
  const auto mesh = mapfixtures::cellPoints(0, 30, 0, 20, slope);
  cv::imwrite(dir_ + "blue.png", cv::Mat(40, 40, CV_8UC3, cv::Scalar(255, 0, 0)));
  // Ten sections, the last one unusable: nine were written before it failed.
  std::vector<std::string> images(9, dir_ + "content.png");
  images.push_back(dir_ + "blue.png");
  load(std::vector<std::vector<MeshPoint>>(10, mesh),
       std::vector<std::pair<float, float>>(9, {1, 1}), images);
  // Made before the run, so the converter does not count the directory as its own and must leave
  // it in place after the failure.
  fs::create_directory(dir_ + "VRML");
  testsupport::writeFile(dir_ + "VRML/3DMap_earlier_01.wrl", "an earlier run");
  std::string output;
  EXPECT_FALSE(convert(&output));
  EXPECT_EQ(output, "ERROR: Image data format is invalid\n");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_ + "VRML"))
    names.push_back(entry.path().filename().string());
  // Comparing the whole listing also rules out a leftover staging folder or any of the nine
  // finished sections.
  EXPECT_EQ(names, std::vector<std::string>{"3DMap_earlier_01.wrl"});
  EXPECT_EQ(testsupport::readFile(dir_ + "VRML/3DMap_earlier_01.wrl"), "an earlier run");
}

TEST_F(MapConverterTest, OutputDirectoryThatCannotBeMadeFailsTheRun) {
  const auto mesh = mapfixtures::cellPoints(0, 30, 0, 20, slope);
  load({mesh, mesh}, {{0, 0}});
  // A plain file of that name makes mkdir fail, and the directory check that follows refuses it,
  // so the run ends before any section is built.
  testsupport::writeFile(dir_ + "VRML", "a file where the directory should be");
  std::string output;
  EXPECT_FALSE(convert(&output));
  EXPECT_EQ(output, "ERROR: Can't create output file directory\n");
}

// The output directory on a disk that is full: the run fails with its line and leaves the
// earlier run's world as it was, and nothing of its own.
TEST_F(MapConverterTest, AFullDiskFailsTheRunAndKeepsEarlierRuns) {
  testsupport::FullDisk disk(1u << 20);
  // Without the mounted disk there is nothing to test, and the test is skipped instead of failing.
  SKIP_UNLESS_MOUNTED(disk);
  const auto mesh = mapfixtures::cellPoints(0, 30, 0, 20, slope);
  load({mesh, mesh}, {{0, 0}});
  const std::string output = disk.path() + "/VRML";
  // The directory and the earlier world have to exist before the disk is filled, as there would be
  // no room for the world's text afterwards.
  fs::create_directory(output);
  testsupport::writeFile(output + "/3DMap_earlier_01.wrl", "an earlier run");
  ASSERT_TRUE(disk.fill());
  std::string lines;
  EXPECT_FALSE(convertInto(output, &lines));
  // Each section writes its texture before its world, so the texture's message is the one that
  // ends the run.
  EXPECT_EQ(lines, "ERROR: Can't create texture file\n");
  // The pattern names the one file allowed to remain; an empty result means that nothing else was
  // found.
  EXPECT_EQ(testsupport::strayFiles(output, "3DMap_earlier_01\\.wrl"), "");
  EXPECT_EQ(testsupport::readFile(output + "/3DMap_earlier_01.wrl"), "an earlier run");
}

}  // namespace

}  // namespace mapchain
