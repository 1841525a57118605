/*
 * Checks the OBJ text of a small mesh byte for byte, and that a file that cannot be created gives
 * false with nothing on stderr.
 */
#include "ReceivedMeshObj.h"

#include <gtest/gtest.h>

#include "tests/testing/TestFiles.h"

namespace {

TEST(WriteReceivedMeshObj, WritesEveryElementWithOneBasedIndices) {
  surface::ReceivedMesh mesh;
  mesh.vertices = {
      {1.5f, -2.25f, 0.0f}, {0.0f, 1.0f, 2.0f}, {3.0f, 0.0f, -1.0f}, {1.0f, 1.0f, 1.0f}};
  mesh.texCoords = {{0.0f, 0.0f}, {0.5f, 0.25f}, {1.0f, 0.5f}, {0.125f, 1.0f}};
  // Indices count from 0 here and from 1 in the file, so 0, 2, 1 becomes "1/1 3/3 2/2". The first
  // face has three corners, so its fourth slot is not written; the second writes all four.
  mesh.faces = {{4, 3, {0, 2, 1, 0}}, {7, 4, {0, 1, 3, 2}}};
  const std::string path = testsupport::testDirectory() + "rlt_factorization.obj";
  ASSERT_TRUE(surface::writeReceivedMeshObj(mesh, path));

  EXPECT_EQ(
      testsupport::readFile(path),
      "# Created by AWOFormatter\n\nmtllib c1_0.mtl\n\n"
      "v 1.500000 -2.250000 0.000000\nv 0.000000 1.000000 2.000000\n"
      "v 3.000000 0.000000 -1.000000\nv 1.000000 1.000000 1.000000\n# 4 vertices\n\n"
      "vt 0.000000 0.000000\nvt 0.500000 0.250000\nvt 1.000000 0.500000\nvt 0.125000 1.000000\n"
      "# 4 vertices\n\n"
      "g obj1\nusemtl mat1\n"
      "f 1/1 3/3 2/2\nf 1/1 2/2 4/4 3/3\n");
}

TEST(WriteReceivedMeshObj, FailsSilentlyWhenFileCannotBeCreated) {
  testing::internal::CaptureStderr();
  EXPECT_FALSE(surface::writeReceivedMeshObj(surface::ReceivedMesh{},
                                             "/nonexistent-dir/rlt_factorization.obj"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
