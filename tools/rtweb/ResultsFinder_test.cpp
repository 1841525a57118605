/*
 * Checks the search for the latest outputs against real files in a temporary folder. write() lays
 * out files with rising times, and findResults() must pick the newest of each kind and pass over
 * incomplete or hidden ones.
 */
#include "ResultsFinder.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace rtweb {
namespace {

namespace fs = std::filesystem;

class ResultsFinderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folder;
    // leftovers under the same name are removed first.
    base_ = fs::temp_directory_path() / ("rtweb_results_" + std::to_string(::getpid()));
    fs::remove_all(base_);
    fs::create_directories(base_);
  }
  void TearDown() override { fs::remove_all(base_); }
  // Files written later get later times, whatever the clock's resolution.
  void write(const std::string& relative) {
    fs::path path = base_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
    // The unnamed stream above is closed at the end of its statement, so no later flush overwrites
    // the time set here. The first file gets now + 1 s, the second now + 2 s.
    fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::seconds(++age_));
  }
  std::map<std::string, std::string> folders() {
    // The "app" key is skipped by the search, so its folder need not exist.
    return {{"results0", base_.string()}, {"app", "/nonexistent"}};
  }

  fs::path base_;
  int age_ = 0;
};

TEST_F(ResultsFinderTest, NothingYet) {
  auto found = findResults(folders());
  EXPECT_TRUE(found["surface"].is_null());
  EXPECT_TRUE(found["mesh"].is_null());
  EXPECT_TRUE(found["map"].empty());
}

TEST_F(ResultsFinderTest, TakesTheNewestSurfaceMeshAndMapRun) {
  write("reconstruction0/3d_shape.ftv");
  write("reconstruction0/3d_shape.bmp");
  write("reconstruction0/factorization00.obj");
  write("lonely/3d_shape.ftv");  // without its texture: not a surface
  write("reconstruction1/3d_shape.bmp");
  write("reconstruction1/3d_shape.ftv");
  write("reconstruction1/factorization01.obj");
  write("map/VRML/3DMap_20260101_100000_01.wrl");
  write("map/VRML/3DMap_20260101_100000_02.wrl");
  // Section 02 is written before 01, so the order expected below can come from the names and not
  // from the times.
  write("map/VRML/3DMap_20260102_100000_02.wrl");
  write("map/VRML/3DMap_20260102_100000_01.wrl");
  write("viewer.png");
  write("map/VRML/.3DMap_20260103_100000_Xa9b/3DMap_20260103_100000_01.wrl");  // being written
  // Hidden and without a texture beside it; reconstruction1 must remain the newest surface.
  write("reconstruction2/.3d_shape.ftv");
  auto found = findResults(folders());
  EXPECT_EQ(found["surface"]["path"], "reconstruction1/3d_shape.ftv");
  EXPECT_EQ(found["surface"]["folder"], "results0");
  EXPECT_EQ(found["surface"]["texture"], "reconstruction1/3d_shape.bmp");
  EXPECT_EQ(found["mesh"]["path"], "reconstruction1/factorization01.obj");
  EXPECT_EQ(found["screenshot"]["path"], "viewer.png");
  ASSERT_EQ(found["map"].size(), 2u);
  EXPECT_EQ(found["map"][0]["path"], "map/VRML/3DMap_20260102_100000_01.wrl");
  EXPECT_EQ(found["map"][1]["path"], "map/VRML/3DMap_20260102_100000_02.wrl");
}

}  // namespace
}  // namespace rtweb
