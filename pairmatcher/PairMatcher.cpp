/*
 * Runs an RT component that takes pairs of camera images, matches them with the 2DCDP core and
 * sends the images, the match and, on request, its subpixel refinement. onActivated builds the
 * core; onExecute then moves m_stage through waiting, matching and sending. takeImageSet loads the
 * core, runMatching runs it, and sendOutputs reads the results back out of it, so the core must
 * stay as it is between those stages. In the fixed cycle the stages also set the execution rate,
 * while the live cycle carries a pair to its end within one execution.
 */
#include "pairmatcher/PairMatcher.h"

#include <chrono>

#include <coil/Properties.h>

#include "common/CameraImages.h"
#include "common/Console.h"
#include "common/Contracts.h"
#include "common/ImgKit.h"
#include "common/LiveCycle.h"
#include "common/PortWrite.h"
#include "common/Stopwatch.h"
#include "common/Stages.h"
#include "pairmatcher/CDP.h"
#include "pairmatcher/MatchResult.h"
#include "pairmatcher/MatcherCore.h"
#include "pairmatcher/SubpixelRefinement.h"
#include "pairmatcher/SubpixelResult.h"

// clang-format off
static const char* pairmatcher_spec[] = {
    "implementation_id",                   "PairMatcher",
    "type_name",                           "PairMatcher",
    "description",                         "Image processing of the 2DCDP",
    "version",                             "1.0",
    "vendor",                              "KJV",
    "category",                            "Image",
    "activity_type",                       "PERIODIC",
    "kind",                                "DataFlowComponent",
    "max_instance",                        "1",
    "language",                            "C++",
    "lang_type",                           "compile",
    "conf.default.Identifying_id",         "0",
    "conf.default.refinement",             "none",
    "conf.default.cycle",                  "fixed",
    "conf.default.threads",                "0",
    "conf.__widget__.Identifying_id",      "radio",
    "conf.__widget__.refinement",          "radio",
    "conf.__widget__.cycle",               "radio",
    "conf.__widget__.threads",             "spin",
    "conf.__constraints__.Identifying_id", "(0,1)",
    "conf.__constraints__.refinement",     "(none,subpixel)",
    "conf.__constraints__.cycle",          "(fixed,live)",
    "conf.__constraints__.threads",        "0<=x<=64",
    ""};
// clang-format on

// The second build: other names and version, everything else alike.
// clang-format off
static const char* pairmatcher2_spec[] = {
    "implementation_id",                   "PairMatcher2",
    "type_name",                           "PairMatcher2",
    "description",                         "Image processing of the 2DCDP",
    "version",                             "0.8",
    "vendor",                              "KJV",
    "category",                            "Image",
    "activity_type",                       "PERIODIC",
    "kind",                                "DataFlowComponent",
    "max_instance",                        "1",
    "language",                            "C++",
    "lang_type",                           "compile",
    "conf.default.Identifying_id",         "0",
    "conf.default.refinement",             "none",
    "conf.default.cycle",                  "fixed",
    "conf.default.threads",                "0",
    "conf.__widget__.Identifying_id",      "radio",
    "conf.__widget__.refinement",          "radio",
    "conf.__widget__.cycle",               "radio",
    "conf.__widget__.threads",             "spin",
    "conf.__constraints__.Identifying_id", "(0,1)",
    "conf.__constraints__.refinement",     "(none,subpixel)",
    "conf.__constraints__.cycle",          "(fixed,live)",
    "conf.__constraints__.threads",        "0<=x<=64",
    ""};
// clang-format on

namespace {

// The stages from 1 to 3 match the STAGE numbers on the console. kInactive is held outside an
// activation and after one that could not create its core.
enum Stage : uint8_t { kInactive = 0, kWaiting = 1, kMatching = 2, kSending = 3 };

const PairMatcherPortNames kFirstPorts = {"ImgIn_2dcdp", "ImgOut_2dcdp", "Result_2dcdp",
                                          "Result_subpixel"};
const PairMatcherPortNames kSecondPorts = {"ImgIn_2dcdp2", "ImgOut_2dcdp2", "Result_2dcdp2",
                                           "Result_subpixel2"};

const int kForwardWidth = contracts::kTextureWidth;
const int kForwardHeight = contracts::kTextureHeight;
const ImgKit::ImageCheckRules kImageCheck =
    ImgKit::StandardImageChecks(contracts::kCameraWidth, contracts::kCameraHeight, true);

// The time between two cycles, kept for the whole program: activations do not restart it.
class CycleTimer {
 public:
  CycleTimer() : m_state(0), m_first(0), m_second(0) {}

  // Nothing on the first cycle; then the ticks since the previous cycle, modulo 2^32.
  void tick() {
    // Cut to 32 bits; the unsigned subtractions below stay right across the wrap: from 4294967290
    // to 4 gives 10.
    const uint32_t now =
        static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count());
    // m_state tells where the previous time lies: 0 nowhere yet, 1 in m_first, 2 in m_second.
    // Cycles at 1000, 1040 and 1100 ms print nothing, then 40 (1040 - 1000), then 60 (1100 -
    // 1040).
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
  int m_state;
  uint32_t m_first;
  uint32_t m_second;
};

// Both component classes tick this one timer.
CycleTimer g_cycleTimer;

}  // namespace

PairMatcher::PairMatcher(RTC::Manager* manager) : PairMatcher(manager, kFirstPorts) {}

// Each port is tied to its data member here: reading m_ImgInIn fills m_ImgIn, and the out ports
// send m_ImgOut, m_Result and m_Subpixel. Those members must therefore be filled before a write.
PairMatcher::PairMatcher(RTC::Manager* manager, const PairMatcherPortNames& ports)
    : RTC::DataFlowComponentBase(manager),
      m_portNames(ports),
      m_ImgInIn(ports.imageIn, m_ImgIn),
      m_ImgOutOut(ports.imageOut, m_ImgOut),
      m_ResultOut(ports.resultOut, m_Result),
      m_SubpixelOut(ports.subpixelOut, m_Subpixel),
      m_Identifying_id(0),
      m_threads(0),
      m_live(false),
      m_droppedPairs(0),
      m_refine(false),
      m_rtcId(0),
      m_stage(kInactive),
      m_prevStage(kInactive),
      m_retry(0) {
  m_setStamp.sec = 0;
  m_setStamp.nsec = 0;
}

PairMatcher::~PairMatcher() {}

// Only the port names differ; stages, parameters and matching are inherited.
PairMatcher2::PairMatcher2(RTC::Manager* manager) : PairMatcher(manager, kSecondPorts) {}

RTC::ReturnCode_t PairMatcher::onInitialize() {
  addInPort(m_portNames.imageIn, m_ImgInIn);
  addOutPort(m_portNames.imageOut, m_ImgOutOut);
  addOutPort(m_portNames.resultOut, m_ResultOut);
  addOutPort(m_portNames.subpixelOut, m_SubpixelOut);
  // The defaults given here repeat the conf.default entries of both specifications, so a change to
  // one belongs in all three places.
  bindParameter("Identifying_id", m_Identifying_id, "0");
  bindParameter("refinement", m_refinement, "none");
  bindParameter(common::kCycleParameter, m_cycle, common::kFixedCycle);
  bindParameter("threads", m_threads, "0");
  common::writeLine("onInitialize execution");
  m_stage = kInactive;
  return RTC::RTC_OK;
}

RTC::ReturnCode_t PairMatcher::onActivated(RTC::UniqueId /*ec_id*/) {
  common::writeLine("onActivated execution");
  // writeImages fills images[0] and images[1] by index, so the outgoing set needs its length
  // before the first pair.
  m_ImgIn.images.length(2);
  m_ImgOut.images.length(2);
  m_stage = kInactive;
  m_prevStage = kInactive;
  ImgKit::CreateImage<ImgKit::RGB8U>(m_forwardImage, kForwardWidth, kForwardHeight);
  // Any value other than 0 counts as 1. Like the thread count and the cycle mode, it is read only
  // here, so a change to it takes effect at the next activation.
  m_rtcId = m_Identifying_id != 0 ? 1 : 0;
  m_core2dcdp = matcher::createMatcherCore(matcher::processorRunsCore(), m_threads);
  // The stage is still kInactive at this point, and the live rate has not been entered.
  if (!m_core2dcdp) return RTC::RTC_ERROR;
  m_stage = kWaiting;
  m_live = common::isLiveCycle(m_cycle);
  m_droppedPairs = 0;
  m_liveRate.enter(*this, m_live);
  return RTC::RTC_OK;
}

RTC::ReturnCode_t PairMatcher::onDeactivated(RTC::UniqueId /*ec_id*/) {
  common::writeLine("onDeactivated execution");
  m_forwardImage.release();
  // The refiner goes with the activation; the next pair to be refined creates a new one.
  m_refiner.reset();
  m_stage = kInactive;
  destroyCore();
  m_liveRate.leave(*this);
  return RTC::RTC_OK;
}

RTC::ReturnCode_t PairMatcher::onAborting(RTC::UniqueId /*ec_id*/) {
  common::writeLine("onAborting execution");
  destroyCore();
  return RTC::RTC_OK;
}

RTC::ReturnCode_t PairMatcher::onReset(RTC::UniqueId /*ec_id*/) {
  common::writeLine("onReset execution");
  destroyCore();
  return RTC::RTC_OK;
}

// Stage 3 sends the outputs; it always follows a matching and returns to stage 1, so it
// runs in full on every visit. Live, a cycle without a pair passes without a line, and a
// pair is taken, matched and sent in one cycle.
RTC::ReturnCode_t PairMatcher::onExecute(RTC::UniqueId /*ec_id*/) {
  // Returning before the tick means that idle live cycles do not count: the next printed time
  // spans the whole wait since the last cycle that did work.
  if (m_live && m_stage == kWaiting && !m_ImgInIn.isNew()) return RTC::RTC_OK;
  g_cycleTimer.tick();
  // Live, the loop goes on while a stage leaves more to do. A pair refused in stage 1 leaves
  // m_stage at kWaiting and ends it at once, and a failed first match is repeated within the same
  // call. In the fixed cycle the body runs once.
  do {
    common::runStages(
        m_stage, m_prevStage, [this] { takeImageSet(); }, [this] { runMatching(); },
        [this] { sendOutputs(); }, common::WrongStageReport::EveryCycle);
  } while (m_live && (m_stage == kMatching || m_stage == kSending));
  return RTC::RTC_OK;
}

// Every early return leaves m_stage at kWaiting, so a refused pair is simply used up and the next
// cycle looks for another. The core is given its images only after all checks have passed.
void PairMatcher::takeImageSet() {
  common::writeLine("STAGE1: Checks of the input image data");
  if (!m_ImgInIn.isNew()) return;
  m_ImgInIn.read();
  if (m_live) skipToNewestPair();
  if (!ImgKit::CheckImageSet(m_ImgIn, 2, kImageCheck)) return;
  // Decided once per pair and kept in m_refine, so a parameter changed while the pair is being
  // matched cannot make the later stages disagree. An unknown word warns and counts as "none".
  m_refine = m_refinement == "subpixel";
  if (!m_refine && m_refinement != "none") {
    common::writeLine("WARNING: Unknown refinement \"" + m_refinement + "\"; \"none\" is used");
  }
  if (m_refine && !sameImageSizes()) return;
  // Kept for writeImages, which stamps the outgoing set with the time of the pair it came from.
  m_setStamp = m_ImgIn.tm;
  // The core matches image 0 itself; the forwarded image is a separate 320 x 240 copy.
  const cv::Mat reference = ImgKit::ImageFromCamera(m_ImgIn.images[0]);
  ImgKit::ResizeCubic(reference, kForwardWidth, kForwardHeight).copyTo(m_forwardImage);
  m_core2dcdp->SetReferenceImage(reference);
  const cv::Mat input = ImgKit::ImageFromCamera(m_ImgIn.images[1]);
  m_core2dcdp->SetInputImage(input);
  if (m_refine) {
    // Created with the first pair that needs it, then reused until deactivation. Since m_stage
    // moves on only after SetImages, refineMatches can rely on a refiner holding the current pair.
    if (!m_refiner) m_refiner.reset(new matcher::SubpixelRefiner());
    m_refiner->SetImages(reference, input);
  }
  m_stage = kMatching;
  // One retry, so a pair gets two attempts at most.
  m_retry = 1;
  setRate(1.0);
}

// The refinement follows each match between the two full-size images, which it needs of
// one size; a pair of two sizes is dropped with its line, as a set failing its checks is.
bool PairMatcher::sameImageSizes() const {
  const RTC::CameraImage& reference = m_ImgIn.images[0];
  const RTC::CameraImage& input = m_ImgIn.images[1];
  if (reference.width == input.width && reference.height == input.height) return true;
  common::writeLine(common::format(
      "ERROR: The images of the pair differ in size (%u x %u and %u x %u); refinement needs "
      "them alike",
      static_cast<unsigned>(reference.width), static_cast<unsigned>(reference.height),
      static_cast<unsigned>(input.width), static_cast<unsigned>(input.height)));
  return false;
}

// Live, the newest pair waiting wins; the older ones are dropped and counted.
void PairMatcher::skipToNewestPair() {
  // takeImageSet has already read one pair, and each further read replaces it in m_ImgIn. The
  // number of reads here is therefore the number of older pairs lost: with three waiting, two
  // reads and two dropped.
  unsigned long dropped = 0;
  while (m_ImgInIn.isNew()) {
    m_ImgInIn.read();
    ++dropped;
  }
  if (dropped == 0) return;
  m_droppedPairs += dropped;
  common::ConsoleLine() << "Pairs dropped for newer ones: " << dropped << " (" << m_droppedPairs
                        << " since activation)";
}

// On success the refinement is done before the stage changes, so stage 3 finds both results ready.
// On the first failure m_retry falls from 1 to 0 and m_stage stays at kMatching; a second failure
// gives the pair up and returns to waiting.
void PairMatcher::runMatching() {
  common::writeLine("STAGE2: Execution of 2DCDP core logic");
  if (m_core2dcdp->NextCDP()) {
    if (m_refine) refineMatches();
    common::writeLine("2DCDP process success");
    m_stage = kSending;
    // Ten cycles a second instead of one, so that the finished match does not wait about a second
    // to be sent; sendOutputs sets the slow rate again.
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

// The images go first, and if they fail nothing else is sent. Whatever the outcome, the stage
// returns to waiting: a failed send is reported and not repeated.
void PairMatcher::sendOutputs() {
  common::writeLine("STAGE3: Creating multi-camera image data");
  bool sent = writeImages();
  if (sent) {
    const bool refinementSent = writeSubpixel();  // the result goes out without it too
    // writeResult has to stand on the left of the &&: the other way round, a failed refinement
    // write would keep the result from being sent.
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

// Image 0 is the reference as the core holds it, which is the picture the picks refer to; image 1
// is the larger copy made in stage 1. If either conversion fails, nothing is written.
bool PairMatcher::writeImages() {
  if (!ImgKit::CameraFromImage(m_core2dcdp->ReferenceImage(), m_ImgOut.images[0]) ||
      !ImgKit::CameraFromImage(m_forwardImage, m_ImgOut.images[1])) {
    return false;
  }
  common::stampSet(m_ImgOut, m_setStamp);
  return common::writePort(
      m_ImgOutOut,
      "ERROR: Image data port is not connected. please check the connect of data port!");
}

bool PairMatcher::writeResult() {
  const cv::Mat& reference = m_core2dcdp->ReferenceImage();
  // The message takes its size from the core's own reference, so the tables and the dimensions
  // belong together. A refused fill returns false without writing, because m_Result could still
  // hold an earlier match.
  if (!matcher::fillMatchResult(m_rtcId, reference.cols, reference.rows, m_core2dcdp->PickTable(),
                                m_core2dcdp->UsedMask(), m_Result)) {
    return false;
  }
  return common::writePort(
      m_ResultOut,
      "ERROR: Result data port is not connected. please check the connect of data port!");
}

// Needs a successful NextCDP, whose pick table it refines, and the images stage 1 gave to the
// refiner. The result waits in m_Subpixel until stage 3.
void PairMatcher::refineMatches() {
  const common::Stopwatch stopwatch;
  const cv::Mat& reference = m_core2dcdp->ReferenceImage();
  matcher::fillSubpixelResult(
      m_rtcId, reference.cols, reference.rows,
      m_refiner->Refine(m_core2dcdp->PickTable(), reference, cv::Vec3b(255, 0, 0)), m_Subpixel);
  common::writeText(common::format("  Process Time Subpixel-> %lld[ms]\n",
                                   static_cast<long long>(stopwatch.elapsedMilliseconds())),
                    common::Stream::Err);
}

// Sent before the result it refines, so that a receiver holding a result holds its
// refinement too.
bool PairMatcher::writeSubpixel() {
  // Without refinement there is nothing to send, and true keeps that from counting as a failed
  // send.
  if (!m_refine) return true;
  return common::writePort(
      m_SubpixelOut,
      "ERROR: Subpixel data port is not connected. please check the connect of data port!");
}

// Live, the context keeps its fast rate.
void PairMatcher::setRate(double hertz) {
  // The stages call setRate in both modes, so this test is what stops them from slowing a live
  // context to 1 Hz.
  if (m_live) return;
  RTC::ExecutionContextList_var contexts = get_owned_contexts();
  // Only the first owned context is changed, and a component that owns none keeps its rate.
  if (contexts->length() > 0) contexts[0]->set_rate(hertz);
}

// May be called repeatedly, as when a reset follows an abort: resetting an empty pointer does
// nothing.
void PairMatcher::destroyCore() { m_core2dcdp.reset(); }

extern "C" {

// Registers the profile together with the functions that create and delete the component. The C
// linkage keeps the symbol name plain, so the function can be looked up by name when the module is
// loaded.
void PairMatcherInit(RTC::Manager* manager) {
  coil::Properties profile(pairmatcher_spec);
  manager->registerFactory(profile, RTC::Create<PairMatcher>, RTC::Delete<PairMatcher>);
}

// The other implementation_id in this profile lets both components be registered with one manager.
void PairMatcher2Init(RTC::Manager* manager) {
  coil::Properties profile(pairmatcher2_spec);
  manager->registerFactory(profile, RTC::Create<PairMatcher2>, RTC::Delete<PairMatcher2>);
}
}
