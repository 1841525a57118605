// Values arriving at a data in port: the CDR bytes an out port pushes, decoded and buffered
// by the port, then read and taken in as the components take them (image checks and
// copies, a match result's correspondences, a mesh's surface, a list of paths).
// Byte 0 of the input chooses the data type (0 to 9), bit 0 of byte 1 the byte order; the rest is
// the value.
#include <cstring>
#include <memory>

#include <opencv2/core.hpp>
#include <rtm/InPort.h>
#include <rtm/idl/BasicDataTypeSkel.h>
#include <rtm/idl/InterfaceDataTypesSkel.h>

#include "Rlt2dcdpIF.hh"
#include "Rlt3DShapeIF.hh"
#include "RltObjectIF.hh"
#include "RltSubpixelIF.hh"
#include "RltTrajectData.hh"
#include "common/CameraImages.h"
#include "common/Contracts.h"
#include "common/ImgKit.h"
#include "gridexporter/MapInputs.h"
#include "shaperecovery/TrajectoryAssembly.h"
#include "surfacebuilder/MeshTransfer.h"
#include "surfacebuilder/SurfaceGrid.h"

namespace {

using mapchain::checkPathList;
using mapchain::kObjectListRule;
using recovery::PickPoint;
using recovery::TrajectData;
using recovery::TrajectoryAssembly;

// Decodes the value as the port of that type does; false when the port refuses the bytes.
template <class DataType>
bool receive(const std::vector<CORBA::Octet>& bytes, bool little, DataType& value) {
  static DataType bound;
  static RTC::InPort<DataType> port("in", bound, 1);
  // The ORB hands the port a buffer of its own, aligned for the value's first field.
  std::vector<CORBA::Octet> buffer(bytes);
  cdrMemoryStream in(buffer.data(), static_cast<CORBA::ULong>(buffer.size()));
  in.setByteSwapFlag(little);
  if (port.store(in, RTC::ConnectorInfo()) == OpenRTM::PORT_ERROR) return false;
  if (!port.read()) return false;
  value = bound;
  return true;
}

// The image checks of the programs: the matchers' and the capture director's (camera size,
// 24 bits), ShapeRecovery's and SurfaceBuilder's (texture size) and the viewer's (any depth).
using contracts::kCameraHeight;
using contracts::kCameraWidth;
const ImgKit::ImageCheckRules kRules[] = {
    ImgKit::StandardImageChecks(kCameraWidth, kCameraHeight, true),
    ImgKit::StandardImageChecks(contracts::kTextureWidth, contracts::kTextureHeight, true),
    ImgKit::StandardImageChecks(kCameraWidth, kCameraHeight, false)};

void takeImageSet(const RTC::MultiCameraImages& set) {
  for (const ImgKit::ImageCheckRules& rules : kRules) {
    for (size_t count : {2, 3}) {
      if (!ImgKit::CheckImageSet(set, count, rules)) continue;
      for (size_t k = 0; k < count; ++k) {
        const cv::Mat image = ImgKit::ImageFromCamera(set.images[static_cast<CORBA::ULong>(k)]);
        ImgKit::ResizeCubic(image, contracts::kWorkWidth, contracts::kWorkHeight);
      }
    }
  }
}

void takeImage(const RTC::CameraImage& image) {
  for (const ImgKit::ImageCheckRules& rules : kRules) {
    if (ImgKit::CheckImage(image, rules)) ImgKit::ImageFromCamera(image);
  }
}

// Both matchers' results as ShapeRecovery assembles them over a reference image whose
// left half is object and right half background.
void takeMatchResult(const Rlt2dcdpIF::Result2dcdp& result) {
  static const cv::Mat reference = [] {
    cv::Mat image(TrajectoryAssembly::kReferenceHeight, TrajectoryAssembly::kReferenceWidth,
                  CV_8UC3, cv::Scalar(255, 0, 0));
    image.colRange(0, image.cols / 2).setTo(cv::Scalar(10, 120, 30));
    return image;
  }();
  TrajectoryAssembly assembly;
  if (!assembly.refusalOf(0, result.ref_len, result.ref_w, result.pickup.length()).empty()) return;
  if (!assembly.storeLeftResult(result.ref_len, result.ref_w, result.pickup)) return;
  if (!assembly.refusalOf(1, result.ref_len, result.ref_w, result.pickup.length()).empty()) return;
  if (!assembly.storeRightResult(result.ref_len, result.ref_w, result.pickup)) return;
  TrajectData data(3);
  assembly.assembleMatchedView(reference, TrajectoryAssembly::kLeftView, data) &&
      assembly.assembleReferenceView(reference, data) &&
      assembly.assembleMatchedView(reference, TrajectoryAssembly::kRightView, data);
  assembly.release();
}

// A matcher's sub-pixel positions, taken for both matchers beside whole-pixel results of a
// 12 x 9 reference whose pixels each match themselves, then the three views assembled.
void takeRefinement(const RltSubpixelIF::ResultSubpixel& refined) {
  static const cv::Mat reference(TrajectoryAssembly::kReferenceHeight,
                                 TrajectoryAssembly::kReferenceWidth, CV_8UC3,
                                 cv::Scalar(10, 120, 30));
  std::vector<PickPoint> pickup(12 * 9);
  for (size_t p = 0; p < pickup.size(); ++p)
    pickup[p] = PickPoint{int16_t(p % 12), int16_t(p / 12), 0, 0};
  TrajectoryAssembly assembly;
  if (!assembly.storeLeftResult(12 * 9, 12, pickup) ||
      !assembly.storeRightResult(12 * 9, 12, pickup))
    return;
  for (uint32_t rtcId : {0u, 1u}) {
    assembly.storeRefinement(rtcId, refined.ref_len, refined.ref_w, refined.points,
                             refined.points.length());
  }
  assembly.refinementFits();
  TrajectData data(3);
  assembly.assembleMatchedView(reference, TrajectoryAssembly::kLeftView, data) &&
      assembly.assembleReferenceView(reference, data) &&
      assembly.assembleMatchedView(reference, TrajectoryAssembly::kRightView, data);
  assembly.release();
}

void takeMesh(const RltObjectIF::ResultObject& object) {
  surface::ReceivedMesh mesh;
  if (!surface::copyResultObject(object, mesh)) return;
  std::unique_ptr<common::SurfaceGrid> grid =
      surface::initialiseGrid(surface::kGridRows, surface::kGridCols);
  if (grid) surface::createDepths(*grid, mesh, surface::kDepthScale);
}

void takePathList(const RTC::TimedStringSeq& list) {
  std::vector<std::string> paths;
  for (CORBA::ULong k = 0; k < list.data.length(); ++k)
    paths.push_back(static_cast<const char*>(list.data[k]));
  checkPathList(paths, kObjectListRule);
}

}  // namespace

// Strings are decoded in the code sets the ORB sets up, as in every program.
extern "C" int LLVMFuzzerInitialize(int*, char*** argv) {
  int orbArgc = 1;
  static CORBA::ORB_var orb = CORBA::ORB_init(orbArgc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const bool little = (data[1] & 1) != 0;
  const std::vector<CORBA::Octet> bytes(data + 2, data + size);
  switch (data[0] % 10) {
    case 0: {
      RTC::MultiCameraImages value;
      if (receive(bytes, little, value)) takeImageSet(value);
      break;
    }
    case 1: {
      RTC::CameraImage value;
      if (receive(bytes, little, value)) takeImage(value);
      break;
    }
    case 2: {
      RTC::TimedString value;
      receive(bytes, little, value);
      break;
    }
    case 3: {
      RTC::TimedStringSeq value;
      if (receive(bytes, little, value)) takePathList(value);
      break;
    }
    case 4: {
      RTC::TimedShort value;
      receive(bytes, little, value);
      break;
    }
    case 5: {
      Rlt2dcdpIF::Result2dcdp value;
      if (receive(bytes, little, value)) takeMatchResult(value);
      break;
    }
    case 6: {
      RltObjectIF::ResultObject value;
      if (receive(bytes, little, value)) takeMesh(value);
      break;
    }
    case 7: {
      RltTrajectData::ResultTrajectData value;
      receive(bytes, little, value);
      break;
    }
    case 9: {
      RltSubpixelIF::ResultSubpixel value;
      if (receive(bytes, little, value)) takeRefinement(value);
      break;
    }
    default: {
      Rlt3DShapeIF::Result3DShape value;
      receive(bytes, little, value);
      break;
    }
  }
  return 0;
}
