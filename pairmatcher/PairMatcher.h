// PairMatcher: receives an image pair (reference first, input second), brings both to
// 120 x 90, matches them with the 2DCDP core and sends the images as used and the match.
// The same sources build PairMatcher2 (PAIRMATCHER_SECOND_BUILD), which differs only in
// its names, version and port names.
#pragma once

#include <cstdint>
#include <memory>

#include <opencv2/core.hpp>

// The data types come before the port templates that name them.
#include <rtm/idl/BasicDataTypeSkel.h>
#include <rtm/idl/InterfaceDataTypesSkel.h>
#include "Rlt2dcdpIF.hh"
#include "RltSubpixelIF.hh"

#include <rtm/DataFlowComponentBase.h>
#include <rtm/DataInPort.h>
#include <rtm/DataOutPort.h>
#include <rtm/Manager.h>

#include <string>
#include <vector>

#include "pairmatcher/CDP.h"
#include "pairmatcher/SubpixelRefinement.h"

#define PAIRMATCHER_JOIN2(a, b) a##b
#define PAIRMATCHER_JOIN(a, b) PAIRMATCHER_JOIN2(a, b)
#ifdef PAIRMATCHER_SECOND_BUILD
#define PAIRMATCHER_COMPONENT PairMatcher2
#else
#define PAIRMATCHER_COMPONENT PairMatcher
#endif
#define PAIRMATCHER_INIT PAIRMATCHER_JOIN(PAIRMATCHER_COMPONENT, Init)

class PAIRMATCHER_COMPONENT : public RTC::DataFlowComponentBase {
 public:
  explicit PAIRMATCHER_COMPONENT(RTC::Manager* manager);
  ~PAIRMATCHER_COMPONENT() override;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onActivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onAborting(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onReset(RTC::UniqueId ec_id) override;

 private:
  void takeImageSet();
  void runMatching();
  void sendOutputs();
  bool writeImages();
  bool writeResult();
  void refineMatches();
  bool writeSubpixel();
  void setRate(double hertz);
  void destroyCore();

  RTC::MultiCameraImages m_ImgIn;
  RTC::InPort<RTC::MultiCameraImages> m_ImgInIn;
  RTC::MultiCameraImages m_ImgOut;
  RTC::OutPort<RTC::MultiCameraImages> m_ImgOutOut;
  Rlt2dcdpIF::Result2dcdp m_Result;
  RTC::OutPort<Rlt2dcdpIF::Result2dcdp> m_ResultOut;
  RltSubpixelIF::ResultSubpixel m_Subpixel;
  RTC::OutPort<RltSubpixelIF::ResultSubpixel> m_SubpixelOut;

  int m_Identifying_id;
  std::string m_refinement;  // "none" or "subpixel"

  std::unique_ptr<CDP> m_core2dcdp;
  bool m_refine;  // the set being matched is refined
  SubpixelRefiner m_refiner;
  std::vector<SubpixelPoint> m_refined;
  cv::Mat m_forwardImage;  // 320 x 240 copy of image 0, sent as image 1
  uint8_t m_rtcId;
  uint8_t m_stage;
  uint8_t m_retry;
};

extern "C" {
void PAIRMATCHER_INIT(RTC::Manager* manager);
}
