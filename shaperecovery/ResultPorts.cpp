/*
 * Copies the results of a run into the CORBA values that the ports send, the mesh into one and the
 * trajectory records of three views into the other. Each sequence is given its length before its
 * elements are assigned, because a CORBA sequence may only be indexed below its length; this also
 * fits a value reused from an earlier run to the new data.
 */
#include "shaperecovery/ResultPorts.h"

namespace recovery {

void fillResultObject(const OBJ_MESH::Mesh& mesh, RltObjectIF::ResultObject& value) {
  value.vertex_idx_len = mesh.vertexCount();
  value.p_vertex.length(mesh.vertexCount());
  value.vertex_num_len = mesh.vertexCapacity();
  for (int32_t k = 0; k < mesh.vertexCount(); ++k) {
    const OBJ_MESH::Vertex v = mesh.vertex(k);
    value.p_vertex[k].x = v.x;
    value.p_vertex[k].y = v.y;
    value.p_vertex[k].z = v.z;
  }

  value.uv_idx_len = mesh.uvCount();
  value.p_uv.length(mesh.uvCount());
  value.uv_num_len = mesh.uvCapacity();
  for (int32_t k = 0; k < mesh.uvCount(); ++k) {
    const OBJ_MESH::TexCoord uv = mesh.uv(k);
    value.p_uv[k].u = uv.u;
    value.p_uv[k].v = uv.v;
  }

  value.face_idx_len = mesh.faceCount();
  value.p_face.length(mesh.faceCount());
  value.face_num_len = mesh.faceCapacity();
  for (int32_t k = 0; k < mesh.faceCount(); ++k) {
    RltObjectIF::Face& face = value.p_face[k];
    face.type = static_cast<CORBA::ULong>(mesh.faceType(k));
    face.element = mesh.faceCornerCount(k);
    // A triangle {0, 1, 2} travels as 0, 1, 2, -1. The comparison with the corner count comes
    // first, so the mesh is not asked for a corner the face lacks.
    for (int l = 0; l < 4; ++l) face.vertex_idx[l] = l < face.element ? mesh.faceCorner(k, l) : -1;
  }
  value.face_size = mesh.extent();
  value.depth_max = mesh.depthMaximum();
  value.depth_min = mesh.depthMinimum();
}

void fillTrajectData(const TrajectData& data, int count, RltTrajectData::ResultTrajectData& value) {
  value.data_len = static_cast<CORBA::ULong>(count);
  for (int view = 0; view < 3; ++view) {
    const IJMNXYZ* records = data.buffer(view);
    // A view without a buffer is sent with no records, although data_len still carries count.
    const int length = records != nullptr ? count : 0;
    value.data[view].length(length);
    for (int k = 0; k < length; ++k) {
      RltTrajectData::ijmnxyz& element = value.data[view][k];
      element.i = static_cast<CORBA::ULong>(records[k].i);
      element.j = static_cast<CORBA::ULong>(records[k].j);
      element.m = static_cast<CORBA::ULong>(records[k].m);
      element.n = static_cast<CORBA::ULong>(records[k].n);
      element.x = records[k].x;
      element.y = records[k].y;
      element.z = records[k].z;
    }
  }
}

}  // namespace recovery
