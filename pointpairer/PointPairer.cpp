/*
 * Runs the pairing of trajectory files as a small state machine inside an RT component. Activation
 * checks the axis limits and starts the waiting stage, in which each execution looks for the path
 * list and the save path on the two input ports. Once both are accepted, the processing stage
 * matches the rows already loaded and writes the result, then returns to waiting or ends in the
 * failed stage. The ready flags, the stage and the loaded rows are the state these steps share.
 */
#include "PointPairer.h"

#include <coil/Properties.h>

#include "common/Console.h"
#include "common/Contracts.h"
#include "common/Stages.h"
#include "common/Stopwatch.h"
#include "common/StringValues.h"
#include "mapchain/PathChecks.h"

// clang-format off
static const char* pointpairer_spec[] = {
    "implementation_id", "PointPairer",
    "type_name", "PointPairer",
    "description", "Process of finding the corresponding point",
    "version", "1.0.0",
    "vendor", "KJV",
    "category", "Image",
    "activity_type", "PERIODIC",
    "kind", "DataFlowComponent",
    "max_instance", "1",
    "language", "C++",
    "lang_type", "compile",
    "conf.default.max_axis_x", contracts::kWorkWidthText,
    "conf.default.max_axis_y", contracts::kWorkHeightText,
    "conf.__widget__.max_axis_x", "text",
    "conf.__widget__.max_axis_y", "text",
    ""};
// clang-format on

namespace {

// The constructor leaves m_stage at 0, which is none of these, so no stage is current until
// onActivated picks one.
enum Stage : uint8_t { kWaiting = 1, kProcessing = 2, kFailed = 3 };

}  // namespace

PointPairer::PointPairer(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager),
      m_trajectPathIn("TrajectPath", m_trajectPath),
      m_saveFilePathIn("SaveFilePath", m_saveFilePath),
      m_max_axis_x(contracts::kWorkWidth),
      m_max_axis_y(contracts::kWorkHeight),
      m_stage(0),
      m_prevStage(0),
      m_pathListReady(false),
      m_outputPathReady(false) {}

PointPairer::~PointPairer() {}

RTC::ReturnCode_t PointPairer::onInitialize() {
  addInPort("TrajectPath", m_trajectPathIn);
  addInPort("SaveFilePath", m_saveFilePathIn);
  // Binding ties the member to the configuration set, so a value changed by a tool reaches
  // m_max_axis_x without code here.
  bindParameter("max_axis_x", m_max_axis_x, contracts::kWorkWidthText);
  bindParameter("max_axis_y", m_max_axis_y, contracts::kWorkHeightText);
  common::writeLine("onInitialize execution");
  return RTC::RTC_OK;
}

// Bad limits still return RTC_OK: the component becomes active but starts in kFailed, so no input
// is taken. Activating again with valid values is the way out, and it drops inputs accepted
// earlier.
RTC::ReturnCode_t PointPairer::onActivated(RTC::UniqueId /*ec_id*/) {
  common::writeLine("onActivated execution");
  std::string error;
  const bool configured = mapchain::checkAxisLimits(axisLimits(), error);
  if (!configured) common::writeLine(error);
  m_prevStage = 0;
  m_pathListReady = false;
  m_outputPathReady = false;
  m_stage = configured ? kWaiting : kFailed;
  clearTrajectories();
  return RTC::RTC_OK;
}

RTC::ReturnCode_t PointPairer::onDeactivated(RTC::UniqueId /*ec_id*/) {
  common::writeLine("onDeactivated execution");
  return RTC::RTC_OK;
}

RTC::ReturnCode_t PointPairer::onExecute(RTC::UniqueId /*ec_id*/) {
  common::runStages(
      m_stage, m_prevStage, [this] { takeInputs(); }, [this] { process(); },
      common::FailureLine("PointPairer RTC process was failed"));
  return RTC::RTC_OK;
}

RTC::ReturnCode_t PointPairer::onAborting(RTC::UniqueId /*ec_id*/) {
  common::writeLine("onAborting execution");
  common::writeLine(
      "ERROR: Error was detected. Please reset the PointPairer RTC by the RT System Editor.");
  return RTC::RTC_OK;
}

RTC::ReturnCode_t PointPairer::onReset(RTC::UniqueId /*ec_id*/) {
  common::writeLine("onReset execution");
  return RTC::RTC_OK;
}

// An accepted input is kept, and its port left unread, until the other one arrives.
void PointPairer::takeInputs() {
  if (!m_pathListReady && m_trajectPathIn.isNew()) {
    m_trajectPathIn.read();
    const std::vector<std::string> paths = common::stringsOf(m_trajectPath);
    if (checkPathList(paths)) {
      // Rows left from the previous run, or from a list that failed halfway, must go before new
      // ones are loaded. A refused or unreadable list leaves the flag false, so another list can
      // be sent while the stage stays kWaiting.
      clearTrajectories();
      m_pathListReady = readTrajectoryFiles(paths);
    }
  }
  if (!m_outputPathReady && m_saveFilePathIn.isNew()) {
    m_outputPath.clear();
    m_saveFilePathIn.read();
    const std::string path(static_cast<const char*>(m_saveFilePath.data));
    if (checkSavePath(path)) {
      m_outputPath = path;
      m_outputPathReady = true;
    }
  }
  // Clearing both flags makes the next run need a fresh path list and a fresh save path.
  if (m_pathListReady && m_outputPathReady) {
    m_pathListReady = false;
    m_outputPathReady = false;
    m_stage = kProcessing;
  }
}

// The elapsed time is printed after a failure too, and covers matching and writing but not the
// reading done in takeInputs.
void PointPairer::process() {
  const common::Stopwatch stopwatch;
  if (matchAndWrite()) {
    common::writeLine("PointPairer RTC process was successful");
    m_stage = kWaiting;
  } else {
    m_stage = kFailed;
  }
  common::ConsoleLine() << "Process Time of Matching -> " << stopwatch.elapsedMilliseconds()
                        << "[ms]";
}

bool PointPairer::checkPathList(const std::vector<std::string>& paths) {
  std::string error;
  if (mapchain::checkTrajectoryPaths(paths, m_fileNames, error)) return true;
  common::writeLine(error);
  return false;
}

bool PointPairer::checkSavePath(const std::string& path) {
  std::string error;
  if (mapchain::checkOutputPath(path, error)) return true;
  common::writeLine(error);
  return false;
}

bool PointPairer::readTrajectoryFiles(const std::vector<std::string>& paths) {
  const mapchain::AxisLimits limits = axisLimits();
  // The position in the list decides the role of a file, so paths must already have passed
  // checkPathList. Reading stops at the first bad file: if the first is refused, the other three
  // are not opened.
  for (size_t role = 0; role < mapchain::kTrajectoryFileCount; ++role) {
    common::writeLine("Read the file(" + paths[role] + ")");
    std::string error;
    if (!mapchain::readTrajectoryFile(paths[role], limits, m_trajectories[role], error)) {
      common::writeLine(error);
      return false;
    }
  }
  return true;
}

bool PointPairer::matchAndWrite() {
  common::writeLine("Matching process");
  const std::vector<mapchain::CorrespondenceRow> pairs =
      mapchain::matchTrajectories(m_trajectories);
  // Finding no pairs counts as success, and returning before the write leaves an existing file at
  // the output path untouched.
  if (pairs.empty()) {
    common::writeLine("CAUTION:There is no matching trajectory data");
    return true;
  }
  if (!mapchain::writeCorrespondenceFile(m_outputPath, m_fileNames, pairs)) {
    common::writeLine("ERROR: Can't create output file of PointPairer");
    return false;
  }
  return true;
}

// The limits are exclusive: with max_axis_y at 60, a row at 60 is refused.
mapchain::AxisLimits PointPairer::axisLimits() const {
  mapchain::AxisLimits limits;
  limits.maxX = m_max_axis_x;
  limits.maxY = m_max_axis_y;
  return limits;
}

void PointPairer::clearTrajectories() {
  for (std::vector<mapchain::TrajectoryRow>& rows : m_trajectories) rows.clear();
}

extern "C" {

// Must run before a PointPairer is created by name, since it registers the factory for it.
void PointPairerInit(RTC::Manager* manager) {
  coil::Properties profile(pointpairer_spec);
  manager->registerFactory(profile, RTC::Create<PointPairer>, RTC::Delete<PointPairer>);
}
}
