// The surfacebuilder program among its neighbours: a test peer sends meshes and asks the
// creation status service, image sets come through the operator tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include <opencv2/imgcodecs.hpp>

#include "ShapeFiles.h"
#include "SurfaceGrid.h"
#include "testing/PeerMesh.h"
#include "tests/testing/FullDisk.h"
#include "tests/testing/ProcessFixture.h"

namespace fs = std::filesystem;
using testsupport::Program;

using testsupport::readFile;

namespace {

const std::string kBuilder = "SurfaceBuilder0.rtc";
const std::string kPeer = "SurfacePeer0.rtc";
const std::string kIdentifier = "21314";  // the builder's identifier, 0x5342

// The shape file the peer's mesh should give, made here with the same library.
std::string expectedShapeFile(const std::string& dir) {
  surface::ReceivedMesh mesh;
  for (const peermesh::Point& p : peermesh::points()) {
    mesh.vertices.push_back({p.x, p.y, p.z});
    mesh.texCoords.push_back({p.u, p.v});
  }
  mesh.depthMin = peermesh::kDepthMin;
  mesh.depthMax = peermesh::kDepthMax;
  auto grid = surface::initialiseGrid(surface::kGridRows, surface::kGridCols);
  EXPECT_TRUE(surface::createDepths(*grid, mesh, surface::kDepthScale));
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  EXPECT_TRUE(surface::writeShapeFiles("3d_shape", *grid, cv::Mat(240, 320, CV_8UC3)));
  fs::current_path(previous);
  return readFile(dir + "/3d_shape.ftv");
}

class SurfaceBuilderProcess : public testsupport::ProcessTest {
 protected:
  void SetUp() override { startIn(dir); }

  void startIn(const std::string& where) {
    base = where;
    // A copy of the program of its own, so its storage directory is this test's alone.
    fs::create_directories(base + "/bin");
    fs::copy_file(testsupport::programPath("surfacebuilder"), base + "/bin/surfacebuilder");
    storage = base + "/bin/3d_shape";
    work = base + "/work";
    builder = &start(base + "/bin/surfacebuilder", work, {{"exec_cxt.periodic.rate", builderRate}});
    peer = &start(testsupport::programPath("surfacebuilder_test_peer"), base + "/peer",
                  {{"exec_cxt.periodic.rate", "20"}});
    ASSERT_TRUE(builder->waitForLine("absolute dir path: " + storage)) << builder->transcript();
    tool({"wait", kBuilder, "--state", "inactive"});
    tool({"wait", kPeer, "--state", "inactive"});
    tool({"con", kPeer + ":Mesh", kBuilder + ":Result_factorization"});
    tool({"con", kBuilder + ":ImgOut", kPeer + ":Texture"});
    tool({"con", kBuilder + ":Result_3DShape", kPeer + ":Shape"});
    tool({"con", kBuilder + ":Storage_dir_path", kPeer + ":Path"});
    tool({"con", kPeer + ":Status", kBuilder + ":Control3DShapeServ"});
    tool({"act", kPeer});
    tool({"act", kBuilder});
    ASSERT_TRUE(builder->waitForLine("ReqCreation3DObjResultStatus: 0")) << builder->transcript();

    cv::Mat centre(240, 320, CV_8UC3, cv::Scalar(10, 200, 30));
    cv::Mat side(240, 320, CV_8UC3, cv::Scalar(90, 20, 160));
    cv::imwrite(base + "/centre.png", centre);
    cv::imwrite(base + "/side.png", side);
  }

  void command(const std::string& text) { inject(kPeer + ":Command", "--string", {text}); }
  void injectImages(const std::vector<std::string>& names) {
    std::vector<std::string> files;
    for (const std::string& name : names) files.push_back(base + "/" + name);
    inject(kBuilder + ":ImgIn", "--images", files);
  }
  // Sends a set and the peer's mesh, then waits for the run to be reported complete: the
  // runs-th completed, the textures-th set accepted.
  void completeRun(int runs, int textures = 0) {
    injectImages({"centre.png", "side.png"});
    ASSERT_TRUE(peer->waitForLineCount("texture: 320x240 bpp 24 bitmap bytes 230400",
                                       textures > 0 ? textures : runs))
        << peer->transcript();
    command("mesh");
    ASSERT_TRUE(builder->waitForLineCount("3D shape RTC process was successful", runs))
        << builder->transcript();
    ASSERT_TRUE(builder->waitForLineCount("ReqCreation3DObjResultStatus: 2", runs))
        << builder->transcript();
  }
  // Indices of the lines in the builder's output, in the order they appeared.
  bool inOrder(const std::vector<std::string>& wanted) const {
    const std::vector<std::string> lines = builder->outLines();
    auto at = lines.begin();
    for (const std::string& line : wanted) {
      at = std::find(at, lines.end(), line);
      if (at == lines.end()) return false;
      ++at;
    }
    return true;
  }

  std::string base, storage, work;
  std::string builderRate = "10";
  Program* builder = nullptr;
  Program* peer = nullptr;
};

TEST_F(SurfaceBuilderProcess, MakesSurfaceInPublishedStorageAndReportsItThroughTheService) {
  completeRun(1);
  EXPECT_TRUE(inOrder({"ReqCreation3DObjResultStatus: 0", "ReqCreation3DObjResultStatus: 1",
                       "3D shape RTC process was successful", "ReqCreation3DObjResultStatus: 2"}))
      << builder->transcript();
  ASSERT_TRUE(peer->waitForLine("path: " + storage)) << peer->transcript();
  // 54 rows of 72 columns give 3888 elements.
  ASSERT_TRUE(peer->waitForLine("shape: 54x72 elements 3888")) << peer->transcript();

  // The files lie in the published directory, not in the working directory.
  EXPECT_EQ(readFile(storage + "/3d_shape.ftv"),
            expectedShapeFile(testsupport::makeTempDir("expected-ftv")));
  EXPECT_TRUE(fs::exists(storage + "/3d_shape.bmp"));
  EXPECT_FALSE(fs::exists(work + "/3d_shape.ftv"));
  EXPECT_FALSE(fs::exists(work + "/3d_shape.bmp"));
  // This file goes to the working directory, unlike the shape files. Its indices count from 1, so
  // the peer's face 0, 2, 3, 1 appears as 1, 3, 4, 2.
  const std::string obj = readFile(work + "/rlt_factorization.obj");
  EXPECT_NE(obj.find("# 5 vertices\n"), std::string::npos) << obj;
  EXPECT_NE(obj.find("\nf 1/1 3/3 4/4 2/2\n"), std::string::npos) << obj;

  // Another process sees the completion until it writes the status back.
  command("poll");
  // The service answers with one number, which the peer splits: 2 * 65536 + 21314 = 152386 prints
  // as status 2 and identifier 21314.
  ASSERT_TRUE(peer->waitForLine("status 2 identifier " + kIdentifier)) << peer->transcript();
  EXPECT_TRUE(builder->waitForLine("Call GetCreation3DObjResultStatus"));
  command("ack 0");
  // The first such line came from the activation in SetUp, so the acknowledgement must bring the
  // second.
  ASSERT_TRUE(builder->waitForLineCount("ReqCreation3DObjResultStatus: 0", 2))
      << builder->transcript();
  command("poll");
  ASSERT_TRUE(peer->waitForLine("status 0 identifier " + kIdentifier)) << peer->transcript();

  // A second run replaces the stored files.
  fs::remove(work + "/rlt_factorization.obj");
  completeRun(2);
  EXPECT_TRUE(fs::exists(work + "/rlt_factorization.obj"));
  EXPECT_TRUE(fs::exists(storage + "/3d_shape.ftv"));
}

TEST_F(SurfaceBuilderProcess, SetsBeyond320x240AreRefusedAndTheTextureWaitsForAnAcceptedOne) {
  // One column over the limit is enough for a refusal. The wide image is tried in first and in
  // second place, so checking just one image of the set would not pass.
  cv::imwrite(base + "/wide.png", cv::Mat(240, 321, CV_8UC3, cv::Scalar(1, 2, 3)));
  injectImages({"wide.png", "side.png"});
  injectImages({"centre.png", "wide.png"});
  ASSERT_TRUE(builder->waitForLineCount("ERROR: This image data is outside the size target", 2))
      << builder->transcript();
  injectImages({"centre.png", "side.png"});  // 320 x 240 is within the limit
  ASSERT_TRUE(peer->waitForLine("texture: 320x240 bpp 24 bitmap bytes 230400"))
      << peer->transcript();
  // A count of one shows that neither refused set led to a texture.
  EXPECT_EQ(peer->countLine("texture: 320x240 bpp 24 bitmap bytes 230400"), 1);
}

TEST_F(SurfaceBuilderProcess, FailedRunReportsStatusThreeUntilReactivated) {
  injectImages({"centre.png"});
  ASSERT_TRUE(
      builder->waitForLine("ERROR: The image set holds fewer images than this program needs"))
      << builder->transcript();
  // The single image was refused, so a full set has to follow before a mesh can start a run.
  injectImages({"centre.png", "side.png"});
  // Ten vertices with nine texture coordinates make createDepths return false.
  command("mismatch");
  ASSERT_TRUE(builder->waitForLine("ERROR: Z coordinate creation failed")) << builder->transcript();
  ASSERT_TRUE(builder->waitForLine("3D shape RTC process was failed")) << builder->transcript();
  ASSERT_TRUE(builder->waitForLine("ReqCreation3DObjResultStatus: 3")) << builder->transcript();
  EXPECT_TRUE(inOrder({"ReqCreation3DObjResultStatus: 1", "ERROR: Z coordinate creation failed",
                       "3D shape RTC process was failed", "ReqCreation3DObjResultStatus: 3"}));
  command("poll");
  ASSERT_TRUE(peer->waitForLine("status 3 identifier " + kIdentifier)) << peer->transcript();
  // The poll above is answered after the failure, so a failure reported again in the meantime
  // would show up in this count.
  EXPECT_EQ(builder->countLine("3D shape RTC process was failed"), 1);
  EXPECT_EQ(builder->countLine("3D shape RTC process was successful"), 0);

  tool({"deact", kBuilder});
  ASSERT_TRUE(builder->waitForLine("onDeactivated execution"));
  tool({"act", kBuilder});
  // SetUp caused the first activation, hence the count of two.
  ASSERT_TRUE(builder->waitForLineCount("onActivated execution", 2));
  command("poll");
  ASSERT_TRUE(peer->waitForLine("status 0 identifier " + kIdentifier)) << peer->transcript();
  // The failed run printed no success line, so this run's is the first.
  completeRun(1);
}

// The program, its storage and its working directory on a disk that fills up after a
// good run: the stored surface stays the earlier one, whole, and the run is reported
// failed by line and by status; once there is room again, runs succeed.
class SurfaceBuilderOnFullDisk : public SurfaceBuilderProcess {
 protected:
  void SetUp() override {
    if (!disk.mounted()) GTEST_SKIP() << "no full-disk test here: " << disk.reason();
    startIn(disk.path());
  }
  testsupport::FullDisk disk{32u << 20};
};

TEST_F(SurfaceBuilderOnFullDisk, KeepsTheLastGoodSurfaceAndReportsTheRunFailed) {
  completeRun(1);
  const std::string goodFtv = readFile(storage + "/3d_shape.ftv");
  const std::string goodBmp = readFile(storage + "/3d_shape.bmp");
  const std::string goodObj = readFile(work + "/rlt_factorization.obj");
  ASSERT_FALSE(goodFtv.empty());
  ASSERT_TRUE(peer->waitForLine("path: " + storage)) << peer->transcript();

  ASSERT_TRUE(disk.fill());
  injectImages({"centre.png", "side.png"});
  ASSERT_TRUE(peer->waitForLineCount("texture: 320x240 bpp 24 bitmap bytes 230400", 2))
      << peer->transcript();
  command("mesh");
  // The received mesh's file is the first write of the run.
  ASSERT_TRUE(builder->waitForLine("ERROR: Failed to write the received mesh to rlt_factorization.obj"))
      << builder->transcript();
  ASSERT_TRUE(builder->waitForLineCount("ReqCreation3DObjResultStatus: 3", 1))
      << builder->transcript();
  EXPECT_EQ(builder->countLine("3D shape RTC process was successful"), 1);
  EXPECT_EQ(builder->countLine("ReqCreation3DObjResultStatus: 1"), 1);
  command("poll");
  ASSERT_TRUE(peer->waitForLine("status 3 identifier " + kIdentifier)) << peer->transcript();
  EXPECT_EQ(peer->countLine("path: " + storage), 1);
  EXPECT_EQ(readFile(storage + "/3d_shape.ftv"), goodFtv);
  EXPECT_EQ(readFile(storage + "/3d_shape.bmp"), goodBmp);
  EXPECT_EQ(readFile(work + "/rlt_factorization.obj"), goodObj);
  EXPECT_EQ(testsupport::strayFiles(storage, "3d_shape\\.(ftv|bmp)"), "");
  EXPECT_EQ(testsupport::strayFiles(work, "rtc\\.conf|rlt_factorization\\.obj"), "");

  disk.drain();
  completeRun(2, 3);
  EXPECT_TRUE(peer->waitForLineCount("path: " + storage, 2)) << peer->transcript();
}

// Shape files that cannot be written: the run is failed by line and by status, publishes
// nothing, and the component takes the next run.
TEST_F(SurfaceBuilderProcess, UnwritableShapeFilesFailTheRunAndTheNextOneRuns) {
  completeRun(1);
  ASSERT_TRUE(peer->waitForLine("shape: 54x72 elements 3888")) << peer->transcript();
  const std::string goodFtv = readFile(storage + "/3d_shape.ftv");
  fs::create_directory(work + "/3d_shape.ftv");  // where the file is written first
  injectImages({"centre.png", "side.png"});
  ASSERT_TRUE(peer->waitForLineCount("texture: 320x240 bpp 24 bitmap bytes 230400", 2))
      << peer->transcript();
  command("mesh");
  ASSERT_TRUE(builder->waitForLine("3D shape RTC process was failed")) << builder->transcript();
  EXPECT_TRUE(inOrder({"ReqCreation3DObjResultStatus: 2", "ReqCreation3DObjResultStatus: 1",
                       "ERROR: Failed to open the 3D shape file!",
                       "3D shape RTC process was failed", "ReqCreation3DObjResultStatus: 3"}))
      << builder->transcript();
  EXPECT_EQ(builder->countLine("3D shape RTC process was successful"), 1);
  EXPECT_EQ(readFile(storage + "/3d_shape.ftv"), goodFtv);
  EXPECT_EQ(testsupport::strayFiles(work, "rtc\\.conf|rlt_factorization\\.obj|3d_shape\\.ftv"), "");

  fs::remove(work + "/3d_shape.ftv");
  completeRun(2, 3);
  EXPECT_TRUE(peer->waitForLineCount("path: " + storage, 2)) << peer->transcript();
  EXPECT_TRUE(peer->waitForLineCount("shape: 54x72 elements 3888", 2)) << peer->transcript();
  EXPECT_EQ(peer->countLine("path: " + storage), 2);
}

// A set that arrives while a surface is being created means, in the fixed cycle, that the
// director gave that creation up: the surface is late, and neither stored, published nor
// reported complete. The builder runs slowly here, so that the newer set surely arrives
// between the start of the creation and its cycle.
class SlowSurfaceBuilder : public SurfaceBuilderProcess {
 protected:
  void SetUp() override {
    builderRate = "0.5";
    SurfaceBuilderProcess::SetUp();
  }
  void injectStamped(const std::string& stamp) {
    tool({"inject", kBuilder + ":ImgIn", "--images", base + "/centre.png", base + "/side.png",
          "--time", stamp});
  }
};

TEST_F(SlowSurfaceBuilder, ASurfaceOvertakenByANewerSetIsDroppedAsLate) {
  injectStamped("100:5");
  ASSERT_TRUE(peer->waitForLine("texture: 320x240 bpp 24 bitmap bytes 230400"))
      << peer->transcript();
  command("mesh");
  ASSERT_TRUE(builder->waitForLine("ReqCreation3DObjResultStatus: 1")) << builder->transcript();
  injectStamped("200:0");
  ASSERT_TRUE(builder->waitForLine(
      "WARNING: The surface of the set captured at 100.000000005 is late: its creation was "
      "given up and a newer set waits; it is not published"))
      << builder->transcript();
  EXPECT_TRUE(inOrder({"ReqCreation3DObjResultStatus: 1", "WARNING: The surface of the set "
                       "captured at 100.000000005 is late: its creation was given up and a "
                       "newer set waits; it is not published",
                       "ReqCreation3DObjResultStatus: 0"}))
      << builder->transcript();
  EXPECT_FALSE(fs::exists(storage + "/3d_shape.ftv"));

  // The newer set's own surface goes through.
  ASSERT_TRUE(peer->waitForLineCount("texture: 320x240 bpp 24 bitmap bytes 230400", 2))
      << peer->transcript();
  command("mesh");
  ASSERT_TRUE(builder->waitForLine("3D shape RTC process was successful", 30))
      << builder->transcript();
  ASSERT_TRUE(peer->waitForLine("path: " + storage)) << peer->transcript();
  ASSERT_TRUE(peer->waitForLine("shape: 54x72 elements 3888")) << peer->transcript();
  EXPECT_EQ(peer->countLine("shape: 54x72 elements 3888"), 1);
  EXPECT_EQ(peer->countLine("path: " + storage), 1);
  EXPECT_EQ(builder->countLine("3D shape RTC process was successful"), 1);
}

}  // namespace
