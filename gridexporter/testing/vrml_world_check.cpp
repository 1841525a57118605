// Reads a VRML 2.0 world with Coin3D, an independent reader, and checks what the map
// writer promises: it parses without errors or warnings, holds exactly one ElevationGrid
// with xDimension x zDimension heights and one ImageTexture. Prints what it found:
//   grid <xDimension> <zDimension> <heights>
//   translation <x> <y> <z>
//   url <first url>
// Exit status 0 when the world is sound, 1 otherwise.
#include <Inventor/SoDB.h>
#include <Inventor/SoInput.h>
#include <Inventor/VRMLnodes/SoVRMLElevationGrid.h>
#include <Inventor/VRMLnodes/SoVRMLGroup.h>
#include <Inventor/VRMLnodes/SoVRMLImageTexture.h>
#include <Inventor/VRMLnodes/SoVRMLTransform.h>
#include <Inventor/SoFullPath.h>
#include <Inventor/actions/SoSearchAction.h>
#include <Inventor/errors/SoDebugError.h>
#include <Inventor/errors/SoReadError.h>

#include <cstdio>

namespace {

int g_problems = 0;

void countProblem(const SoError* error, void*) {
  std::fprintf(stderr, "coin: %s\n", error->getDebugString().getString());
  ++g_problems;
}

SoNode* findOne(SoNode* root, SoType type, int& found) {
  SoSearchAction search;
  search.setType(type);
  search.setInterest(SoSearchAction::ALL);
  search.apply(root);
  found = search.getPaths().getLength();
  // Nodes inside fields (the geometry of a Shape) are hidden from a plain path's tail.
  return found > 0 ? static_cast<SoFullPath*>(search.getPaths()[0])->getTail() : nullptr;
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

  SoInput input;
  if (!input.openFile(argv[1])) return 1;
  if (!input.isFileVRML2()) {
    std::fprintf(stderr, "not a VRML 2.0 file\n");
    return 1;
  }
  SoVRMLGroup* root = SoDB::readAllVRML(&input);
  if (root == nullptr) return 1;
  root->ref();

  int grids = 0, textures = 0, transforms = 0;
  auto* grid = static_cast<SoVRMLElevationGrid*>(
      findOne(root, SoVRMLElevationGrid::getClassTypeId(), grids));
  auto* texture = static_cast<SoVRMLImageTexture*>(
      findOne(root, SoVRMLImageTexture::getClassTypeId(), textures));
  auto* transform = static_cast<SoVRMLTransform*>(
      findOne(root, SoVRMLTransform::getClassTypeId(), transforms));
  if (grids != 1 || textures != 1 || transforms != 1) {
    std::fprintf(stderr, "expected one grid, texture and transform, found %d, %d, %d\n", grids,
                 textures, transforms);
    return 1;
  }

  const int xDimension = grid->xDimension.getValue();
  const int zDimension = grid->zDimension.getValue();
  const int heights = grid->height.getNum();
  std::printf("grid %d %d %d\n", xDimension, zDimension, heights);
  const SbVec3f translation = transform->translation.getValue();
  std::printf("translation %g %g %g\n", translation[0], translation[1], translation[2]);
  std::printf("url %s\n", texture->url.getNum() > 0 ? texture->url[0].getString() : "");
  root->unref();

  if (heights != xDimension * zDimension) {
    std::fprintf(stderr, "%d heights for a %d x %d grid\n", heights, xDimension, zDimension);
    return 1;
  }
  return g_problems == 0 ? 0 : 1;
}
