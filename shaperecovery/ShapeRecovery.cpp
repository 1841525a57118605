/*
 * Runs the factorization as an OpenRTM component that moves between three stages: collecting image
 * sets and match results from the ports, running the recovery on them, and reporting a failure. A
 * successful run publishes its images, trajectories and mesh and returns to collecting. In the
 * fixed cycle items are gathered over several cycles; in the live cycle waiting results are joined
 * with the image set they belong to, and the run follows at once. The stages share the images, the
 * match assembly and the set's time stamp as members, which activation prepares.
 */
#include "ShapeRecovery.h"

#include <coil/Properties.h>

#include "common/CameraImages.h"
#include "common/Console.h"
#include "common/Contracts.h"
#include "common/ImgKit.h"
#include "common/LiveCycle.h"
#include "common/PathSplit.h"
#include "common/PortWrite.h"
#include "common/ProgramPath.h"
#include "common/Stages.h"
#include "common/Stopwatch.h"
#include "shaperecovery/RecoveryRun.h"
#include "shaperecovery/TrajectoryFiles.h"
#include "shaperecovery/ResultPorts.h"

// clang-format off
static const char* shaperecovery_spec[] = {
    "implementation_id", "ShapeRecovery",
    "type_name", "ShapeRecovery",
    "description", "Image processing of the factorization",
    "version", "1.1",
    "vendor", "KJV",
    "category", "Image",
    "activity_type", "PERIODIC",
    "kind", "DataFlowComponent",
    "max_instance", "1",
    "language", "C++",
    "lang_type", "compile",
    "conf.default.refinement", "none",
    "conf.default.depth_sign", "as_computed",
    "conf.default.cycle", "fixed",
    "conf.__widget__.refinement", "radio",
    "conf.__widget__.depth_sign", "radio",
    "conf.__widget__.cycle", "radio",
    "conf.__constraints__.refinement", "(none,subpixel)",
    "conf.__constraints__.depth_sign", "(as_computed,camera_order)",
    "conf.__constraints__.cycle", "(fixed,live)",
    ""};
// clang-format on

using recovery::CaptureStamp;
using recovery::depthSignNamed;
using recovery::fillResultObject;
using recovery::InputCollection;
using recovery::kFileCreationError;
using recovery::objFileName;
using recovery::RecoveryRun;
using recovery::TrajectoryAssembly;

namespace {

// The handlers that onExecute passes to runStages stand in this order. Stage 0, outside this list,
// is the state before activation and after deactivation.
enum Stage : uint8_t { kCollecting = 1, kRunning = 2, kFailed = 3 };
enum ErrorCode : int16_t { kNoError = 0, kImageError = 1, kMemoryError = 2, kObjectError = 3 };

const int kSecondWidth = contracts::kTextureWidth;
const int kSecondHeight = contracts::kTextureHeight;
const ImgKit::ImageCheckRules kImageCheck =
    ImgKit::StandardImageChecks(kSecondWidth, kSecondHeight, true);

const char* const kResetLine =
    "ERROR: Error was detected. Please reset the factorization RTC by the RT System Editor.";

// Returns null for kNoError, which reportFailure takes as nothing to print.
const char* errorLine(int16_t code) {
  switch (code) {
    case kImageError:
      return "ERROR: Image data error";
    case kMemoryError:
      return "ERROR: Memory allocation error";
    case kObjectError:
      return "ERROR: Can't create object";
    default:
      return nullptr;
  }
}

// A parameter value that is neither of the two known ones acts as the first.
void warnOfUnknownValue(const char* name, const std::string& value, const char* first,
                        const char* second) {
  if (value == first || value == second) return;
  common::writeLine(std::string("WARNING: Unknown ") + name + " \"" + value + "\"; \"" + first +
                    "\" is used");
}

}  // namespace

// Each port is bound to its data member here: reading a port fills that member, and writing a port
// sends it. The members therefore keep the last value read until the next read of the same port.
ShapeRecovery::ShapeRecovery(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager),
      m_imgIn1In("ImgIn_2dcdp1", m_imgIn1),
      m_imgIn2In("ImgIn_2dcdp2", m_imgIn2),
      m_result2dcdpIn("Result_2dcdp", m_result2dcdp),
      m_trajectFileNoIn("Traject_FileNo", m_trajectFileNo),
      m_imgOutOut("ImgOut", m_imgOut),
      m_resultObjectOut("Result_factorization", m_resultObject),
      m_trajectOutOut("TrajectOut", m_trajectOut),
      m_trajectPathOut("TrajectPath", m_trajectPath),
      m_subpixelIn("Result_subpixel", m_subpixel),
      m_live(false),
      m_droppedResults(0),
      m_stage(0),
      m_prevStage(0),
      m_errorCode(kNoError) {
  m_setStamp.sec = 0;
  m_setStamp.nsec = 0;
}

ShapeRecovery::~ShapeRecovery() {}

RTC::ReturnCode_t ShapeRecovery::onInitialize() {
  addInPort("ImgIn_2dcdp1", m_imgIn1In);
  addInPort("ImgIn_2dcdp2", m_imgIn2In);
  addInPort("Result_2dcdp", m_result2dcdpIn);
  addInPort("Traject_FileNo", m_trajectFileNoIn);
  addOutPort("ImgOut", m_imgOutOut);
  addOutPort("Result_factorization", m_resultObjectOut);
  addOutPort("TrajectOut", m_trajectOutOut);
  addOutPort("TrajectPath", m_trajectPathOut);
  addInPort("Result_subpixel", m_subpixelIn);
  // The defaults of refinement and depth_sign also stand in shaperecovery_spec; the two places
  // have to agree.
  bindParameter("refinement", m_refinement, "none");
  bindParameter("depth_sign", m_depthSign, "as_computed");
  bindParameter(common::kCycleParameter, m_cycle, common::kFixedCycle);
  common::writeLine("onInitialize execution");
  resolveOutputDirectory();
  return RTC::RTC_OK;
}

// The trajectory files go beside the program; without its path, into the working directory.
void ShapeRecovery::resolveOutputDirectory() {
  m_outputDirectory = common::programDirectory();
  if (m_outputDirectory.empty()) {
    common::writeLine(
        "WARNING: Could not get execution path. It will be replaced with the current path. "
        "Please note in the case of shortcuts.");
    m_outputDirectory = common::absolutePath(".");
    // File names are appended directly to this text, so it has to end with a separator. The empty
    // test comes first because back() must not be called on an empty string.
    if (m_outputDirectory.empty() || m_outputDirectory.back() != common::kPathSeparator) {
      m_outputDirectory += common::kPathSeparator;
    }
  }
  common::writeLine("absolute dir path: " + m_outputDirectory);
}

RTC::ReturnCode_t ShapeRecovery::onActivated(RTC::UniqueId /*ec_id*/) {
  common::writeLine("onActivated execution");
  // The lengths are set once for the whole activation: publishImages indexes two images and
  // publishTrajectories three paths without setting them again.
  m_imgOut.images.length(2);
  m_trajectPath.data.length(3);
  m_collection.reset();
  m_assembly.release();
  m_prevStage = 0;
  m_stage = kCollecting;
  m_errorCode = kNoError;
  // storeImages takes its target sizes from these two images, so they have to exist before the
  // first set arrives.
  ImgKit::CreateImage<ImgKit::RGB8U>(m_secondImage, kSecondWidth, kSecondHeight);
  ImgKit::CreateImage<ImgKit::RGB8U>(m_referenceImage, TrajectoryAssembly::kReferenceWidth,
                                     TrajectoryAssembly::kReferenceHeight);
  m_setStamp.sec = 0;
  m_setStamp.nsec = 0;
  // The cycle parameter is read only here, so changing it while the component is active has no
  // effect until the next activation. The refinement and depth_sign values are looked at again in
  // each run.
  m_live = common::isLiveCycle(m_cycle);
  // Refined matches are kept for the next run whatever its set, so they cannot follow the
  // join of the newest results.
  if (m_live && m_refinement == "subpixel") {
    common::writeLine("WARNING: Sub-pixel matches are not used live; the whole-pixel matches are");
  }
  m_liveJoin.reset();
  m_droppedResults = 0;
  m_liveRate.enter(*this, m_live);
  return RTC::RTC_OK;
}

RTC::ReturnCode_t ShapeRecovery::onDeactivated(RTC::UniqueId /*ec_id*/) {
  common::writeLine("onDeactivated execution");
  m_stage = 0;
  m_secondImage.release();
  m_referenceImage.release();
  m_mesh.clear();
  m_liveJoin.reset();
  // Pairs with the enter call in onActivated.
  m_liveRate.leave(*this);
  return RTC::RTC_OK;
}

// Live, the run follows in the cycle that completed its inputs.
RTC::ReturnCode_t ShapeRecovery::onExecute(RTC::UniqueId /*ec_id*/) {
  // A second pass happens only when live collection has just set kRunning. That pass does the
  // recovery, which leaves the stage at kCollecting or kFailed and so ends the loop. In the fixed
  // cycle the body is done once, and the recovery waits for the next cycle.
  do {
    common::runStages(
        m_stage, m_prevStage,
        [this] {
          if (m_live) {
            collectLiveInputs();
          } else {
            collectInputs();
          }
        },
        [this] { runRecovery(); }, [this] { reportFailure(); });
  } while (m_live && m_stage == kRunning);
  return RTC::RTC_OK;
}

RTC::ReturnCode_t ShapeRecovery::onAborting(RTC::UniqueId /*ec_id*/) {
  common::writeLine("onAborting execution");
  common::writeLine(kResetLine);
  return RTC::RTC_OK;
}

RTC::ReturnCode_t ShapeRecovery::onReset(RTC::UniqueId /*ec_id*/) {
  common::writeLine("onReset execution");
  return RTC::RTC_OK;
}

// At most one item a cycle: an image set from the first image port, else from the second,
// else a match result.
void ShapeRecovery::collectInputs() {
  m_errorCode = kNoError;
  collectRefinements();
  bool imageSetTaken = false;
  if (m_imgIn1In.isNew()) {
    imageSetTaken = readImageSet(m_imgIn1In, m_imgIn1);
    if (imageSetTaken) takeItem(InputCollection::kImageSet, &m_imgIn1);
  } else if (m_imgIn2In.isNew()) {
    imageSetTaken = readImageSet(m_imgIn2In, m_imgIn2);
    if (imageSetTaken) takeItem(InputCollection::kImageSet, &m_imgIn2);
  }
  if (!imageSetTaken && m_result2dcdpIn.isNew()) {
    m_result2dcdpIn.read();
    // The left view's result comes with rtc_id 0 and the right view's with 1. A result with
    // another id has been read from the port and is dropped.
    if (m_result2dcdp.rtc_id == 0) takeItem(InputCollection::kLeftResult, nullptr);
    if (m_result2dcdp.rtc_id == 1) takeItem(InputCollection::kRightResult, nullptr);
  }
  if (m_collection.complete()) {
    // The collection is emptied now so that the next run starts afresh; the stored images and
    // results themselves stay for the recovery. The images go out before the recovery starts, and
    // so also when it fails.
    m_collection.reset();
    publishImages();
    m_stage = kRunning;
  }
}

// A matcher sends its refinement before its result: every refinement waiting is taken, so
// that a result is never collected before its refinement.
void ShapeRecovery::collectRefinements() {
  // With another parameter value the refinements are left unread on their port.
  if (m_refinement != "subpixel") return;
  while (m_subpixelIn.isNew()) {
    m_subpixelIn.read();
    m_assembly.storeRefinement(m_subpixel.rtc_id, m_subpixel.ref_len, m_subpixel.ref_w,
                               m_subpixel.points, m_subpixel.points.length());
  }
}

bool ShapeRecovery::readImageSet(RTC::InPort<RTC::MultiCameraImages>& port,
                                 RTC::MultiCameraImages& images) {
  // The set is taken off the port whether or not it passes. On a failure the stage and the error
  // code are set here, so callers only need the return value. The check comes before storeImages,
  // which indexes two images without looking at the length.
  port.read();
  if (ImgKit::CheckImageSet(images, 2, kImageCheck)) return true;
  m_stage = kFailed;
  m_errorCode = kImageError;
  return false;
}

// Live: results until the latest results of both matchers belong to one set (see
// LiveJoin). A matcher writes the images of a set before its result, so the image sets
// waiting when a result is read include that result's set; ImgIn_2dcdp1 carries the sets
// of the matcher of rtc_id 0, ImgIn_2dcdp2 those of rtc_id 1.
void ShapeRecovery::collectLiveInputs() {
  m_errorCode = kNoError;
  while (m_result2dcdpIn.isNew()) {
    if (!takeLiveImageSets()) return;
    m_result2dcdpIn.read();
    const CORBA::ULong matcher = m_result2dcdp.rtc_id;
    CaptureStamp stamp;
    // Ids above 1 are skipped before the id is used as a matcher number. A result that the join
    // does not take is skipped too, and the loop goes on with the next one waiting.
    if (matcher > 1 || !m_liveJoin.takeResult(static_cast<int>(matcher), stamp)) continue;
    if (!resultFits()) {
      // The join has already taken this result. Without forgetting it, the join could count as
      // complete although the matches were never stored in the assembly.
      m_liveJoin.forgetResult(static_cast<int>(matcher));
      continue;
    }
    const unsigned long dropped = m_liveJoin.droppedResults();
    if (!storeResult(matcher == 0 ? InputCollection::kLeftResult : InputCollection::kRightResult)) {
      m_stage = kFailed;
      m_errorCode = kMemoryError;
      return;
    }
    // The join counts dropped results since activation, and m_droppedResults is the count at the
    // last line printed. If 3 were reported and the count is now 5, the line says 2, with 5 since
    // activation.
    if (dropped != m_droppedResults) {
      common::ConsoleLine() << "Results dropped for newer ones: " << dropped - m_droppedResults
                            << " (" << dropped << " since activation)";
      m_droppedResults = dropped;
    }
    if (m_liveJoin.complete()) {
      // The member images hold the last set read from the ports, which can be newer than the one
      // both results belong to. The joined set is therefore copied back over them, together with
      // its stamp, before anything is published.
      m_liveJoin.reference().copyTo(m_referenceImage);
      m_liveJoin.second().copyTo(m_secondImage);
      m_setStamp.sec = m_liveJoin.stamp().sec;
      m_setStamp.nsec = m_liveJoin.stamp().nsec;
      // Cleared only after the images and the stamp have been copied out, so that the next run
      // needs new results from both matchers.
      m_liveJoin.clearResults();
      publishImages();
      m_stage = kRunning;
      // Results still waiting stay on the port; reading them now could replace matches in the
      // assembly that the run is about to use.
      return;
    }
  }
}

// Every image set waiting on both image ports, into the join; false when one fails its
// checks (stage 3 then).
bool ShapeRecovery::takeLiveImageSets() {
  RTC::InPort<RTC::MultiCameraImages>* const ports[2] = {&m_imgIn1In, &m_imgIn2In};
  RTC::MultiCameraImages* const sets[2] = {&m_imgIn1, &m_imgIn2};
  for (int matcher = 0; matcher < 2; ++matcher) {
    while (ports[matcher]->isNew()) {
      if (!readImageSet(*ports[matcher], *sets[matcher])) return false;
      // Each set passes through the two member images on its way into the join and overwrites the
      // one before; collectLiveInputs restores the joined set afterwards.
      storeImages(*sets[matcher]);
      m_liveJoin.addImageSet(matcher, CaptureStamp{sets[matcher]->tm.sec, sets[matcher]->tm.nsec},
                             m_referenceImage, m_secondImage);
    }
  }
  return true;
}

// images must point to the set when item is kImageSet; for a match result it is not used and may
// be null, since the result is taken from m_result2dcdp.
void ShapeRecovery::takeItem(InputCollection::Item item, const RTC::MultiCameraImages* images) {
  // An item that is not accepted is dropped before anything is stored, so it cannot overwrite
  // images or matches already held for this run.
  if (!m_collection.accepts(item)) return;
  if (item == InputCollection::kImageSet) {
    storeImages(*images);
    // This stamp later goes onto the output images and the trajectory paths, which ties them to
    // the set they were made from.
    m_setStamp = images->tm;
  } else {
    if (!resultFits()) return;
    if (!storeResult(item)) {
      m_stage = kFailed;
      m_errorCode = kMemoryError;
    }
  }
  m_collection.add(item);
}

// The first camera image becomes the reference and the second the accompanying view. Both are
// scaled to the size their member already has, so the sizes chosen in onActivated hold for any
// camera resolution. The set must have at least two images, which readImageSet has checked.
void ShapeRecovery::storeImages(const RTC::MultiCameraImages& images) {
  ImgKit::ResizeCubic(ImgKit::ImageFromCamera(images.images[0]), m_referenceImage.cols,
                      m_referenceImage.rows)
      .copyTo(m_referenceImage);
  ImgKit::ResizeCubic(ImgKit::ImageFromCamera(images.images[1]), m_secondImage.cols,
                      m_secondImage.rows)
      .copyTo(m_secondImage);
}

// A result that does not fit the reference or the other matcher's result is refused with
// its line.
bool ShapeRecovery::resultFits() {
  // The sizes the matcher states are judged together with the number of matches that really
  // arrived. An empty text means that the result fits. Both callers ask this before storeResult,
  // which passes the same sizes on.
  const std::string refusal =
      m_assembly.refusalOf(m_result2dcdp.rtc_id, m_result2dcdp.ref_len, m_result2dcdp.ref_w,
                           m_result2dcdp.pickup.length());
  if (refusal.empty()) return true;
  common::writeLine(refusal);
  return false;
}

bool ShapeRecovery::storeResult(InputCollection::Item item) {
  const Rlt2dcdpIF::Result2dcdp& result = m_result2dcdp;
  // Any item other than kLeftResult is stored as the right result, so an image set must not be
  // passed.
  if (item == InputCollection::kLeftResult) {
    return m_assembly.storeLeftResult(result.ref_len, result.ref_w, result.pickup);
  }
  return m_assembly.storeRightResult(result.ref_len, result.ref_w, result.pickup);
}

void ShapeRecovery::publishImages() {
  ImgKit::CameraFromImage(m_referenceImage, m_imgOut.images[0]);
  ImgKit::CameraFromImage(m_secondImage, m_imgOut.images[1]);
  common::stampSet(m_imgOut, m_setStamp);
  common::writePort(
      m_imgOutOut,
      "ERROR: Image data port is not connected. please check the connect of data port!");
}

// A failed assembly or reconstruction ends the run in kFailed before anything but the images is
// published. A file that cannot be written is treated more mildly: the values are still published
// and collecting goes on, but the success line is withheld.
void ShapeRecovery::runRecovery() {
  m_errorCode = kNoError;
  RecoveryRun run;
  const common::Stopwatch stopwatch;
  warnOfUnknownValue("refinement", m_refinement, "none", "subpixel");
  warnOfUnknownValue("depth_sign", m_depthSign, "as_computed", "camera_order");
  // Only a warning: the run continues with whole-pixel matches. Live runs are left out here
  // because onActivated has already given their warning.
  if (m_refinement == "subpixel" && !m_live && !m_assembly.refinementFits()) {
    common::writeLine(
        "WARNING: Sub-pixel matches of both matchers did not arrive with the sizes of their "
        "results; the whole-pixel matches are used");
  }
  // The reconstruction is tried only when the assembly succeeded. The stored matches are released
  // on this path too, so that they do not outlive the failed run.
  if (!run.assemble(m_referenceImage, m_assembly, m_mesh) ||
      !run.reconstruct(depthSignNamed(m_depthSign))) {
    m_assembly.release();
    m_stage = kFailed;
    m_errorCode = kObjectError;
    return;
  }
  // A number counts for the one run that reads it. Without a new one the run uses 0, so successive
  // runs without numbers share the same file names.
  int16_t fileNumber = 0;
  if (m_trajectFileNoIn.isNew()) {
    m_trajectFileNoIn.read();
    fileNumber = m_trajectFileNo.data;
  }
  bool filesWritten = publishTrajectories(run, fileNumber);
  if (!run.buildMesh(m_mesh)) common::writeLine("ERROR: Can't create Object File");
  // The time covers assembly, factorization, the trajectory output and building the mesh, but not
  // writing the OBJ file or publishing the mesh.
  common::ConsoleLine() << "Process Time of Factorization-> " << stopwatch.elapsedMilliseconds()
                        << "[ms]";

  // The name has no directory part, unlike the trajectory files, which are given
  // m_outputDirectory.
  if (!m_mesh.WriteObjectFromFile(objFileName(fileNumber))) {
    common::writeLine("ERROR: Can't create Object File");
    filesWritten = false;
  }
  fillResultObject(m_mesh, m_resultObject);
  common::writePort(
      m_resultObjectOut,
      "ERROR: ResultObject data port is not connected. please check the connect of data port!");

  m_assembly.release();
  // A run whose files could not all be written (a full disk) is not reported successful;
  // its lines said what is missing, and the files of earlier runs stay as they were.
  if (filesWritten) common::writeLine("Factorization RTC process was successful");
  m_stage = kCollecting;
}

// The trajectory files and their paths, then the records themselves; true when all three
// files were written.
bool ShapeRecovery::publishTrajectories(const RecoveryRun& run, int16_t fileNumber) {
  const std::array<std::string, 3> paths = run.writeTrajectoryFiles(m_outputDirectory, fileNumber);
  bool written = true;
  // An entry holds either the path of the written file or the error text in its place. The loop
  // below publishes that text as it stands, so a reader of the port can tell which view's file is
  // missing.
  for (const std::string& path : paths) written = written && path != kFileCreationError;
  for (CORBA::ULong view = 0; view < 3; ++view) m_trajectPath.data[view] = paths[view].c_str();
  m_trajectPath.tm = m_setStamp;
  common::writePort(
      m_trajectPathOut,
      "ERROR: TrajectPath data port is not connected. please check the connect of data port!");

  // The records are sent even when a file could not be written, since they come from the run and
  // not from the files.
  fillTrajectData(run.trajectories(), run.trajectoryCount(), m_trajectOut);
  common::writePort(
      m_trajectOutOut,
      "ERROR: TrajectOut data port is not connected. please check the connect of data port!");
  return written;
}

// The first cycle of stage 3: the error of the failed run, once.
void ShapeRecovery::reportFailure() {
  const char* line = errorLine(m_errorCode);
  // Cleared after the line has been chosen, so later cycles in this stage get null from errorLine
  // and print nothing.
  m_errorCode = kNoError;
  if (line == nullptr) return;
  common::writeLine(line);
  common::writeLine(kResetLine);
}

extern "C" {

// C linkage keeps the name unmangled, so that the manager can find this function by name when it
// loads the component as a module. It only registers the factory; instances are made and destroyed
// later through the two functions passed to it.
void ShapeRecoveryInit(RTC::Manager* manager) {
  coil::Properties profile(shaperecovery_spec);
  manager->registerFactory(profile, RTC::Create<ShapeRecovery>, RTC::Delete<ShapeRecovery>);
}
}
