#include "pairmatcher/PairMatcher.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

#include <coil/Properties.h>

#include "common/CameraImages.h"
#include "common/Console.h"
#include "common/ImgKit.h"
#include "common/PortWrite.h"
#include "common/Stopwatch.h"

#ifdef PAIRMATCHER_SECOND_BUILD
#define PAIRMATCHER_TYPE "PairMatcher2"
#define PAIRMATCHER_VERSION "0.8"
#define PAIRMATCHER_IMAGE_IN "ImgIn_2dcdp2"
#define PAIRMATCHER_IMAGE_OUT "ImgOut_2dcdp2"
#define PAIRMATCHER_RESULT_OUT "Result_2dcdp2"
#define PAIRMATCHER_SUBPIXEL_OUT "Result_subpixel2"
#else
#define PAIRMATCHER_TYPE "PairMatcher"
#define PAIRMATCHER_VERSION "1.0"
#define PAIRMATCHER_IMAGE_IN "ImgIn_2dcdp"
#define PAIRMATCHER_IMAGE_OUT "ImgOut_2dcdp"
#define PAIRMATCHER_RESULT_OUT "Result_2dcdp"
#define PAIRMATCHER_SUBPIXEL_OUT "Result_subpixel"
#endif

static const char* const pairmatcher_spec[] = {
    "implementation_id",                 PAIRMATCHER_TYPE,
    "type_name",                         PAIRMATCHER_TYPE,
    "description",                       "Image processing of the 2DCDP",
    "version",                           PAIRMATCHER_VERSION,
    "vendor",                            "KJV",
    "category",                          "Image",
    "activity_type",                     "PERIODIC",
    "kind",                              "DataFlowComponent",
    "max_instance",                      "1",
    "language",                          "C++",
    "lang_type",                         "compile",
    "conf.default.Identifying_id",       "0",
    "conf.__widget__.Identifying_id",    "radio",
    "conf.__constraints__.Identifying_id", "(0,1)",
    "conf.default.refinement",           "none",
    "conf.__widget__.refinement",        "radio",
    "conf.__constraints__.refinement",   "(none,subpixel)",
    ""};

namespace {

enum Stage : uint8_t { kInactive = 0, kWaiting = 1, kMatching = 2, kSending = 3 };

constexpr int kWorkWidth = 120;
constexpr int kWorkHeight = 90;
constexpr int kForwardWidth = 320;
constexpr int kForwardHeight = 240;
constexpr size_t kMaxResultPixels = 10800;
constexpr int kMaxCoreThreads = 4;
const uint8_t kBackground[3] = {255, 0, 0};  // pure blue in image byte order

// The time between two cycles, kept for the whole program: activations do not restart it.
class CycleTimer {
 public:
  // Nothing on the first cycle; then the ticks since the previous cycle, modulo 2^32.
  void tick() {
    const uint32_t now = static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch())
            .count());
    if (m_state == 0) {
      m_first = now;
      m_state = 1;
      return;
    }
    uint32_t elapsed;
    if (m_state == 1) {
      m_second = now;
      elapsed = m_second - m_first;
      m_state = 2;
    } else {
      m_first = now;
      elapsed = m_first - m_second;
      m_state = 1;
    }
    common::ConsoleLine() << "Execution cycle time: " << static_cast<double>(elapsed);
  }

 private:
  int m_state = 0;
  uint32_t m_first = 0;
  uint32_t m_second = 0;
};

CycleTimer g_cycleTimer;

}  // namespace

PAIRMATCHER_COMPONENT::PAIRMATCHER_COMPONENT(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager),
      m_ImgInIn(PAIRMATCHER_IMAGE_IN, m_ImgIn),
      m_ImgOutOut(PAIRMATCHER_IMAGE_OUT, m_ImgOut),
      m_ResultOut(PAIRMATCHER_RESULT_OUT, m_Result),
      m_SubpixelOut(PAIRMATCHER_SUBPIXEL_OUT, m_Subpixel),
      m_Identifying_id(0),
      m_refine(false),
      m_rtcId(0),
      m_stage(kInactive),
      m_retry(0) {}

PAIRMATCHER_COMPONENT::~PAIRMATCHER_COMPONENT() = default;

RTC::ReturnCode_t PAIRMATCHER_COMPONENT::onInitialize() {
  addInPort(PAIRMATCHER_IMAGE_IN, m_ImgInIn);
  addOutPort(PAIRMATCHER_IMAGE_OUT, m_ImgOutOut);
  addOutPort(PAIRMATCHER_RESULT_OUT, m_ResultOut);
  addOutPort(PAIRMATCHER_SUBPIXEL_OUT, m_SubpixelOut);
  bindParameter("Identifying_id", m_Identifying_id, "0");
  bindParameter("refinement", m_refinement, "none");
  common::writeLine("onInitialize execution");
  m_stage = kInactive;
  return RTC::RTC_OK;
}

RTC::ReturnCode_t PAIRMATCHER_COMPONENT::onActivated(RTC::UniqueId ec_id) {
  common::writeLine("onActivated execution");
  m_ImgIn.images.length(2);
  m_ImgOut.images.length(2);
  m_stage = kInactive;
  ImgKit::CreateImage<ImgKit::RGB8U>(m_forwardImage, kForwardWidth, kForwardHeight);
  m_rtcId = m_Identifying_id != 0 ? 1 : 0;
  try {
    // The core is built for AVX2 and FMA; without them it cannot run on this processor.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
      m_core2dcdp = std::make_unique<CDP>(kWorkWidth, kWorkHeight, kWorkWidth, kWorkHeight, 2, 2,
                                          kBackground);
    } else {
      common::writeLine("ERROR: The 2DCDP core needs a processor with AVX2 and FMA instructions");
    }
  } catch (const std::bad_alloc&) {
    m_core2dcdp.reset();
  } catch (const cv::Exception&) {
    m_core2dcdp.reset();
  }
  if (!m_core2dcdp) {
    common::writeLine("ERROR: m_core2dcdp memory allocation error");
    return RTC::RTC_ERROR;
  }
  m_stage = kWaiting;
  m_core2dcdp->SetStayLimits(2, 2);
  m_core2dcdp->SetPickCount(1);
  m_core2dcdp->SetBackgroundColor(0, 0, 255);
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  m_core2dcdp->SetThreadCount(std::clamp(cores, 1, kMaxCoreThreads));
  return RTC::RTC_OK;
}

RTC::ReturnCode_t PAIRMATCHER_COMPONENT::onDeactivated(RTC::UniqueId ec_id) {
  common::writeLine("onDeactivated execution");
  m_forwardImage.release();
  m_refiner = SubpixelRefiner();
  m_refined.clear();
  m_stage = kInactive;
  destroyCore();
  return RTC::RTC_OK;
}

RTC::ReturnCode_t PAIRMATCHER_COMPONENT::onAborting(RTC::UniqueId ec_id) {
  common::writeLine("onAborting execution");
  destroyCore();
  return RTC::RTC_OK;
}

RTC::ReturnCode_t PAIRMATCHER_COMPONENT::onReset(RTC::UniqueId ec_id) {
  common::writeLine("onReset execution");
  destroyCore();
  return RTC::RTC_OK;
}

RTC::ReturnCode_t PAIRMATCHER_COMPONENT::onExecute(RTC::UniqueId ec_id) {
  g_cycleTimer.tick();
  switch (m_stage) {
    case kWaiting:
      takeImageSet();
      break;
    case kMatching:
      runMatching();
      break;
    case kSending:
      sendOutputs();
      break;
    default:
      common::writeLine("ERROR: Wrong value of the stage variable");
      break;
  }
  return RTC::RTC_OK;
}

void PAIRMATCHER_COMPONENT::takeImageSet() {
  common::writeLine("STAGE1: Checks of the input image data");
  if (!m_ImgInIn.isNew()) return;
  m_ImgInIn.read();
  if (!ImgKit::CheckImageSet(m_ImgIn, 2, ImgKit::kPairMatcherCheck)) return;
  // The core matches image 0 itself; the forwarded image is a separate 320 x 240 copy.
  const cv::Mat reference = ImgKit::ImageFromCamera(m_ImgIn.images[0]);
  ImgKit::ResizeCubic(reference, kForwardWidth, kForwardHeight).copyTo(m_forwardImage);
  m_core2dcdp->SetReferenceImage(reference);
  const cv::Mat input = ImgKit::ImageFromCamera(m_ImgIn.images[1]);
  m_core2dcdp->SetInputImage(input);
  m_refine = m_refinement == "subpixel";
  if (m_refine) m_refiner.SetImages(reference, input);
  if (!m_refine && m_refinement != "none") {
    common::writeLine("WARNING: Unknown refinement \"" + m_refinement + "\"; \"none\" is used");
  }
  m_stage = kMatching;
  m_retry = 1;
  setRate(1.0);
}

void PAIRMATCHER_COMPONENT::runMatching() {
  common::writeLine("STAGE2: Execution of 2DCDP core logic");
  if (m_core2dcdp->NextCDP()) {
    if (m_refine) refineMatches();
    common::writeLine("2DCDP process success");
    m_stage = kSending;
    setRate(10.0);
    return;
  }
  if (m_retry > 0) {
    --m_retry;  // the next cycle tries once more
    return;
  }
  common::writeLine("2DCDP process failure");
  m_stage = kWaiting;
  setRate(1.0);
}

void PAIRMATCHER_COMPONENT::sendOutputs() {
  common::writeLine("STAGE3: Creating multi-camera image data");
  bool sent = writeImages();
  if (sent) {
    const bool refinementSent = writeSubpixel();  // the result goes out without it too
    sent = writeResult() && refinementSent;
  }
  if (sent) {
    common::writeLine("2DCDP RTC processing completed successfully");
  } else {
    common::writeLine("ERROR: Could you please reconfirm the data port connection");
  }
  m_stage = kWaiting;
  setRate(1.0);
}

bool PAIRMATCHER_COMPONENT::writeImages() {
  if (!ImgKit::CameraFromImage(m_core2dcdp->ReferenceImage(), m_ImgOut.images[0]) ||
      !ImgKit::CameraFromImage(m_forwardImage, m_ImgOut.images[1])) {
    return false;
  }
  return common::writePort(
      m_ImgOutOut, "ERROR: Image data port is not connected. please check the connect of data port!");
}

bool PAIRMATCHER_COMPONENT::writeResult() {
  const cv::Mat& reference = m_core2dcdp->ReferenceImage();
  const size_t width = static_cast<size_t>(reference.cols);
  const size_t pixels = width * static_cast<size_t>(reference.rows);
  if (pixels == 0 || pixels > kMaxResultPixels) return false;
  // The input image has the working size of the reference, so one size serves both.
  const std::vector<uint8_t>& used = m_core2dcdp->UsedMask();
  const std::vector<CDPPick>& picks = m_core2dcdp->PickTable();
  m_Result.rtc_id = m_rtcId;
  m_Result.pickbuf.length(static_cast<CORBA::ULong>(pixels));
  m_Result.pickup.length(static_cast<CORBA::ULong>(pixels));
  for (size_t i = 0; i < pixels; ++i) {
    m_Result.pickbuf[i] = static_cast<CORBA::Char>(used[i]);
    Rlt2dcdpIF::pick_st& pick = m_Result.pickup[i];
    pick.x = picks[i].x;
    pick.y = picks[i].y;
    pick.x0 = picks[i].x0;
    pick.y0 = picks[i].y0;
  }
  m_Result.ref_w = static_cast<CORBA::ULong>(width);
  m_Result.ref_len = static_cast<CORBA::ULong>(pixels);
  m_Result.inp_len = static_cast<CORBA::ULong>(pixels);
  m_Result.inp_w = static_cast<CORBA::ULong>(width);
  return common::writePort(
      m_ResultOut, "ERROR: Result data port is not connected. please check the connect of data port!");
}

void PAIRMATCHER_COMPONENT::refineMatches() {
  const common::Stopwatch stopwatch;
  m_refined = m_refiner.Refine(m_core2dcdp->PickTable(), m_core2dcdp->ReferenceImage(),
                               cv::Vec3b(kBackground[0], kBackground[1], kBackground[2]));
  common::writeText(common::format("  Process Time Subpixel-> %lld[ms]\n",
                                   static_cast<long long>(stopwatch.elapsedMilliseconds())),
                    common::Stream::Err);
}

// Sent before the result it refines, so that a receiver holding a result holds its
// refinement too.
bool PAIRMATCHER_COMPONENT::writeSubpixel() {
  if (!m_refine) return true;
  const cv::Mat& reference = m_core2dcdp->ReferenceImage();
  const size_t pixels = m_refined.size();
  if (pixels == 0 || pixels != static_cast<size_t>(reference.cols) * reference.rows) return false;
  m_Subpixel.rtc_id = m_rtcId;
  m_Subpixel.ref_len = static_cast<CORBA::ULong>(pixels);
  m_Subpixel.ref_w = static_cast<CORBA::ULong>(reference.cols);
  m_Subpixel.points.length(static_cast<CORBA::ULong>(pixels));
  for (size_t i = 0; i < pixels; ++i) {
    m_Subpixel.points[i].x = m_refined[i].x;
    m_Subpixel.points[i].y = m_refined[i].y;
  }
  return common::writePort(
      m_SubpixelOut,
      "ERROR: Subpixel data port is not connected. please check the connect of data port!");
}

void PAIRMATCHER_COMPONENT::setRate(double hertz) {
  RTC::ExecutionContextList_var contexts = get_owned_contexts();
  if (contexts->length() > 0) contexts[0]->set_rate(hertz);
}

void PAIRMATCHER_COMPONENT::destroyCore() { m_core2dcdp.reset(); }

extern "C" {
void PAIRMATCHER_INIT(RTC::Manager* manager) {
  coil::Properties profile(pairmatcher_spec);
  manager->registerFactory(profile, RTC::Create<PAIRMATCHER_COMPONENT>,
                           RTC::Delete<PAIRMATCHER_COMPONENT>);
}
}
