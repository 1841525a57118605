/*
 * Tests the number writers and the mesh that uses them. The number writers are compared with the
 * standard library's own output over chosen and random values. The mesh tests mostly start from
 * one small mesh of five points and two faces, whose expected file is spelled out once and reused.
 * Around it they check the written bytes, failure messages, growth of the arrays, copying of
 * faces, out-of-range access and what reset and clear leave behind. Where the assimp command is
 * installed, it also reads the file as an independent check.
 */
#include "objmesh/ObjMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "objmesh/NumberText.h"
#include "tests/testing/FullDisk.h"
#include "tests/testing/TestFiles.h"

using testsupport::readFile;

namespace {

std::string tempPath(const std::string& name) { return testsupport::testDirectory() + name; }

// The reference result. The buffer is far larger than the writer's own limit because "%.6f" of a
// large double can run to more than 300 characters.
std::string printfFixed6(double value) {
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.6f", value);
  return buffer;
}

TEST(NumberText, Fixed6MatchesPrintfOnTiesSignsAndRandomFloats) {
  // Exact binary ties (1/128, 3/128), values just beside them, negative zero, tiny and
  // subnormal values, the largest floats, and random floats like the ones the files carry.
  std::vector<float> values = {0.0f,
                               -0.0f,
                               1.5f,
                               -2.25f,
                               0.0078125f,
                               0.0234375f,
                               -0.0078125f,
                               0.00000049999f,
                               0.0000005f,
                               0.0000015f,
                               1e-7f,
                               -1e-7f,
                               1e-30f,
                               1e-45f,
                               8388607.5f,
                               16777215.0f,
                               16777216.0f,
                               123456789.0f,
                               1e20f,
                               -3.4e38f,
                               std::numeric_limits<float>::max(),
                               -std::numeric_limits<float>::max(),
                               99.9999995f,
                               100.0f,
                               std::nextafter(0.0078125f, 1.0f),
                               std::nextafter(0.0078125f, 0.0f),
                               std::numeric_limits<float>::infinity()};
  // A fixed seed gives the same values on every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> coordinate(-500.0f, 500.0f);
  std::uniform_int_distribution<uint32_t> bits;
  for (int k = 0; k < 20000; ++k) values.push_back(coordinate(random));
  // Random bit patterns spread over the exponents, reaching the tiny and huge values that the
  // range of -500 to 500 above hardly touches. Patterns for infinity and NaN are left out;
  // infinity is in the fixed list.
  for (int k = 0; k < 20000; ++k) {
    const uint32_t pattern = bits(random);
    float value;
    std::memcpy(&value, &pattern, sizeof value);
    if (std::isfinite(value)) values.push_back(value);
  }
  for (const float value : values) {
    char text[numbertext::kMaxFixed6Length];
    const char* end = numbertext::writeFixed6(text, value);
    // The writer adds no terminating NUL, so the string is built from the returned end.
    ASSERT_EQ(std::string(text, size_t(end - text)), printfFixed6(value)) << "value " << value;
  }
}

TEST(NumberText, IntMatchesPrintf) {
  // The lowest int64 prints as a minus sign and 19 digits, which fills the 20 characters of
  // kMaxIntLength exactly. 4294967295 lies beyond int32 and would come out wrong if the value were
  // narrowed.
  for (const int64_t value : {int64_t{0}, int64_t{-1}, int64_t{7}, int64_t{4294967295},
                              int64_t{-2147483648LL}, std::numeric_limits<int64_t>::min()}) {
    char text[numbertext::kMaxIntLength];
    const char* end = numbertext::writeInt(text, value);
    EXPECT_EQ(std::string(text, size_t(end - text)), std::to_string(value));
  }
}

// The type is taken from the size before the corners are moved away; afterwards the count would no
// longer be reliable. The texture flag stays false, so faces built here have no texture indices
// unless a test adds them.
OBJ_MESH::Face faceOf(std::vector<int32_t> corners) {
  OBJ_MESH::Face face;
  face.type = OBJ_MESH::faceTypeForCorners(corners.size());
  face.vertexIndices = std::move(corners);
  return face;
}

// A quad and a triangle over five points.
void fillSmallMesh(OBJ_MESH::Mesh& mesh) {
  // ASSERT_TRUE leaves just this helper when it fails, not the calling test, and needs a function
  // returning void, so the mesh comes in by reference.
  mesh.reset();
  ASSERT_TRUE(mesh.AddVertex(1.5f, -2.25f, 0.0f));
  ASSERT_TRUE(mesh.AddVertex(-0.0f, 3.0f, 100.125f));
  ASSERT_TRUE(mesh.AddVertex(2.0f, 2.0f, -1.0f));
  ASSERT_TRUE(mesh.AddVertex(0.5f, 0.25f, 7.0f));
  ASSERT_TRUE(mesh.AddVertex(4.0f, 4.0f, 4.0f));
  // Point 1 gets 1/120 and 1/90, which appear in the file as 0.008333 and 0.011111.
  for (int k = 0; k < 5; ++k) ASSERT_TRUE(mesh.AddUV(k / 120.0f, k / 90.0f));
  // The corners are deliberately not in ascending order, so the line "f 1/1 3/3 4/4 2/2" also
  // shows that their order is kept.
  ASSERT_TRUE(mesh.AddFace(faceOf({0, 2, 3, 1})));
  ASSERT_TRUE(mesh.AddFace(faceOf({2, 4, 3})));
}

// The full text for the mesh of fillSmallMesh; a change to either needs the same change to the
// other. The x of the second vertex is -0.0f and keeps its sign as -0.000000.
const char* const kSmallMeshFile =
    "# Created by AWOFormatter\n\n"
    "mtllib c1_0.mtl\n\n"
    "v 1.500000 -2.250000 0.000000\n"
    "v -0.000000 3.000000 100.125000\n"
    "v 2.000000 2.000000 -1.000000\n"
    "v 0.500000 0.250000 7.000000\n"
    "v 4.000000 4.000000 4.000000\n"
    "# 5 vertices\n\n"
    "vt 0.000000 0.000000\n"
    "vt 0.008333 0.011111\n"
    "vt 0.016667 0.022222\n"
    "vt 0.025000 0.033333\n"
    "vt 0.033333 0.044444\n"
    "# 5 vertices\n\n"
    "g obj1\nusemtl mat1\n"
    "f 1/1 3/3 4/4 2/2\n"
    "f 3/3 5/5 4/4\n";

TEST(ObjMesh, WritesTheFileByteForByte) {
  OBJ_MESH::Mesh mesh;
  fillSmallMesh(mesh);
  const std::string path = tempPath("small.obj");
  ASSERT_TRUE(mesh.WriteObjectFromFile(path));
  EXPECT_EQ(readFile(path), kSmallMeshFile);
}

TEST(ObjMesh, OnAFullDiskTheEarlierFileStays) {
  testsupport::FullDisk disk(256 * 1024);
  SKIP_UNLESS_MOUNTED(disk);
  OBJ_MESH::Mesh mesh;
  fillSmallMesh(mesh);
  const std::string path = disk.path() + "/small.obj";
  ASSERT_TRUE(mesh.WriteObjectFromFile(path));
  ASSERT_TRUE(disk.fill());
  // Capturing starts after the disk is full, so the text compared below comes from the failed
  // write alone.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(mesh.WriteObjectFromFile(path));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Can't Write objfile " + path + "\nIn function WriteObjectFromFile()\n");
  EXPECT_EQ(readFile(path), kSmallMeshFile);
  EXPECT_EQ(testsupport::strayFiles(disk.path(), "small\\.obj"), "");
}

TEST(ObjMesh, EmptyMeshEndsWithGroupAndMaterialLines) {
  OBJ_MESH::Mesh mesh;
  mesh.reset();
  // Both count lines appear even with nothing to count, and the spare elements made by reset do
  // not reach the text.
  EXPECT_EQ(mesh.objText(),
            "# Created by AWOFormatter\n\nmtllib c1_0.mtl\n\n# 0 vertices\n\n# 0 vertices\n\n"
            "g obj1\nusemtl mat1\n");
}

TEST(ObjMesh, IndependentReaderAcceptsTheFileAndRejectsABrokenOne) {
  if (std::system("command -v assimp >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "assimp (assimp-utils) is not installed";
  }
  OBJ_MESH::Mesh mesh;
  fillSmallMesh(mesh);
  const std::string good = tempPath("reader_good.obj");
  ASSERT_TRUE(mesh.WriteObjectFromFile(good));
  FILE* pipe = popen(("assimp info '" + good + "' 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string report;
  char chunk[4096];
  while (size_t n = fread(chunk, 1, sizeof chunk, pipe)) report.append(chunk, n);
  // The output is read to its end before pclose, which waits for the command and returns its exit
  // status.
  ASSERT_EQ(pclose(pipe), 0) << report;
  // The reader's bounding box is that of the five vertices.
  EXPECT_NE(report.find("Minimum point      (0.000000 -2.250000 -1.000000)"), std::string::npos)
      << report;
  EXPECT_NE(report.find("Maximum point      (4.000000 4.000000 100.125000)"), std::string::npos)
      << report;

  OBJ_MESH::Mesh broken;
  fillSmallMesh(broken);
  // AddFace does not check indices against the vertices, so the mesh accepts and writes this face.
  // Index 5 becomes 6 in the file, one more than its five vertices, and it is left to the reader
  // to refuse it.
  ASSERT_TRUE(broken.AddFace(faceOf({0, 1, 5})));  // vertex 6 does not exist
  const std::string bad = tempPath("reader_bad.obj");
  ASSERT_TRUE(broken.WriteObjectFromFile(bad));
  EXPECT_NE(std::system(("assimp info '" + bad + "' >/dev/null 2>&1").c_str()), 0);
}

TEST(ObjMesh, UnwritablePathReportsOnStandardError) {
  OBJ_MESH::Mesh mesh;
  fillSmallMesh(mesh);
  // A missing directory and an empty path must both fail, and the message repeats the path as
  // given, even when it is empty.
  for (const std::string& path : {std::string("/nonexistent-dir/x.obj"), std::string()}) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(mesh.WriteObjectFromFile(path));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Can't Write objfile " + path + "\nIn function WriteObjectFromFile()\n");
    // A second capture shows that writeObjFile fails on the same path without printing anything.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(mesh.writeObjFile(path));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

TEST(ObjMesh, ArraysGrowByFiveThousandBeyondTheCount) {
  struct Case {
    bool resetFirst;
    int appends;
    int32_t capacity;
  };
  // After reset, 5000 appends just fit. The 5001st sets the capacity to 5001 + 5000 = 10001, and
  // the 10002nd to 15002. Without reset the capacity starts at 0, so the first append already
  // grows it, to 5001.
  const Case cases[] = {{true, 0, 5000},      {true, 5000, 5000}, {true, 5001, 10001},
                        {true, 10002, 15002}, {false, 1, 5001},   {false, 0, 0}};
  for (const Case& c : cases) {
    OBJ_MESH::Mesh mesh;
    if (c.resetFirst) mesh.reset();
    for (int k = 0; k < c.appends; ++k) {
      ASSERT_TRUE(mesh.AddVertex(float(k), 0.0f, 0.0f));
      ASSERT_TRUE(mesh.AddUV(float(k), 1.0f));
      ASSERT_TRUE(mesh.AddFace(faceOf({k, k, k})));
    }
    EXPECT_EQ(mesh.vertexCapacity(), c.capacity) << c.appends;
    EXPECT_EQ(mesh.uvCapacity(), c.capacity) << c.appends;
    EXPECT_EQ(mesh.faceCapacity(), c.capacity) << c.appends;
    EXPECT_EQ(mesh.vertexCount(), c.appends);
    if (c.appends > 0) {
      // The x of each vertex is its own index, so the first and last elements show that growing
      // moved the contents intact.
      EXPECT_EQ(mesh.vertex(c.appends - 1).x, float(c.appends - 1));  // contents kept
      EXPECT_EQ(mesh.vertex(0).x, 0.0f);
    }
  }
}

TEST(ObjMesh, FailedGrowthReportsAndKeepsTheMesh) {
  // With a limit of 5000, reset's initial room is all there is: the 5001st element would ask for
  // 10001 and is refused.
  OBJ_MESH::Mesh mesh(5000);
  mesh.reset();
  for (int k = 0; k < 5000; ++k) {
    ASSERT_TRUE(mesh.AddVertex(1.0f, 2.0f, 3.0f));
    ASSERT_TRUE(mesh.AddUV(0.5f, 0.5f));
    ASSERT_TRUE(mesh.AddFace(faceOf({0, 0, 0})));
  }
  testing::internal::CaptureStderr();
  EXPECT_FALSE(mesh.AddVertex(1.0f, 2.0f, 3.0f));
  EXPECT_FALSE(mesh.AddUV(0.5f, 0.5f));
  EXPECT_FALSE(mesh.AddFace(faceOf({0, 0, 0})));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Can't heap in function AddVertex\nCan't heap in function AddUV\n"
            "Can't heap in function AddFace\n");
  // A failed append must not raise the count, or the accessors would reach past the end of the
  // array.
  EXPECT_EQ(mesh.vertexCount(), 5000);
  EXPECT_EQ(mesh.uvCount(), 5000);
  EXPECT_EQ(mesh.faceCount(), 5000);
}

TEST(ObjMesh, FacesAreDeepCopiesWithTextureIndicesOnlyWhenFlagged) {
  OBJ_MESH::Mesh mesh;
  mesh.reset();
  OBJ_MESH::Face plain = faceOf({0, 1, 2});
  plain.uvIndices = {7, 8, 9};  // ignored without the flag
  OBJ_MESH::Face textured = faceOf({3, 4, 5, 6});
  textured.uvIndices = {10, 11, 12, 13};
  textured.hasUVIndices = true;
  ASSERT_TRUE(mesh.AddFace(plain));
  ASSERT_TRUE(mesh.AddFace(textured));
  // Changed after the face was added. The stored face must still answer 3 and 10 below, which it
  // would not if it shared these arrays.
  textured.vertexIndices[0] = 99;
  textured.uvIndices[0] = 99;

  EXPECT_EQ(mesh.faceType(0), OBJ_MESH::kTriangle);
  EXPECT_EQ(mesh.faceType(1), OBJ_MESH::kQuad);
  EXPECT_EQ(mesh.faceCornerCount(1), 4);
  EXPECT_EQ(mesh.faceCorner(1, 0), 3);
  EXPECT_EQ(mesh.faceUVCorner(1, 0), 10);
  for (int l = 0; l < 3; ++l) EXPECT_EQ(mesh.faceUVCorner(0, l), -1);
  // The file names the vertex index in both places, texture indices or not.
  EXPECT_NE(mesh.objText().find("f 4/4 5/5 6/6 7/7\n"), std::string::npos);
}

TEST(ObjMesh, AccessorsOutsideTheElementsYieldZeros) {
  OBJ_MESH::Mesh mesh;
  fillSmallMesh(mesh);
  EXPECT_EQ(mesh.vertex(5).x, 0.0f);
  EXPECT_EQ(mesh.vertex(-1).z, 0.0f);
  EXPECT_EQ(mesh.uv(5).u, 0.0f);
  // Faces 0 and 1 exist, so 2 is the first index past the end; 0 is none of the FaceType values.
  EXPECT_EQ(mesh.faceType(2), 0);
  EXPECT_EQ(mesh.faceCornerCount(-1), 0);
  EXPECT_EQ(mesh.faceCorner(1, 3), 0);  // a triangle has no fourth corner
  // The quad's last corner holds 1, which tells a real answer apart from the 0 given for a missing
  // corner.
  EXPECT_EQ(mesh.faceCorner(0, 3), 1);
  EXPECT_EQ(OBJ_MESH::faceTypeForCorners(5), OBJ_MESH::kPolygon);
}

TEST(ObjMesh, ResetKeepsTextureAndDepthRangeClearEmpties) {
  OBJ_MESH::Mesh mesh;
  fillSmallMesh(mesh);
  // Ninety rows by 120 columns; the unequal sides let the column count below identify this image.
  mesh.setTexture(cv::Mat(90, 120, CV_8UC3, cv::Scalar(1, 2, 3)));
  mesh.setDepthRange(-4.0f, 9.0f);
  mesh.setExtent(12.0f);
  mesh.setBuilt(true);
  // Each value set above differs from its default, so the checks below can tell what reset renews,
  // the extent and the built flag, from what it leaves, the depth range and the texture.
  mesh.reset();
  EXPECT_EQ(mesh.vertexCount(), 0);
  EXPECT_EQ(mesh.vertexCapacity(), 5000);
  EXPECT_FALSE(mesh.built());
  EXPECT_EQ(mesh.extent(), 1.0f);
  EXPECT_EQ(mesh.depthMinimum(), -4.0f);
  EXPECT_EQ(mesh.depthMaximum(), 9.0f);
  EXPECT_EQ(mesh.texture().cols, 120);
  // Unlike reset, which leaves room for 5000 elements, clear must bring the capacities down to 0.
  mesh.clear();
  EXPECT_EQ(mesh.vertexCapacity(), 0);
  EXPECT_EQ(mesh.faceCapacity(), 0);
  EXPECT_EQ(mesh.uvCapacity(), 0);
}

}  // namespace
