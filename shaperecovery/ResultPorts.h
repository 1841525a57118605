// The published values of a run: the mesh as a ResultObject and the trajectory records
// as a ResultTrajectData.
#pragma once

#include "RltObjectIF.hh"
#include "RltTrajectData.hh"
#include "objmesh/ObjMesh.h"
#include "shaperecovery/TrajectData.h"

namespace recovery {

// Vertices, texture coordinates and faces with their counts, capacities, extent and depth
// range. Face corners past a face's corner count are -1.
void fillResultObject(const OBJ_MESH::Mesh& mesh, RltObjectIF::ResultObject& value);

// count records of each of the three views; positions travel as unsigned 32-bit values.
void fillTrajectData(const TrajectData& data, int count, RltTrajectData::ResultTrajectData& value);

}  // namespace recovery
