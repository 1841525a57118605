/*
 * Runs the fit as a periodic component with two string inputs. Each cycle onExecute hands control
 * to the current stage: takeInputs collects one accepted path from each port, in either order and
 * over as many cycles as needed, then process fits the rows and writes the file. Rows, paths and
 * ready flags live in members because they must outlast a cycle. Activation resets them, so it has
 * to come before the first cycle.
 */
#include "WarpFitter.h"

#include <coil/Properties.h>

#include "common/Console.h"
#include "common/Stages.h"
#include "warpfitter/CoefficientFit.h"
#include "warpfitter/FitterPaths.h"

// clang-format off
static const char* warpfitter_spec[] = {
    "implementation_id", "WarpFitter",
    "type_name", "WarpFitter",
    "description", "Calculating the affine coefficients from the correspondence point data",
    "version", "1.0",
    "vendor", "KJV",
    "category", "Image",
    "activity_type", "PERIODIC",
    "kind", "DataFlowComponent",
    "max_instance", "1",
    "language", "C++",
    "lang_type", "compile",
    ""};
// clang-format on

namespace {

// The constructor's 0 is none of these; onActivated sets kWaiting before any cycle runs.
enum Stage : uint8_t { kWaiting = 1, kProcessing = 2, kFailed = 3 };

}  // namespace

WarpFitter::WarpFitter(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager),
      m_correspondencePointDataIn("CorrespondencePointData", m_correspondencePointData),
      m_saveAffineFilenameIn("SaveAffineFilename", m_saveAffineFilename),
      m_stage(0),
      m_prevStage(0),
      m_inputReady(false),
      m_outputPathReady(false) {}

WarpFitter::~WarpFitter() {}

RTC::ReturnCode_t WarpFitter::onInitialize() {
  // The port names here are the ones other components and tools connect to, and they repeat those
  // given to the ports in the constructor.
  addInPort("CorrespondencePointData", m_correspondencePointDataIn);
  addInPort("SaveAffineFilename", m_saveAffineFilenameIn);
  common::writeLine("onInitialize execution");
  return RTC::RTC_OK;
}

RTC::ReturnCode_t WarpFitter::onFinalize() {
  common::writeLine("onFinalize execution");
  return RTC::RTC_OK;
}

// Drops whatever an earlier activation had half collected, and leaves kFailed if the last run
// ended there. The ports are not drained, so a path already waiting in one is taken by the first
// takeInputs.
RTC::ReturnCode_t WarpFitter::onActivated(RTC::UniqueId /*ec_id*/) {
  common::writeLine("onActivated execution");
  m_stage = kWaiting;
  m_prevStage = 0;
  m_outputPath.clear();
  m_inputName.clear();
  m_inputReady = false;
  m_outputPathReady = false;
  clearRows();
  return RTC::RTC_OK;
}

RTC::ReturnCode_t WarpFitter::onDeactivated(RTC::UniqueId /*ec_id*/) {
  common::writeLine("onDeactivated execution");
  return RTC::RTC_OK;
}

// Returns RTC_OK even after a failed fit, so the middleware does not move the component to its
// error state. It stays active in kFailed until it is deactivated and activated again.
RTC::ReturnCode_t WarpFitter::onExecute(RTC::UniqueId /*ec_id*/) {
  common::runStages(
      m_stage, m_prevStage, [this] { takeInputs(); }, [this] { process(); },
      common::FailureLine("WarpFitter RTC process was failed"));
  return RTC::RTC_OK;
}

RTC::ReturnCode_t WarpFitter::onAborting(RTC::UniqueId /*ec_id*/) {
  common::writeLine("onAborting execution");
  common::writeLine(
      "ERROR: Error was detected. Please reset the WarpFitter RTC by the RT System Editor.");
  return RTC::RTC_OK;
}

RTC::ReturnCode_t WarpFitter::onReset(RTC::UniqueId /*ec_id*/) {
  common::writeLine("onReset execution");
  return RTC::RTC_OK;
}

// An accepted input is kept, and its port left unread, until the other one arrives.
void WarpFitter::takeInputs() {
  if (!m_inputReady && m_correspondencePointDataIn.isNew()) {
    m_correspondencePointDataIn.read();
    const std::string path(static_cast<const char*>(m_correspondencePointData.data));
    // A refused path or unreadable file leaves m_inputReady false, so the next value on this port
    // gets its own try while an accepted save path is kept.
    if (checkInputPath(path)) {
      // The rows of the previous run are still held at this point and must not mix with the new
      // file.
      clearRows();
      m_inputReady = readInputFile(path);
    }
  }
  if (!m_outputPathReady && m_saveAffineFilenameIn.isNew()) {
    m_outputPath.clear();
    m_saveAffineFilenameIn.read();
    const std::string path(static_cast<const char*>(m_saveAffineFilename.data));
    if (checkSavePath(path)) {
      m_outputPath = path;
      m_outputPathReady = true;
    }
  }
  // Clearing both flags together means that each run needs a fresh pair of paths. The rows and
  // names themselves stay, since process still needs them.
  if (m_inputReady && m_outputPathReady) {
    m_inputReady = false;
    m_outputPathReady = false;
    m_stage = kProcessing;
  }
}

// Success returns to waiting for another pair; a failed write parks the component in kFailed.
void WarpFitter::process() {
  if (computeAndWrite()) {
    common::writeLine("WarpFitter RTC process was successful");
    m_stage = kWaiting;
  } else {
    m_stage = kFailed;
  }
}

// On success this also stores the file's name in m_inputName, which computeAndWrite later passes
// on for the output file.
bool WarpFitter::checkInputPath(const std::string& path) {
  std::string error;
  if (mapchain::checkCorrespondencePath(path, m_inputName, error)) return true;
  common::writeLine(error);
  return false;
}

bool WarpFitter::checkSavePath(const std::string& path) {
  std::string error;
  if (mapchain::checkCalcResultPath(path, error)) return true;
  common::writeLine(error);
  return false;
}

bool WarpFitter::readInputFile(const std::string& path) {
  common::writeLine("Read the file(" + path + ")");
  std::string error;
  if (mapchain::readCorrespondenceFile(path, m_rows, error)) return true;
  common::writeLine(error);
  return false;
}

// fitCoefficients needs at least one row. keepDominantShift returns none only for an empty input,
// so the condition rests on m_rows, which must hold the rows of a successful read.
bool WarpFitter::computeAndWrite() {
  m_keptRows = mapchain::keepDominantShift(m_rows);
  const mapchain::CalcResult result = mapchain::fitCoefficients(m_keptRows);
  // The coefficients are printed before the file is written, so they reach the console even when
  // the write fails.
  common::ConsoleLine() << "var1:    " << result.var1;
  common::ConsoleLine() << "var2:    " << result.var2;
  common::ConsoleLine() << "mean1:   " << result.mean1;
  common::ConsoleLine() << "mean2:   " << result.mean2;
  common::ConsoleLine() << "depth:   " << result.depth;
  common::ConsoleLine() << "affine_x: " << result.affine_x;
  common::ConsoleLine() << "affine_y: " << result.affine_y;
  common::writeLine("Save the file(" + m_outputPath + ")");
  if (!mapchain::writeCalcResultFile(m_outputPath, m_inputName, result)) {
    common::writeLine("ERROR: Can't create output file of WarpFitter");
    return false;
  }
  return true;
}

void WarpFitter::clearRows() {
  m_rows.clear();
  m_keptRows.clear();
}

extern "C" {

// Only registers how to create and delete the component; making an instance is a separate step for
// the hosting program.
void WarpFitterInit(RTC::Manager* manager) {
  coil::Properties profile(warpfitter_spec);
  manager->registerFactory(profile, RTC::Create<WarpFitter>, RTC::Delete<WarpFitter>);
}
}
