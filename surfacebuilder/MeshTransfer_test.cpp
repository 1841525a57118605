/*
 * Checks both directions of the mesh transfer: received messages copied into a mesh, and a grid
 * laid out as an outgoing message. The copy tests cover short sequences, faces that fit no record
 * and counts out of range, comparing the console text where a warning or error is due. The last
 * test checks the row order of the outgoing points.
 */
#include "MeshTransfer.h"

#include <gtest/gtest.h>

namespace {

RltObjectIF::Face face(CORBA::ULong type, CORBA::Long element, CORBA::Long a, CORBA::Long b,
                       CORBA::Long c, CORBA::Long d) {
  RltObjectIF::Face f;
  f.type = type;
  f.element = element;
  f.vertex_idx[0] = a;
  f.vertex_idx[1] = b;
  f.vertex_idx[2] = c;
  f.vertex_idx[3] = d;
  return f;
}

TEST(CopyResultObject, TakesCountsFromMessageAndZerosWhatSequencesLack) {
  RltObjectIF::ResultObject received;
  received.vertex_idx_len = 3;
  // The three num_len fields hold 5000 throughout this test, so a copy that sized itself by them
  // would fail the size checks below.
  received.vertex_num_len = 5000;
  received.p_vertex.length(2);
  received.p_vertex[0] = {1.0f, 2.0f, 3.0f};
  received.p_vertex[1] = {4.0f, 5.0f, 6.0f};
  received.uv_idx_len = 1;
  received.uv_num_len = 5000;
  received.p_uv.length(2);
  received.p_uv[0] = {0.25f, 0.5f};
  received.p_uv[1] = {0.75f, 1.0f};
  received.face_idx_len = 2;
  received.face_num_len = 5000;
  received.p_face.length(2);
  // A three-cornered face with 99 in its fourth slot: the copy must put 0 there instead of passing
  // the stray index on.
  received.p_face[0] = face(4, 3, 0, 1, 2, 99);
  received.p_face[1] = face(7, 4, 2, 1, 0, 1);
  received.face_size = 9.0f;
  received.depth_max = 3.0f;
  received.depth_min = -1.0f;

  surface::ReceivedMesh mesh;
  mesh.vertices.resize(50);  // an older mesh is replaced whole
  ASSERT_TRUE(surface::copyResultObject(received, mesh));
  ASSERT_EQ(mesh.vertices.size(), 3u);
  EXPECT_EQ(mesh.vertices[1].z, 6.0f);
  // The message announces three vertices but carries two, so the third comes out as zeros.
  EXPECT_EQ(mesh.vertices[2].x, 0.0f);
  ASSERT_EQ(mesh.texCoords.size(), 1u);
  EXPECT_EQ(mesh.texCoords[0].v, 0.5f);
  ASSERT_EQ(mesh.faces.size(), 2u);
  EXPECT_EQ(mesh.faces[0].type, 4u);
  EXPECT_EQ(mesh.faces[0].element, 3);
  EXPECT_EQ(mesh.faces[0].index[2], 2);
  EXPECT_EQ(mesh.faces[0].index[3], 0);  // unused slot
  EXPECT_EQ(mesh.faces[1].index[3], 1);
  EXPECT_EQ(mesh.depthMax, 3.0f);
  EXPECT_EQ(mesh.depthMin, -1.0f);
}

TEST(CopyResultObject, LeavesOutFacesThatFitNoFaceRecord) {
  RltObjectIF::ResultObject received{};
  received.face_idx_len = 3;
  received.p_face.length(3);
  // Corner counts 5 and -1 lie just outside 0 to 4 at either end. The good face stands between
  // them, so the copy must close the gap and end with one face.
  received.p_face[0] = face(9, 5, 0, 1, 2, 3);
  received.p_face[1] = face(4, 3, 0, 1, 2, 0);
  received.p_face[2] = face(9, -1, 0, 0, 0, 0);
  surface::ReceivedMesh mesh;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(surface::copyResultObject(received, mesh));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "WARNING: 2 faces with a corner count outside 0 to 4 were left out of the mesh\n");
  ASSERT_EQ(mesh.faces.size(), 1u);
  EXPECT_EQ(mesh.faces[0].element, 3);
}

TEST(CopyResultObject, RefusesCountsNoMeshCanHoldAsMemoryFailure) {
  struct Case {
    CORBA::Long vertices, texCoords, faces;
  };
  const CORBA::Long over = surface::kMaxReceivedElements + 1;
  // Each case has a single bad count, so every one of the three counts is shown to be checked at
  // both limits.
  for (const Case& counts : {Case{-1, 0, 0}, Case{0, -1, 0}, Case{0, 0, -1}, Case{over, 0, 0},
                             Case{0, over, 0}, Case{0, 0, over}, Case{0x7fffffff, 0, 0}}) {
    RltObjectIF::ResultObject received{};
    received.vertex_idx_len = counts.vertices;
    received.uv_idx_len = counts.texCoords;
    received.face_idx_len = counts.faces;
    surface::ReceivedMesh mesh;
    // Four vertices from before the call make it visible that a refused message leaves the old
    // vertices in place.
    mesh.vertices.resize(4);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(surface::copyResultObject(received, mesh));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR: Memory allocation error\nERROR: Can't heap memory\n");
    EXPECT_EQ(mesh.vertices.size(), 4u);
  }
  // The limit itself is still accepted: 1 << 20, or 1048576, of each kind with empty sequences.
  // The faces made of zeros have zero corners, which is within range.
  RltObjectIF::ResultObject largest{};
  largest.vertex_idx_len = largest.uv_idx_len = largest.face_idx_len =
      surface::kMaxReceivedElements;
  surface::ReceivedMesh mesh;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(surface::copyResultObject(largest, mesh));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(mesh.vertices.size(), size_t(surface::kMaxReceivedElements));
  // An empty message is a valid one and must clear the large mesh left by the call before.
  EXPECT_TRUE(surface::copyResultObject(RltObjectIF::ResultObject{}, mesh));
  EXPECT_TRUE(mesh.vertices.empty() && mesh.texCoords.empty() && mesh.faces.empty());
}

TEST(FillResult3DShape, CarriesGridInRowOrder) {
  auto grid = surface::initialiseGrid(54, 72);
  grid->point(1, 1).z = 4.5f;
  Rlt3DShapeIF::Result3DShape shape;
  surface::fillResult3DShape(*grid, shape);
  EXPECT_EQ(shape.rows, 54);
  EXPECT_EQ(shape.cols, 72);
  ASSERT_EQ(shape.p_obj.length(), 3888u);
  // Point (1, 1) of a grid 72 columns wide is element 1 * 72 + 1 = 73.
  EXPECT_EQ(shape.p_obj[73].vertex, 4.5f);
  EXPECT_EQ(shape.p_obj[73].text_u, grid->texCoord(1, 1).u);
  EXPECT_EQ(shape.p_obj[73].text_v, grid->texCoord(1, 1).v);
}

}  // namespace
