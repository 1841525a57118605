/*
 * Checks that a mesh and trajectory records arrive in the port values with the right lengths,
 * capacities and elements. Each test fills its source by hand, without a run, and passes it
 * through one fill function. Coordinates depend on the index and some positions on the view, so
 * that mixed-up elements or views would show.
 */
#include "shaperecovery/ResultPorts.h"

#include <gtest/gtest.h>

namespace recovery {

namespace {

OBJ_MESH::Face faceOf(std::vector<int32_t> corners) {
  OBJ_MESH::Face face;
  // The type has to be worked out before the move below, after which the size of corners can no
  // longer be relied on.
  face.type = OBJ_MESH::faceTypeForCorners(corners.size());
  face.vertexIndices = std::move(corners);
  return face;
}

TEST(ResultPorts, MeshTravelsWithCountsCapacitiesAndFaces) {
  OBJ_MESH::Mesh mesh;
  mesh.reset();
  for (int k = 0; k < 6000; ++k) {
    ASSERT_TRUE(mesh.AddVertex(float(k), -float(k), 0.5f));
    ASSERT_TRUE(mesh.AddUV(k / 120.0f, k / 90.0f));
  }
  ASSERT_TRUE(mesh.AddFace(faceOf({0, 1, 2})));
  ASSERT_TRUE(mesh.AddFace(faceOf({3, 4, 5, 6})));
  mesh.setExtent(12.5f);
  mesh.setDepthRange(-3.0f, 4.0f);

  RltObjectIF::ResultObject value;
  value.p_face.length(5);  // a larger earlier value is cut to the new length
  fillResultObject(mesh, value);
  EXPECT_EQ(value.vertex_idx_len, 6000);
  EXPECT_EQ(value.vertex_num_len, 10001);
  EXPECT_EQ(value.p_vertex.length(), 6000u);
  EXPECT_EQ(value.p_vertex[5999].y, -5999.0f);
  EXPECT_EQ(value.uv_idx_len, 6000);
  EXPECT_EQ(value.uv_num_len, 10001);
  // Coordinate 90 was added as 90 / 90.
  EXPECT_FLOAT_EQ(value.p_uv[90].v, 1.0f);
  EXPECT_EQ(value.face_idx_len, 2);
  EXPECT_EQ(value.face_num_len, 5000);
  ASSERT_EQ(value.p_face.length(), 2u);
  EXPECT_EQ(value.p_face[0].type, 4u);
  EXPECT_EQ(value.p_face[0].element, 3);
  EXPECT_EQ(value.p_face[0].vertex_idx[2], 2);
  EXPECT_EQ(value.p_face[0].vertex_idx[3], -1);
  EXPECT_EQ(value.p_face[1].type, 7u);
  EXPECT_EQ(value.p_face[1].element, 4);
  EXPECT_EQ(value.p_face[1].vertex_idx[3], 6);
  EXPECT_EQ(value.face_size, 12.5f);
  EXPECT_EQ(value.depth_max, 4.0f);
  EXPECT_EQ(value.depth_min, -3.0f);
}

TEST(ResultPorts, TrajectoriesTravelPerViewWithUnsignedPositions) {
  TrajectData data(3);
  // Four records are held for each view but only three are sent, so the lengths below must follow
  // count and not the buffer.
  ASSERT_TRUE(data.Malloc(4));
  for (int view = 0; view < 3; ++view)
    for (int k = 0; k < 4; ++k)
      data.buffer(view)[k] = IJMNXYZ{k + view, -1, k, 7, 1.5f, 2.5f, 99.0f + k};
  RltTrajectData::ResultTrajectData value;
  fillTrajectData(data, 3, value);
  EXPECT_EQ(value.data_len, 3u);
  for (int view = 0; view < 3; ++view) {
    ASSERT_EQ(value.data[view].length(), 3u);
    EXPECT_EQ(value.data[view][2].i, CORBA::ULong(2 + view));
    // The stored -1 wraps to 2^32 - 1 when it is converted to an unsigned value.
    EXPECT_EQ(value.data[view][2].j, 4294967295u);
    EXPECT_EQ(value.data[view][2].n, 7u);
    // Record k holds 99 + k, so the last one sent, k = 2, has 101.
    EXPECT_EQ(value.data[view][2].z, 101.0f);
  }
}

}  // namespace

}  // namespace recovery
