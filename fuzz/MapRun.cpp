/*
 * Runs the map conversion on files in the work directory and supplies the sample files its callers
 * combine with their own input. runMap passes the lists through the readers into one MapInputs,
 * checks that they belong together, and only then converts. The samples are made on first use and
 * reused by path afterwards.
 */
#include "MapRun.h"

#include <opencv2/imgcodecs.hpp>

#include "FuzzInput.h"
#include "gridexporter/MapConverter.h"
#include "gridexporter/MapInputs.h"
#include "gridexporter/testing/MapFixtures.h"

namespace fuzzing {

using mapchain::checkPathList;
using mapchain::kCalcListRule;
using mapchain::kImageListRule;
using mapchain::kObjectListRule;
using mapchain::MapConverter;
using mapchain::MapInputs;

namespace {

const std::string& sampleImage() {
  // A static local is initialised once, so the picture is written by the first call only.
  static const std::string path = [] {
    const std::string image = workDirectory() + "/section.png";
    cv::imwrite(image, mapfixtures::contentImage());
    return image;
  }();
  return path;
}

}  // namespace

const std::string& sampleCalcFile() {
  static const std::string path = [] {
    const std::string file = workDirectory() + "/link.calcresult";
    mapfixtures::writeCalcFile(file, {{0.5f, -0.5f, 2.0f, 1.0f, 2.0f, 1.0f, 1.0f}});
    return file;
  }();
  return path;
}

const std::string& sampleObjectFile() {
  static const std::string path = [] {
    const std::string file = workDirectory() + "/section.obj";
    mapfixtures::writeObjFile(file, mapfixtures::cellPoints(10, 30, 10, 25, [](int x, int z) {
                                return 0.1f * x - 0.05f * z;
                              }));
    return file;
  }();
  return path;
}

bool runMap(const std::vector<std::string>& calcFiles,
            const std::vector<std::string>& objectFiles) {
  MapInputs inputs;
  // Gives every object file the same picture, keeping both lists equally long.
  const std::vector<std::string> images(objectFiles.size(), sampleImage());
  // || stops at the first refusal, so a list that fails its rule is never read.
  if (!checkPathList(calcFiles, kCalcListRule) || !inputs.readCalcFiles(calcFiles)) return false;
  if (!checkPathList(objectFiles, kObjectListRule) || !inputs.readObjectFiles(objectFiles))
    return false;
  if (!checkPathList(images, kImageListRule) || !inputs.storeImagePaths(images)) return false;
  if (!inputs.checkRelevance()) return false;
  MapConverter converter;
  const bool converted = converter.convert(inputs, workDirectory() + "/VRML");
  // Runs whether or not the conversion succeeded, as a failed one may have left files too.
  clearWorkSubdirectory("VRML");
  return converted;
}

}  // namespace fuzzing
