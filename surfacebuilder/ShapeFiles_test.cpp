/*
 * Checks that shape files are written with the right content, moved into storage as a pair, and
 * kept whole when a step fails. The names passed to the writer are relative, so the tests first
 * switch the process's working directory to a place of their own and switch back at the end. The
 * expected text is built separately from the grid, and the bitmap is checked through its header
 * fields and size. The full disk test runs outside the fixture, as its working directory has to
 * lie on the small disk.
 */
#include "ShapeFiles.h"
#include "tests/testing/FullDisk.h"
#include "tests/testing/TestFiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Each test works in a fresh working directory of its own.
class InWorkDir : public testing::Test {
 protected:
  // The old working directory is saved before the switch, since TearDown has to return to it.
  void SetUp() override {
    dir_ = testsupport::makeTempDir("shapefiles");
    previous_ = fs::current_path();
    fs::current_path(dir_);
  }
  // Leaves the directory before deleting it. The error_code form keeps a failed clean-up from
  // throwing.
  void TearDown() override {
    fs::current_path(previous_);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  fs::path dir_;
  fs::path previous_;
};

// The file as its format describes it, written with iostreams rather than printf.
std::string expectedFtv(const common::SurfaceGrid& grid, bool withTexture) {
  std::ostringstream out;
  // Fixed notation with six decimals matches what printf's %lf gives by default.
  out << std::fixed << std::setprecision(6);
  out << "# Created by 3D shape file\n\n";
  if (withTexture) out << "T 3d_shape.bmp\n\n";
  // Columns come before rows on this line, while the point lines below give the row first.
  out << "S 72 54\n\n";
  const char letters[] = {'d', 'u', 'v'};
  const char* counts[] = {"vertices", "texture-u", "texture-v"};
  for (int block = 0; block < 3; ++block) {
    for (uint32_t i = 0; i < grid.rows(); ++i) {
      for (uint32_t j = 0; j < grid.cols(); ++j) {
        const float value = block == 0   ? grid.point(i, j).z
                            : block == 1 ? grid.texCoord(i, j).u
                                         : grid.texCoord(i, j).v;
        out << letters[block] << ' ' << i << ' ' << j << ' ' << static_cast<double>(value) << '\n';
      }
    }
    out << '#' << grid.rows() * grid.cols() << ' ' << counts[block] << "\n\n";
  }
  return out.str();
}

size_t lineCount(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST_F(InWorkDir, WritesShapeFileAndTextureBitmap) {
  auto grid = surface::initialiseGrid(54, 72);
  grid->point(3, 4).z = -1.25f;
  cv::Mat texture(240, 320, CV_8UC3, cv::Scalar(255, 0, 0));
  ASSERT_TRUE(surface::writeShapeFiles("3d_shape", *grid, texture));

  const std::string ftv = testsupport::readFile("3d_shape.ftv");
  EXPECT_EQ(ftv, expectedFtv(*grid, true));
  // Three blocks of 54 * 72 = 3888 lines make 11664. The title, texture, size and three count
  // lines, each followed by a blank one, add 12.
  EXPECT_EQ(lineCount(ftv), 11676u);
  // The leading newline ties the match to the start of a line.
  EXPECT_NE(ftv.find("\nd 0 0 0.000000\n"), std::string::npos);
  EXPECT_NE(ftv.find("\nd 3 4 -1.250000\n"), std::string::npos);
  // The last of the 72 columns, index 71, lies at the right edge of the texture, where u reaches
  // 1.
  EXPECT_NE(ftv.find("\nu 0 71 1.000000\n"), std::string::npos);

  const std::string bmp = testsupport::readFile("3d_shape.bmp");
  // 54 bytes are the 14-byte file header and the 40-byte info header of a BMP, which the reads
  // below rely on.
  ASSERT_GE(bmp.size(), 54u);
  // Puts four bytes together with the lowest first. The cast to uint8_t keeps a byte above 127
  // from being sign-extended into the higher ones.
  auto le32 = [&bmp](size_t at) {
    return static_cast<int32_t>(
        static_cast<uint8_t>(bmp[at]) | static_cast<uint8_t>(bmp[at + 1]) << 8 |
        static_cast<uint8_t>(bmp[at + 2]) << 16 | static_cast<uint8_t>(bmp[at + 3]) << 24);
  };
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(le32(18), 320);
  EXPECT_EQ(le32(22), 240);
  EXPECT_EQ(static_cast<uint8_t>(bmp[28]), 24);  // bits per pixel
  EXPECT_EQ(le32(30), 0);                        // no compression
  // A row takes 320 * 3 = 960 bytes, already a multiple of four, so BMP adds no padding: 54 +
  // 230400 = 230454 bytes.
  EXPECT_EQ(bmp.size(), 54u + 320u * 240u * 3u);
}

TEST_F(InWorkDir, LeavesOutTextureLineWithoutTexture) {
  auto grid = surface::initialiseGrid(54, 72);
  ASSERT_TRUE(surface::writeShapeFiles("3d_shape", *grid, cv::Mat()));
  const std::string ftv = testsupport::readFile("3d_shape.ftv");
  EXPECT_EQ(ftv, expectedFtv(*grid, false));
  // Two lines fewer than with a texture: the "T" line and the blank one after it.
  EXPECT_EQ(lineCount(ftv), 11674u);
  EXPECT_FALSE(fs::exists("3d_shape.bmp"));
}

TEST_F(InWorkDir, FailsWritingNothingWhenShapeFileCannotBeCreated) {
  fs::create_directory("3d_shape.ftv");  // a directory where the file should go
  auto grid = surface::initialiseGrid(54, 72);
  EXPECT_FALSE(surface::writeShapeFiles("3d_shape", *grid, cv::Mat(240, 320, CV_8UC3)));
  // The texture given is not empty, so a bitmap would be here if the failed call had left one
  // behind.
  EXPECT_FALSE(fs::exists("3d_shape.bmp"));
}

TEST_F(InWorkDir, MovesFilesIntoStorageReplacingEarlierOnes) {
  struct Case {
    const char* what;
    bool storageExists;
    bool oldFilesInStorage;
    bool shapeFileWritten;
    bool bitmapWritten;
    bool succeeds;
  };
  const std::vector<Case> cases = {
      {"storage created when missing", false, false, true, true, true},
      {"files of an earlier run replaced", true, true, true, true, true},
      {"missing bitmap moves nothing", true, true, true, false, false},
      {"missing shape file moves nothing", true, true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path storage = dir_ / "store" / "3d_shape";
    // The cases share one working directory, so the storage and both working files are cleared
    // before each.
    fs::remove_all(dir_ / "store");
    fs::remove("3d_shape.bmp");
    fs::remove("3d_shape.ftv");
    if (c.storageExists) fs::create_directories(storage);
    if (c.oldFilesInStorage) {
      testsupport::writeFile(storage / "3d_shape.ftv", "old ftv");
      testsupport::writeFile(storage / "3d_shape.bmp", "old bmp");
    }
    if (c.shapeFileWritten) testsupport::writeFile("3d_shape.ftv", "new ftv");
    if (c.bitmapWritten) testsupport::writeFile("3d_shape.bmp", "new bmp");

    EXPECT_EQ(surface::moveIntoStorage("3d_shape", storage.string()), c.succeeds);
    // Both failing cases start with old files in storage, so the text expected there is "old ftv"
    // and "old bmp", untouched by the attempt.
    const std::string kept = c.oldFilesInStorage ? "old" : "";
    EXPECT_EQ(testsupport::readFile(storage / "3d_shape.ftv"), c.succeeds ? "new ftv" : kept + " ftv");
    EXPECT_EQ(testsupport::readFile(storage / "3d_shape.bmp"), c.succeeds ? "new bmp" : kept + " bmp");
    // A file remains in the working directory only if it was written and the move failed; a
    // successful move takes it away.
    EXPECT_EQ(fs::exists("3d_shape.ftv"), c.shapeFileWritten && !c.succeeds);
    EXPECT_EQ(fs::exists("3d_shape.bmp"), c.bitmapWritten && !c.succeeds);
    EXPECT_EQ(testsupport::strayFiles(storage.string(), "3d_shape\\.(ftv|bmp)"), "");
  }
}

// A full disk under the working directory and the storage: the stored surface of the
// earlier run stays whole, and no part of the new one is left anywhere.
TEST(ShapeFilesOnFullDisk, KeepTheLastGoodSurface) {
  testsupport::FullDisk disk(2u << 20);
  SKIP_UNLESS_MOUNTED(disk);
  const fs::path previous = fs::current_path();
  fs::current_path(disk.path());
  const std::string storage = disk.path() + "/3d_shape";
  auto grid = surface::initialiseGrid(54, 72);
  const cv::Mat texture(240, 320, CV_8UC3, cv::Scalar(10, 20, 30));
  // The first surface is written and stored while there is room, to give the good copy that the
  // later checks compare with.
  ASSERT_TRUE(surface::writeShapeFiles("3d_shape", *grid, texture));
  ASSERT_TRUE(surface::moveIntoStorage("3d_shape", storage));
  const std::string goodFtv = testsupport::readFile(storage + "/3d_shape.ftv");
  const std::string goodBmp = testsupport::readFile(storage + "/3d_shape.bmp");

  ASSERT_TRUE(disk.fill());
  // Changes one depth so that the new shape file would differ from the stored one; with equal
  // content a wrong replacement would go unnoticed.
  grid->point(1, 1).z = 7.0f;
  EXPECT_FALSE(surface::writeShapeFiles("3d_shape", *grid, texture));
  // The first pair was moved away and the failed write left no new one, so the move finds nothing
  // to take and returns before it touches the storage.
  EXPECT_FALSE(surface::moveIntoStorage("3d_shape", storage));
  EXPECT_EQ(testsupport::readFile(storage + "/3d_shape.ftv"), goodFtv);
  EXPECT_EQ(testsupport::readFile(storage + "/3d_shape.bmp"), goodBmp);
  EXPECT_EQ(testsupport::strayFiles(disk.path(), "3d_shape"), "");
  EXPECT_EQ(testsupport::strayFiles(storage, "3d_shape\\.(ftv|bmp)"), "");
  // Steps out of the disk's directory before the disk object goes out of scope at the end of the
  // test.
  fs::current_path(previous);
}

}  // namespace
