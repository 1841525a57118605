// Reads a VRML 2.0 world with Coin3D, an independent reader, and checks what the map
// writer promises: it parses without errors or warnings, holds exactly one ElevationGrid
// with xDimension x zDimension heights and one ImageTexture. Prints what it found:
//   grid <xDimension> <zDimension> <heights>
//   translation <x> <y> <z>
//   url <first url>
// Exit status 0 when the world is sound, 1 otherwise.
#include <Inventor/SoDB.h>
#include <Inventor/SoInput.h>
#include <Inventor/VRMLnodes/SoVRMLAppearance.h>
#include <Inventor/VRMLnodes/SoVRMLElevationGrid.h>
#include <Inventor/VRMLnodes/SoVRMLGroup.h>
#include <Inventor/VRMLnodes/SoVRMLImageTexture.h>
#include <Inventor/VRMLnodes/SoVRMLShape.h>
#include <Inventor/VRMLnodes/SoVRMLTransform.h>
#include <Inventor/actions/SoSearchAction.h>
#include <Inventor/errors/SoDebugError.h>
#include <Inventor/errors/SoReadError.h>

#include <cstdio>
#include <vector>

namespace {

int g_problems = 0;

void countProblem(const SoError* error, void*) {
  std::fprintf(stderr, "coin: %s\n", error->getDebugString().getString());
  ++g_problems;
}

// Every node of the type among the ordinary children below root (groups, transforms,
// shapes), in traversal order: the tail of each search path is the node found.
std::vector<SoNode*> findAll(SoNode* root, SoType type) {
  SoSearchAction search;
  search.setType(type);
  search.setInterest(SoSearchAction::ALL);
  search.apply(root);
  std::vector<SoNode*> nodes;
  for (int k = 0; k < search.getPaths().getLength(); ++k)
    nodes.push_back(search.getPaths()[k]->getTail());
  return nodes;
}

// The node a field holds when it is of the type, else null.
template <class NodeType>
NodeType* nodeOfType(SoNode* node) {
  return node != nullptr && node->isOfType(NodeType::getClassTypeId())
             ? static_cast<NodeType*>(node)
             : nullptr;
}

// The grid, texture and transform of a read world, printed; 0 when they are as promised.
int checkScene(SoVRMLGroup* root) {
  // A shape's geometry and appearance are held in its fields, not as children.
  int grids = 0, textures = 0;
  SoVRMLElevationGrid* grid = nullptr;
  SoVRMLImageTexture* texture = nullptr;
  for (SoNode* node : findAll(root, SoVRMLShape::getClassTypeId())) {
    auto* shape = static_cast<SoVRMLShape*>(node);
    if (auto* found = nodeOfType<SoVRMLElevationGrid>(shape->geometry.getValue())) {
      grid = found;
      ++grids;
    }
    if (auto* appearance = nodeOfType<SoVRMLAppearance>(shape->appearance.getValue())) {
      if (auto* found = nodeOfType<SoVRMLImageTexture>(appearance->texture.getValue())) {
        texture = found;
        ++textures;
      }
    }
  }
  const std::vector<SoNode*> transformNodes = findAll(root, SoVRMLTransform::getClassTypeId());
  const int transforms = static_cast<int>(transformNodes.size());
  if (grids != 1 || textures != 1 || transforms != 1) {
    std::fprintf(stderr, "expected one grid, texture and transform, found %d, %d, %d\n", grids,
                 textures, transforms);
    return 1;
  }

  const int xDimension = grid->xDimension.getValue();
  const int zDimension = grid->zDimension.getValue();
  const int heights = grid->height.getNum();
  std::printf("grid %d %d %d\n", xDimension, zDimension, heights);
  const SbVec3f translation =
      static_cast<SoVRMLTransform*>(transformNodes[0])->translation.getValue();
  std::printf("translation %g %g %g\n", translation[0], translation[1], translation[2]);
  std::printf("url %s\n", texture->url.getNum() > 0 ? texture->url[0].getString() : "");
  if (heights != xDimension * zDimension) {
    std::fprintf(stderr, "%d heights for a %d x %d grid\n", heights, xDimension, zDimension);
    return 1;
  }
  return g_problems == 0 ? 0 : 1;
}

int checkFile(const char* path) {
  SoInput input;
  if (!input.openFile(path)) return 1;
  if (!input.isFileVRML2()) {
    std::fprintf(stderr, "not a VRML 2.0 file\n");
    return 1;
  }
  SoVRMLGroup* root = SoDB::readAllVRML(&input);
  if (root == nullptr) return 1;
  root->ref();
  const int status = checkScene(root);
  root->unref();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vrml_world_check WORLD.wrl\n");
    return 2;
  }
  SoDB::init();
  SoReadError::setHandlerCallback(countProblem, nullptr);
  SoDebugError::setHandlerCallback(countProblem, nullptr);
  const int status = checkFile(argv[1]);
  // Coin keeps its global fields and types until it is finished.
  SoDB::finish();
  return status;
}
