// SurfaceDisplay: takes the directory in which a surface was left, keeps its own copy of
// the shape files and has the display thread show them; text commands switch drawing,
// wire frame and depth exaggeration; a camera image is shown in a small window.
#ifndef SURFACEDISPLAY_H
#define SURFACEDISPLAY_H

#include <string>

// The middleware's types, manager, component base and ports.
#include <rtm/idl/BasicDataTypeSkel.h>
#include <rtm/idl/InterfaceDataTypesSkel.h>
#include <rtm/Manager.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/DataInPort.h>

#include "SurfaceViewer.h"
#include "common/LiveCycle.h"

class SurfaceDisplay : public RTC::DataFlowComponentBase {
 public:
  explicit SurfaceDisplay(RTC::Manager* manager);
  ~SurfaceDisplay() override;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onActivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onAborting(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onReset(RTC::UniqueId ec_id) override;

 private:
  void takeShapeDirectory();
  void showImage();

  RTC::CameraImage m_ImgIn;
  RTC::InPort<RTC::CameraImage> m_ImgInIn;
  RTC::TimedString m_opengl_file_path;
  RTC::InPort<RTC::TimedString> m_opengl_file_pathIn;
  RTC::TimedString m_InPlay_3DSystem;
  RTC::InPort<RTC::TimedString> m_InPlay_3DSystemIn;
  RTC::TimedString m_In_Z_coordinate;
  RTC::InPort<RTC::TimedString> m_In_Z_coordinateIn;
  RTC::TimedString m_In_wire_frame_mode;
  RTC::InPort<RTC::TimedString> m_In_wire_frame_modeIn;

  int m_Back_Color_Red;
  int m_Back_Color_Green;
  int m_Back_Color_Blue;

  std::string m_storageDir;  // <program directory>3d_shape
  bool m_storageDirFound;
  std::string m_cycle;  // "fixed", or "live" to show only the newest surface and image
  bool m_live;          // read on activation
  common::LiveRate m_liveRate;
  display::SurfaceViewer m_viewer;
};

extern "C" {
void SurfaceDisplayInit(RTC::Manager* manager);
}

#endif  // SURFACEDISPLAY_H
