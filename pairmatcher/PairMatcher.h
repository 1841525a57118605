// PairMatcher: receives an image pair (reference first, input second), brings both to
// 120 x 90, matches them with the 2DCDP core and sends the images as used and the match.
// PairMatcher2 is the same component under the second set of names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

// The system's data types come first, then the middleware's types, manager, component
// base and ports.
#include "SystemPortTypes.h"

#include <rtm/idl/BasicDataTypeSkel.h>
#include <rtm/idl/InterfaceDataTypesSkel.h>
#include <rtm/Manager.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/DataInPort.h>
#include <rtm/DataOutPort.h>

#include "common/LiveCycle.h"

namespace matcher {
class CDP;
class SubpixelRefiner;
}  // namespace matcher

// The port names of one build.
struct PairMatcherPortNames {
  const char* imageIn;
  const char* imageOut;
  const char* resultOut;
  const char* subpixelOut;
};

class PairMatcher : public RTC::DataFlowComponentBase {
 public:
  explicit PairMatcher(RTC::Manager* manager);
  ~PairMatcher() override;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onActivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onAborting(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onReset(RTC::UniqueId ec_id) override;

 protected:
  PairMatcher(RTC::Manager* manager, const PairMatcherPortNames& ports);

 private:
  void takeImageSet();
  bool sameImageSizes() const;
  void skipToNewestPair();
  void runMatching();
  void sendOutputs();
  bool writeImages();
  bool writeResult();
  void refineMatches();
  bool writeSubpixel();
  void setRate(double hertz);
  void destroyCore();

  const PairMatcherPortNames m_portNames;
  RTC::MultiCameraImages m_ImgIn;
  RTC::InPort<RTC::MultiCameraImages> m_ImgInIn;
  RTC::MultiCameraImages m_ImgOut;
  RTC::OutPort<RTC::MultiCameraImages> m_ImgOutOut;
  Rlt2dcdpIF::Result2dcdp m_Result;
  RTC::OutPort<Rlt2dcdpIF::Result2dcdp> m_ResultOut;
  RltSubpixelIF::ResultSubpixel m_Subpixel;
  RTC::OutPort<RltSubpixelIF::ResultSubpixel> m_SubpixelOut;

  int m_Identifying_id;
  std::string m_refinement;  // "none", or "subpixel" to refine the matches
  std::string m_cycle;       // "fixed", or "live" to match each pair as it comes
  int m_threads;             // threads of the matching, 0: one per core up to four

  bool m_live;  // read on activation
  common::LiveRate m_liveRate;
  unsigned long m_droppedPairs;
  RTC::Time m_setStamp;  // capture time of the pair being matched, sent with its images

  std::unique_ptr<matcher::CDP> m_core2dcdp;
  bool m_refine;  // the set being matched is refined
  std::unique_ptr<matcher::SubpixelRefiner> m_refiner;
  cv::Mat m_forwardImage;  // 320 x 240 copy of image 0, sent as image 1
  uint8_t m_rtcId;
  uint8_t m_stage;
  uint8_t m_prevStage;
  uint8_t m_retry;
};

// The second matcher of the live chain.
class PairMatcher2 : public PairMatcher {
 public:
  explicit PairMatcher2(RTC::Manager* manager);
};

extern "C" {
void PairMatcherInit(RTC::Manager* manager);
void PairMatcher2Init(RTC::Manager* manager);
}
