// The received mesh as an OBJ file, written with the mesh's own OBJ writer.
#pragma once

#include <string>

#include "SurfaceGrid.h"

namespace surface {

// Writes the mesh's vertices, texture coordinates and faces to path; false, without a
// message, when the file cannot be created or the mesh cannot be held.
bool writeReceivedMeshObj(const ReceivedMesh& mesh, const std::string& path);

}  // namespace surface
