/*
 * Publishes two prepared match results on activation, so that whatever listens on the ports can be
 * driven without real matching. The two parameters bound at initialisation choose the scene and
 * which view's list goes first. Activation then fills and writes a refinement and a plain result
 * for each id in turn. Both rounds share one buffer per port, so a buffer has to be written before
 * the next fill overwrites it.
 */
#include "MatchResultSender.h"

#include <coil/Properties.h>

#include "common/Console.h"
#include "shaperecovery/RecoveryTestScenes.h"

// clang-format off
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
    "conf.default.swap_views", "0",
    "conf.default.reversed_scene", "0",
    ""};
// clang-format on

using recovery::PickPoint;

namespace {

// Takes one element per pixel in row order. The list is indexed without a check, so it must hold
// at least kWidth * kHeight points.
void fillResult(CORBA::ULong rtcId, const std::vector<PickPoint>& pickup,
                Rlt2dcdpIF::Result2dcdp& result) {
  const CORBA::ULong pixels = recoveryscenes::kWidth * recoveryscenes::kHeight;
  result.rtc_id = rtcId;
  // Reference and input image have the same size here, so one pixel count and one width serve
  // both.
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

void fillRefinement(CORBA::ULong rtcId, const std::vector<PickPoint>& pickup, float shiftX,
                    RltSubpixelIF::ResultSubpixel& refined) {
  const CORBA::ULong pixels = recoveryscenes::kWidth * recoveryscenes::kHeight;
  refined.rtc_id = rtcId;
  refined.ref_len = pixels;
  refined.ref_w = recoveryscenes::kWidth;
  refined.points.length(pixels);
  for (CORBA::ULong p = 0; p < pixels; ++p) {
    // Division and remainder group from the left, so this tests the parity of the row p / kWidth:
    // pixels 0 to kWidth - 1 stay as they are, the next kWidth pixels are shifted.
    refined.points[p].x = pickup[p].x + (p / recoveryscenes::kWidth % 2 == 1 ? shiftX : 0.0f);
    refined.points[p].y = pickup[p].y;
  }
}

}  // namespace

MatchResultSender::MatchResultSender(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager),
      m_resultOut("Result_2dcdp", m_result),
      m_refinedOut("Result_subpixel", m_refined),
      m_swapViews(0),
      m_reversedScene(0) {}

MatchResultSender::~MatchResultSender() {}

RTC::ReturnCode_t MatchResultSender::onInitialize() {
  addOutPort("Result_2dcdp", m_resultOut);
  addOutPort("Result_subpixel", m_refinedOut);
  bindParameter("swap_views", m_swapViews, "0");
  bindParameter("reversed_scene", m_reversedScene, "0");
  common::writeLine("onInitialize execution");
  return RTC::RTC_OK;
}

RTC::ReturnCode_t MatchResultSender::onActivated(RTC::UniqueId /*ec_id*/) {
  const recoveryscenes::MatchLists lists =
      recoveryscenes::matchLists(m_reversedScene != 0 ? recoveryscenes::reversedSceneMatches()
                                                      : recoveryscenes::testSceneMatches());
  // Swapping exchanges the lists only. The quarter pixel shift stays with id 0, so it then falls
  // on the right view's matches.
  const std::vector<PickPoint>& first = m_swapViews != 0 ? lists.right : lists.left;
  const std::vector<PickPoint>& second = m_swapViews != 0 ? lists.left : lists.right;
  fillRefinement(0, first, 0.25f, m_refined);
  m_refinedOut.write();
  fillResult(0, first, m_result);
  const bool leftSent = m_resultOut.write();
  fillRefinement(1, second, 0.0f, m_refined);
  m_refinedOut.write();
  fillResult(1, second, m_result);
  const bool rightSent = m_resultOut.write();
  // The outcome of the two plain results alone decides this line; the refinement writes do not
  // count.
  common::writeLine(leftSent && rightSent ? "match results sent" : "match results not sent");
  return RTC::RTC_OK;
}

extern "C" {

void MatchResultSenderInit(RTC::Manager* manager) {
  coil::Properties profile(matchresultsender_spec);
  manager->registerFactory(profile, RTC::Create<MatchResultSender>, RTC::Delete<MatchResultSender>);
}
}
