// ShapeRecovery: collects an image set and the match results of both matchers, passes the
// images on, recovers the 3D shape of the reference view's object pixels and publishes the
// mesh, the trajectories and the paths of the trajectory files.
#pragma once

#include <cstdint>
#include <string>

#include <opencv2/core.hpp>

// The system's data types come first, then the middleware's types, manager, component
// base and ports.
#include "Rlt2dcdpIF.hh"
#include "RltObjectIF.hh"
#include "RltSubpixelIF.hh"
#include "RltTrajectData.hh"

#include <rtm/idl/BasicDataTypeSkel.h>
#include <rtm/idl/InterfaceDataTypesSkel.h>
#include <rtm/Manager.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/DataInPort.h>
#include <rtm/DataOutPort.h>

#include "common/LiveCycle.h"
#include "shaperecovery/InputCollection.h"
#include "shaperecovery/LiveJoin.h"
#include "objmesh/ObjMesh.h"
#include "shaperecovery/TrajectoryAssembly.h"

namespace recovery {
class RecoveryRun;
}  // namespace recovery

class ShapeRecovery : public RTC::DataFlowComponentBase {
 public:
  explicit ShapeRecovery(RTC::Manager* manager);
  ~ShapeRecovery() override;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onActivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onAborting(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onReset(RTC::UniqueId ec_id) override;

 private:
  void resolveOutputDirectory();
  void collectInputs();
  void collectLiveInputs();
  bool takeLiveImageSets();
  void storeImages(const RTC::MultiCameraImages& images);
  bool resultFits();
  void collectRefinements();
  bool readImageSet(RTC::InPort<RTC::MultiCameraImages>& port, RTC::MultiCameraImages& images);
  void takeItem(recovery::InputCollection::Item item, const RTC::MultiCameraImages* images);
  bool storeResult(recovery::InputCollection::Item item);
  void publishImages();
  void runRecovery();
  bool publishTrajectories(const recovery::RecoveryRun& run, int16_t fileNumber);
  void reportFailure();

  RTC::MultiCameraImages m_imgIn1;
  RTC::InPort<RTC::MultiCameraImages> m_imgIn1In;
  RTC::MultiCameraImages m_imgIn2;
  RTC::InPort<RTC::MultiCameraImages> m_imgIn2In;
  Rlt2dcdpIF::Result2dcdp m_result2dcdp;
  RTC::InPort<Rlt2dcdpIF::Result2dcdp> m_result2dcdpIn;
  RTC::TimedShort m_trajectFileNo;
  RTC::InPort<RTC::TimedShort> m_trajectFileNoIn;
  RTC::MultiCameraImages m_imgOut;
  RTC::OutPort<RTC::MultiCameraImages> m_imgOutOut;
  RltObjectIF::ResultObject m_resultObject;
  RTC::OutPort<RltObjectIF::ResultObject> m_resultObjectOut;
  RltTrajectData::ResultTrajectData m_trajectOut;
  RTC::OutPort<RltTrajectData::ResultTrajectData> m_trajectOutOut;
  RTC::TimedStringSeq m_trajectPath;
  RTC::OutPort<RTC::TimedStringSeq> m_trajectPathOut;
  RltSubpixelIF::ResultSubpixel m_subpixel;
  RTC::InPort<RltSubpixelIF::ResultSubpixel> m_subpixelIn;

  std::string m_refinement;  // "none", or "subpixel" to use refined matches
  std::string m_depthSign;   // "as_computed" or "camera_order"
  std::string m_cycle;       // "fixed", or "live" to join the newest results by their sets

  bool m_live;  // read on activation
  common::LiveRate m_liveRate;
  recovery::LiveJoin m_liveJoin;
  unsigned long m_droppedResults;  // as last reported
  // Capture time of the collected set, carried by ImgOut and TrajectPath; the mesh and
  // the trajectory records of a run belong to the TrajectPath value sent before them.
  RTC::Time m_setStamp;

  uint8_t m_stage;
  uint8_t m_prevStage;
  int16_t m_errorCode;
  recovery::InputCollection m_collection;
  cv::Mat m_referenceImage;  // 120 x 90, image 0 of the collected set
  cv::Mat m_secondImage;     // 320 x 240, image 1 of the collected set
  recovery::TrajectoryAssembly m_assembly;
  std::string m_outputDirectory;
  OBJ_MESH::Mesh m_mesh;
};

extern "C" {
void ShapeRecoveryInit(RTC::Manager* manager);
}
