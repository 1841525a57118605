// MatchResultSender: stands in for the two matchers in process tests. On activation it
// sends the match results of the test scene, first that of rtc_id 0, then that of rtc_id 1,
// each after its refinement (on Result_subpixel: the matches of rtc_id 0 in every other row
// a quarter of a pixel to the right, those of rtc_id 1 as they are). With swap_views 1 the left
// view's matches go out as those of rtc_id 1 and the right view's as those of rtc_id 0. With
// reversed_scene 1 the matches are those of a patch the decomposition gives mirrored in depth.
#pragma once

// The system's data type comes first, then the middleware's manager, component base and
// port.
#include "Rlt2dcdpIF.hh"
#include "RltSubpixelIF.hh"

#include <rtm/Manager.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/DataOutPort.h>

class MatchResultSender : public RTC::DataFlowComponentBase {
 public:
  explicit MatchResultSender(RTC::Manager* manager);
  ~MatchResultSender() override;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onActivated(RTC::UniqueId ec_id) override;

 private:
  Rlt2dcdpIF::Result2dcdp m_result;
  RTC::OutPort<Rlt2dcdpIF::Result2dcdp> m_resultOut;
  RltSubpixelIF::ResultSubpixel m_refined;
  RTC::OutPort<RltSubpixelIF::ResultSubpixel> m_refinedOut;
  int m_swapViews;
  int m_reversedScene;
};

extern "C" {
void MatchResultSenderInit(RTC::Manager* manager);
}
