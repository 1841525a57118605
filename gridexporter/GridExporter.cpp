/*
 * Runs the component that turns the lists of a map into its worlds. Each onExecute hands
 * takeInputs and process to common::runStages together with the stage members. takeInputs gathers
 * the three lists in whatever order they come and moves to processing once they fit together;
 * process converts what m_inputs holds and moves back to waiting or on to failed. onActivated
 * starts the cycle afresh.
 */
#include "GridExporter.h"

#include <coil/Properties.h>

#include "common/Console.h"
#include "common/Stages.h"
#include "common/Stopwatch.h"
#include "common/StringValues.h"

// clang-format off
static const char* gridexporter_spec[] = {
    "implementation_id", "GridExporter",
    "type_name", "GridExporter",
    "description", "Process of converting an object file to VRML",
    "version", "1.0.0",
    "vendor", "KJV",
    "category", "Image",
    "activity_type", "PERIODIC",
    "kind", "DataFlowComponent",
    "max_instance", "1",
    "language", "C++",
    "lang_type", "compile",
    ""};
// clang-format on

using mapchain::checkPathList;
using mapchain::kCalcListRule;
using mapchain::kImageListRule;
using mapchain::kObjectListRule;

namespace {

// Values of m_stage. 0 is none of them, so an m_prevStage of 0 differs from whichever stage comes
// first.
enum Stage : uint8_t { kWaiting = 1, kProcessing = 2, kFailed = 3 };

}  // namespace

// Each port is bound to the sequence declared just before it in the class, so read() fills that
// member, which takeInputs then looks at.
GridExporter::GridExporter(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager),
      m_calcFilePathIn("CalcFilePath", m_calcFilePath),
      m_objFilePathIn("ObjFilePath", m_objFilePath),
      m_imgFilePathIn("ImgFilePath", m_imgFilePath),
      m_stage(0),
      m_prevStage(0),
      m_calcReady(false),
      m_objReady(false),
      m_imgReady(false) {}

GridExporter::~GridExporter() {}

RTC::ReturnCode_t GridExporter::onInitialize() {
  addInPort("CalcFilePath", m_calcFilePathIn);
  addInPort("ObjFilePath", m_objFilePathIn);
  addInPort("ImgFilePath", m_imgFilePathIn);
  common::writeLine("onInitialize execution");
  return RTC::RTC_OK;
}

// Clearing the three flags drops lists accepted before. m_inputs keeps its old contents, but
// process cannot reach them until all three lists have been accepted again.
RTC::ReturnCode_t GridExporter::onActivated(RTC::UniqueId /*ec_id*/) {
  common::writeLine("onActivated execution");
  m_stage = kWaiting;
  m_prevStage = 0;
  m_calcReady = false;
  m_objReady = false;
  m_imgReady = false;
  return RTC::RTC_OK;
}

RTC::ReturnCode_t GridExporter::onDeactivated(RTC::UniqueId /*ec_id*/) {
  common::writeLine("onDeactivated execution");
  return RTC::RTC_OK;
}

RTC::ReturnCode_t GridExporter::onExecute(RTC::UniqueId /*ec_id*/) {
  common::runStages(
      m_stage, m_prevStage, [this] { takeInputs(); }, [this] { process(); },
      common::FailureLine("GridExporter RTC process was failed"));
  return RTC::RTC_OK;
}

RTC::ReturnCode_t GridExporter::onAborting(RTC::UniqueId /*ec_id*/) {
  common::writeLine("onAborting execution");
  common::writeLine(
      "ERROR: Error was detected. Please reset the GridExporter RTC by the RT System Editor.");
  return RTC::RTC_OK;
}

RTC::ReturnCode_t GridExporter::onReset(RTC::UniqueId /*ec_id*/) {
  common::writeLine("onReset execution");
  return RTC::RTC_OK;
}

// An accepted list is kept, and its port left unread, until all three are in.
void GridExporter::takeInputs() {
  // A port is asked only while its list is still needed, so a second coefficient list sent early
  // stays in the port for the next map.
  if (!m_calcReady && m_calcFilePathIn.isNew()) {
    m_calcFilePathIn.read();
    const std::vector<std::string> paths = common::stringsOf(m_calcFilePath);
    // The files are opened only when the list itself passes its rule. If either step fails the
    // flag stays false, and a later list on this port is tried without a new activation.
    m_calcReady = checkPathList(paths, kCalcListRule) && m_inputs.readCalcFiles(paths);
  }
  if (!m_objReady && m_objFilePathIn.isNew()) {
    m_objFilePathIn.read();
    const std::vector<std::string> paths = common::stringsOf(m_objFilePath);
    m_objReady = checkPathList(paths, kObjectListRule) && m_inputs.readObjectFiles(paths);
  }
  if (!m_imgReady && m_imgFilePathIn.isNew()) {
    m_imgFilePathIn.read();
    const std::vector<std::string> paths = common::stringsOf(m_imgFilePath);
    m_imgReady = checkPathList(paths, kImageListRule) && m_inputs.storeImagePaths(paths);
  }
  // The flags fall before the lists are compared, so a mismatch leaves the stage at waiting and
  // asks for all three again, not just the wrong one.
  if (m_calcReady && m_objReady && m_imgReady) {
    m_calcReady = false;
    m_objReady = false;
    m_imgReady = false;
    if (m_inputs.checkRelevance()) m_stage = kProcessing;
  }
}

// The time is printed after success and failure alike, and it follows the success line.
void GridExporter::process() {
  const common::Stopwatch stopwatch;
  if (m_converter.convert(m_inputs)) {
    common::writeLine("GridExporter RTC process was successful");
    m_stage = kWaiting;
  } else {
    m_stage = kFailed;
  }
  common::ConsoleLine() << "Process Time of Convert -> " << stopwatch.elapsedMilliseconds()
                        << "[ms]";
}

extern "C" {

void GridExporterInit(RTC::Manager* manager) {
  coil::Properties profile(gridexporter_spec);
  manager->registerFactory(profile, RTC::Create<GridExporter>, RTC::Delete<GridExporter>);
}
}
