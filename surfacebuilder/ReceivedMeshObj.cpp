/*
 * Copies the received mesh element by element into an OBJ mesh, which then writes the file, and
 * gives up at the first element refused.
 */
#include "ReceivedMeshObj.h"

#include "objmesh/ObjMesh.h"

namespace surface {

bool writeReceivedMeshObj(const ReceivedMesh& mesh, const std::string& path) {
  OBJ_MESH::Mesh objMesh;
  objMesh.reset();
  for (const MeshVertex& v : mesh.vertices) {
    if (!objMesh.AddVertex(v.x, v.y, v.z)) return false;
  }
  for (const MeshTexCoord& t : mesh.texCoords) {
    if (!objMesh.AddUV(t.u, t.v)) return false;
  }
  for (const MeshFace& f : mesh.faces) {
    OBJ_MESH::Face face;
    face.type = static_cast<int32_t>(f.type);
    // Needs a corner count of 0 to 4, which copyResultObject guarantees.
    face.vertexIndices.assign(f.index, f.index + f.element);
    if (!objMesh.AddFace(face)) return false;
  }
  return objMesh.writeObjFile(path);
}

}  // namespace surface
