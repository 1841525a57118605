// SurfaceBuilder: turns the textured mesh of the shape recovery and the camera image set
// into a smoothed depth surface, leaves it as shape files in its storage directory and
// reports the progress through its creation status service.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

// The system's data types and service come first, then the middleware's types, manager,
// component base and ports.
#include "Creation3DObjResultStatusSVC_impl.h"
#include "Rlt3DShapeIF.hh"
#include "RltObjectIF.hh"

#include <rtm/idl/BasicDataTypeSkel.h>
#include <rtm/idl/InterfaceDataTypesSkel.h>
#include <rtm/Manager.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/CorbaPort.h>
#include <rtm/DataInPort.h>
#include <rtm/DataOutPort.h>

#include "SurfaceGrid.h"
#include "common/LiveCycle.h"

class SurfaceBuilder : public RTC::DataFlowComponentBase {
 public:
  explicit SurfaceBuilder(RTC::Manager* manager);
  ~SurfaceBuilder() override;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onActivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onAborting(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onReset(RTC::UniqueId ec_id) override;

 private:
  void waitForInputs();
  void waitForLiveInputs();
  bool startWhenReady();
  void acceptImageSet();
  bool acceptMesh();
  void createSurface();
  void dropLateSurface();
  void reportFailure();
  void cleanUp();

  RTC::MultiCameraImages m_ImgIn;
  RTC::InPort<RTC::MultiCameraImages> m_ImgInIn;
  RltObjectIF::ResultObject m_Result_factorization;
  RTC::InPort<RltObjectIF::ResultObject> m_Result_factorizationIn;
  RTC::CameraImage m_ImgOut;
  RTC::OutPort<RTC::CameraImage> m_ImgOutOut;
  Rlt3DShapeIF::Result3DShape m_Result_3DShape;
  RTC::OutPort<Rlt3DShapeIF::Result3DShape> m_Result_3DShapeOut;
  RTC::TimedString m_Storage_dir_path;
  RTC::OutPort<RTC::TimedString> m_Storage_dir_pathOut;

  // Declared before its port, so the port lets go of it first.
  Creation3DObjResultStatusSVC_impl m_Creation3DObjResultStatus;
  RTC::CorbaPort m_Control3DShapeServPort;

  uint8_t m_stage;
  uint8_t m_prevStage;
  bool m_imageReady;
  bool m_meshReady;
  std::string m_storageDir;
  bool m_programPathFound;
  std::string m_cycle;  // "fixed", or "live" to create each surface as its inputs arrive
  bool m_live;          // read on activation
  common::LiveRate m_liveRate;
  // Capture times: of the accepted image set (sent with ImgOut), and of the run's set (sent
  // with Storage_dir_path; the run's Result_3DShape follows that value).
  RTC::Time m_imageStamp;
  RTC::Time m_runStamp;

  cv::Mat m_texture;
  surface::ReceivedMesh m_mesh;
  std::unique_ptr<common::SurfaceGrid> m_grid;
};

extern "C" {
void SurfaceBuilderInit(RTC::Manager* manager);
}
