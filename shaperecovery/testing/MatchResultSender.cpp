#include "MatchResultSender.h"

#include <coil/Properties.h>

#include "common/Console.h"
#include "shaperecovery/RecoveryTestScenes.h"

static const char* matchresultsender_spec[] = {
    "implementation_id", "MatchResultSender",
    "type_name", "MatchResultSender",
    "description", "Sends the match results of a test scene",
    "version", "1.0",
    "vendor", "KJV",
    "category", "Image",
    "activity_type", "PERIODIC",
    "kind", "DataFlowComponent",
    "max_instance", "1",
    "language", "C++",
    "lang_type", "compile",
    ""};

namespace {

void fillResult(CORBA::ULong rtcId, const std::vector<PickPoint>& pickup,
                Rlt2dcdpIF::Result2dcdp& result) {
  const CORBA::ULong pixels = recoveryscenes::kWidth * recoveryscenes::kHeight;
  result.rtc_id = rtcId;
  result.ref_len = result.inp_len = pixels;
  result.ref_w = result.inp_w = recoveryscenes::kWidth;
  result.pickbuf.length(pixels);
  result.pickup.length(pixels);
  for (CORBA::ULong p = 0; p < pixels; ++p) {
    result.pickbuf[p] = 0;
    result.pickup[p].x = pickup[p].x;
    result.pickup[p].y = pickup[p].y;
    result.pickup[p].x0 = pickup[p].x0;
    result.pickup[p].y0 = pickup[p].y0;
  }
}

}  // namespace

MatchResultSender::MatchResultSender(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager), m_resultOut("Result_2dcdp", m_result) {}

MatchResultSender::~MatchResultSender() {}

RTC::ReturnCode_t MatchResultSender::onInitialize() {
  addOutPort("Result_2dcdp", m_resultOut);
  common::writeLine("onInitialize execution");
  return RTC::RTC_OK;
}

RTC::ReturnCode_t MatchResultSender::onActivated(RTC::UniqueId /*ec_id*/) {
  const recoveryscenes::MatchLists lists =
      recoveryscenes::matchLists(recoveryscenes::testSceneMatches());
  fillResult(0, lists.left, m_result);
  const bool leftSent = m_resultOut.write();
  fillResult(1, lists.right, m_result);
  const bool rightSent = m_resultOut.write();
  common::writeLine(leftSent && rightSent ? "match results sent" : "match results not sent");
  return RTC::RTC_OK;
}

extern "C" {

void MatchResultSenderInit(RTC::Manager* manager) {
  coil::Properties profile(matchresultsender_spec);
  manager->registerFactory(profile, RTC::Create<MatchResultSender>,
                           RTC::Delete<MatchResultSender>);
}

}
