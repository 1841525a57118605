/*
 * Turns the received mesh message into SurfaceBuilder's own mesh and the finished grid into the
 * outgoing message. On the way in, the counts are checked first, then vertices, texture
 * coordinates and faces are copied one by one, with zeros where a sequence is shorter than its
 * count. Failed checks and failed allocations end in the same two error lines and a false result.
 */
#include "MeshTransfer.h"

#include <new>
#include <stdexcept>

#include "common/Console.h"

namespace surface {

namespace {

// Element k of a sequence, or a zero element past its end.
template <typename Element, typename Sequence>
Element elementOrZero(const Sequence& sequence, size_t k) {
  return k < sequence.length() ? sequence[k] : Element{};
}

bool countFits(CORBA::Long count) { return count >= 0 && count <= kMaxReceivedElements; }

// Builds a local mesh and moves it into the caller's at the very end, so a refused count or an
// exception on the way leaves the old mesh as it was.
bool copyInto(const RltObjectIF::ResultObject& received, ReceivedMesh& copy, int& skippedFaces) {
  // Must come before the resizes: a count of -1 would turn into a huge unsigned size.
  if (!countFits(received.vertex_idx_len) || !countFits(received.uv_idx_len) ||
      !countFits(received.face_idx_len)) {
    return false;
  }
  ReceivedMesh mesh;
  mesh.vertices.resize(received.vertex_idx_len);
  for (size_t k = 0; k < mesh.vertices.size(); ++k) {
    const auto vertex = elementOrZero<RltObjectIF::TopVertex>(received.p_vertex, k);
    mesh.vertices[k] = {vertex.x, vertex.y, vertex.z};
  }
  mesh.texCoords.resize(received.uv_idx_len);
  for (size_t k = 0; k < mesh.texCoords.size(); ++k) {
    const auto uv = elementOrZero<RltObjectIF::UV>(received.p_uv, k);
    mesh.texCoords[k] = {uv.u, uv.v};
  }
  // Reserved, not resized, because skipped faces make the list shorter than the count.
  mesh.faces.reserve(received.face_idx_len);
  for (size_t k = 0; k < static_cast<size_t>(received.face_idx_len); ++k) {
    const auto face = elementOrZero<RltObjectIF::Face>(received.p_face, k);
    // The index array has four slots, so this check also keeps the corner loop below inside it.
    if (face.element < 0 || face.element > 4) {
      ++skippedFaces;
      continue;
    }
    MeshFace kept{face.type, face.element, {0, 0, 0, 0}};
    for (int l = 0; l < face.element; ++l) kept.index[l] = face.vertex_idx[l];
    mesh.faces.push_back(kept);
  }
  mesh.depthMax = received.depth_max;
  mesh.depthMin = received.depth_min;
  mesh.vertexCapacity = received.vertex_num_len;
  mesh.texCoordCapacity = received.uv_num_len;
  mesh.faceCapacity = received.face_num_len;
  mesh.faceSize = received.face_size;
  copy = std::move(mesh);
  return true;
}

}  // namespace

bool copyResultObject(const RltObjectIF::ResultObject& received, ReceivedMesh& copy) {
  int skippedFaces = 0;
  bool copied = false;
  try {
    copied = copyInto(received, copy, skippedFaces);
  } catch (const std::bad_alloc&) {
    copied = false;
  } catch (const std::length_error&) {
    copied = false;
  }
  if (!copied) {
    common::writeLine("ERROR: Memory allocation error");
    common::writeLine("ERROR: Can't heap memory");
    return false;
  }
  if (skippedFaces > 0) {
    common::ConsoleLine() << "WARNING: " << skippedFaces
                          << " faces with a corner count outside 0 to 4 were left out of the mesh";
  }
  return true;
}

void fillResult3DShape(const SurfaceGrid& grid, Rlt3DShapeIF::Result3DShape& shape) {
  shape.rows = static_cast<CORBA::Long>(grid.rows());
  shape.cols = static_cast<CORBA::Long>(grid.cols());
  shape.p_obj.length(grid.rows() * grid.cols());
  for (uint32_t i = 0; i < grid.rows(); ++i) {
    for (uint32_t j = 0; j < grid.cols(); ++j) {
      // With 72 columns, point (1, 1) lands at 1 * 72 + 1 = 73.
      Rlt3DShapeIF::obj_st& element = shape.p_obj[i * grid.cols() + j];
      element.vertex = grid.point(i, j).z;
      element.text_u = grid.texCoord(i, j).u;
      element.text_v = grid.texCoord(i, j).v;
    }
  }
}

}  // namespace surface
