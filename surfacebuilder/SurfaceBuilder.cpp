#include "SurfaceBuilder.h"

#include "MeshTransfer.h"
#include "ReceivedMeshObj.h"
#include "ShapeFiles.h"
#include "common/CameraImages.h"
#include "common/Console.h"
#include "common/Contracts.h"
#include "common/ImgKit.h"
#include "common/LiveCycle.h"
#include "common/PathSplit.h"
#include "common/PortWrite.h"
#include "common/ProgramPath.h"
#include "common/Stages.h"

// clang-format off
static const char* surfacebuilder_spec[] = {
    "implementation_id", "SurfaceBuilder",
    "type_name",         "SurfaceBuilder",
    "description",       "Processing of three dimensional image creation",
    "version",           "1.0",
    "vendor",            "KJV",
    "category",          "Image",
    "activity_type",     "PERIODIC",
    "kind",              "DataFlowComponent",
    "max_instance",      "1",
    "language",          "C++",
    "lang_type",         "compile",
    "conf.default.cycle",          "fixed",
    "conf.__widget__.cycle",       "radio",
    "conf.__constraints__.cycle",  "(fixed,live)",
    ""};
// clang-format on

namespace {

using contracts::kReceivedMeshFile;
using contracts::kShapeBaseName;
using contracts::kStorageDirName;
using contracts::kTextureHeight;
using contracts::kTextureWidth;
const ImgKit::ImageCheckRules kImageCheck =
    ImgKit::StandardImageChecks(kTextureWidth, kTextureHeight, true);

using contracts::kStatusCompleted;
using contracts::kStatusCreating;
using contracts::kStatusFailed;
using contracts::kStatusIdle;

}  // namespace

SurfaceBuilder::SurfaceBuilder(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager),
      m_ImgInIn("ImgIn", m_ImgIn),
      m_Result_factorizationIn("Result_factorization", m_Result_factorization),
      m_ImgOutOut("ImgOut", m_ImgOut),
      m_Result_3DShapeOut("Result_3DShape", m_Result_3DShape),
      m_Storage_dir_pathOut("Storage_dir_path", m_Storage_dir_path),
      m_Control3DShapeServPort("Control3DShapeServ"),
      m_stage(0),
      m_prevStage(0),
      m_imageReady(false),
      m_meshReady(false),
      m_programPathFound(false),
      m_live(false) {
  m_imageStamp.sec = 0;
  m_imageStamp.nsec = 0;
  m_runStamp = m_imageStamp;
}

SurfaceBuilder::~SurfaceBuilder() {}

RTC::ReturnCode_t SurfaceBuilder::onInitialize() {
  addInPort("ImgIn", m_ImgInIn);
  addInPort("Result_factorization", m_Result_factorizationIn);
  addOutPort("ImgOut", m_ImgOutOut);
  addOutPort("Result_3DShape", m_Result_3DShapeOut);
  addOutPort("Storage_dir_path", m_Storage_dir_pathOut);
  m_Control3DShapeServPort.registerProvider(
      "Creation3DObjResultStatus", "Creation3DObjResultStatusServ::Creation3DObjResultStatus",
      m_Creation3DObjResultStatus);
  addPort(m_Control3DShapeServPort);
  bindParameter(common::kCycleParameter, m_cycle, common::kFixedCycle);

  common::writeLine("onInitialize execution");
  const std::string programPath = common::executablePath();
  if (!programPath.empty()) {
    const common::PathParts parts = common::splitPath(programPath);
    m_storageDir =
        common::format("%s%s%s", parts.drive.c_str(), parts.directory.c_str(), kStorageDirName);
    common::writeLine("absolute dir path: " + m_storageDir);
    m_programPathFound = true;
  }
  return RTC::RTC_OK;
}

RTC::ReturnCode_t SurfaceBuilder::onActivated(RTC::UniqueId /*ec_id*/) {
  common::writeLine("onActivated execution");
  m_Creation3DObjResultStatus.ReqCreation3DObjResultStatus(kStatusIdle);
  m_stage = 1;
  ImgKit::CreateImage<ImgKit::RGB8U>(m_texture, kTextureWidth, kTextureHeight);
  m_imageReady = false;
  m_meshReady = false;
  if (!m_programPathFound) m_storageDir = common::absolutePath(kStorageDirName);
  // The files go into the directory that is published, whatever the working directory.
  surface::ensureDirectory(m_storageDir);
  m_live = common::isLiveCycle(m_cycle);
  m_liveRate.enter(*this, m_live);
  return RTC::RTC_OK;
}

RTC::ReturnCode_t SurfaceBuilder::onDeactivated(RTC::UniqueId /*ec_id*/) {
  common::writeLine("onDeactivated execution");
  cleanUp();
  m_liveRate.leave(*this);
  return RTC::RTC_OK;
}

RTC::ReturnCode_t SurfaceBuilder::onAborting(RTC::UniqueId /*ec_id*/) {
  common::writeLine("onAborting execution");
  common::writeLine(
      "ERROR: Error was detected. Please reset the 3D shape RTC by the RT System Editor.");
  cleanUp();
  return RTC::RTC_OK;
}

RTC::ReturnCode_t SurfaceBuilder::onReset(RTC::UniqueId /*ec_id*/) {
  common::writeLine("onReset execution");
  return RTC::RTC_OK;
}

void SurfaceBuilder::cleanUp() {
  m_Creation3DObjResultStatus.ReqCreation3DObjResultStatus(kStatusIdle);
  m_stage = 0;
  m_texture.release();
  m_mesh = surface::ReceivedMesh();
  m_grid.reset();
  m_imageReady = false;
  m_meshReady = false;
}

// Live, the surface is created in the cycle that completed its inputs.
RTC::ReturnCode_t SurfaceBuilder::onExecute(RTC::UniqueId /*ec_id*/) {
  do {
    common::runStages(
        m_stage, m_prevStage,
        [this] {
          if (m_live) {
            waitForLiveInputs();
          } else {
            waitForInputs();
          }
        },
        [this] { createSurface(); }, [this] { reportFailure(); },
        common::WrongStageReport::EveryCycle);
  } while (m_live && m_stage == 2);
  return RTC::RTC_OK;
}

void SurfaceBuilder::waitForInputs() {
  if (m_ImgInIn.isNew()) acceptImageSet();
  if (m_Result_factorizationIn.isNew() && !acceptMesh()) {
    m_stage = 3;
    return;
  }
  startWhenReady();
}

// Live: the mesh first, as it belongs to the image set accepted before it (ShapeRecovery
// sends a set's images before its mesh), then the next image set.
void SurfaceBuilder::waitForLiveInputs() {
  if (m_Result_factorizationIn.isNew() && !acceptMesh()) {
    m_stage = 3;
    return;
  }
  if (startWhenReady()) return;
  if (m_ImgInIn.isNew()) acceptImageSet();
  startWhenReady();
}

// Both inputs accepted: the run of the image set's capture time begins.
bool SurfaceBuilder::startWhenReady() {
  if (!m_imageReady || !m_meshReady) return false;
  m_imageReady = false;
  m_meshReady = false;
  m_runStamp = m_imageStamp;
  m_stage = 2;
  m_Creation3DObjResultStatus.ReqCreation3DObjResultStatus(kStatusCreating);
  return true;
}

void SurfaceBuilder::acceptImageSet() {
  m_imageReady = false;
  m_ImgInIn.read();
  if (!ImgKit::CheckImageSet(m_ImgIn, 2, kImageCheck)) return;
  ImgKit::ResizeCubic(ImgKit::ImageFromCamera(m_ImgIn.images[1]), kTextureWidth, kTextureHeight)
      .copyTo(m_texture);
  m_imageReady = true;
  m_imageStamp = m_ImgIn.tm;
  if (ImgKit::CameraFromImage(m_texture, m_ImgOut)) {
    m_ImgOut.tm = m_imageStamp;
    m_ImgOutOut.write();
  }
}

bool SurfaceBuilder::acceptMesh() {
  m_Result_factorizationIn.read();
  if (!surface::copyResultObject(m_Result_factorization, m_mesh)) return false;
  // Only a mesh that could be kept as a file takes part in a run. One that could not (a
  // full disk) ends its creation as failed, so that the director need not wait it out.
  m_meshReady = surface::writeReceivedMeshObj(m_mesh, kReceivedMeshFile);
  if (!m_meshReady) {
    common::writeLine(std::string("ERROR: Failed to write the received mesh to ") +
                      kReceivedMeshFile);
    m_Creation3DObjResultStatus.ReqCreation3DObjResultStatus(kStatusFailed);
  }
  return true;
}

void SurfaceBuilder::createSurface() {
  m_grid = surface::initialiseGrid(surface::kGridRows, surface::kGridCols);
  if (!m_grid || !surface::createDepths(*m_grid, m_mesh, surface::kDepthScale)) {
    m_stage = 3;
    return;
  }
  if (!m_live && m_ImgInIn.isNew()) {
    dropLateSurface();
    return;
  }
  const bool stored = surface::writeShapeFiles(kShapeBaseName, *m_grid, m_texture) &&
                      surface::moveIntoStorage(kShapeBaseName, m_storageDir);
  m_imageReady = false;
  m_meshReady = false;
  m_mesh = surface::ReceivedMesh();
  m_stage = 1;
  if (!stored) {
    // The earlier surface stays in storage; this run is reported failed, and the next
    // pair of inputs is taken as usual (a full disk may have room again by then).
    m_grid.reset();
    common::writeLine("ERROR: Failed to open the 3D shape file!");
    common::writeLine("3D shape RTC process was failed");
    m_Creation3DObjResultStatus.ReqCreation3DObjResultStatus(kStatusFailed);
    return;
  }
  m_Storage_dir_path.data = CORBA::string_dup(m_storageDir.c_str());
  m_Storage_dir_path.tm = m_runStamp;
  common::writePort(
      m_Storage_dir_pathOut,
      "ERROR: Path information port is not connected. please check the connect of data port!");
  surface::fillResult3DShape(*m_grid, m_Result_3DShape);
  m_Result_3DShapeOut.write();
  m_grid.reset();
  common::writeLine("3D shape RTC process was successful");
  m_Creation3DObjResultStatus.ReqCreation3DObjResultStatus(kStatusCompleted);
}

// The director sends the next set only once this one's creation has ended, so a newer set
// waiting already means that the director gave this one up (its time ran out while this
// program was held up): the surface is late. It is neither stored nor published, so the
// viewer never shows it as the current one, and the status goes back to idle, so that the
// director does not take it for the completion of the set it waits for now.
void SurfaceBuilder::dropLateSurface() {
  m_imageReady = false;
  m_meshReady = false;
  m_mesh = surface::ReceivedMesh();
  m_grid.reset();
  m_stage = 1;
  common::writeLine(common::format(
      "WARNING: The surface of the set captured at %u.%09u is late: its creation was given up "
      "and a newer set waits; it is not published",
      static_cast<unsigned>(m_runStamp.sec), static_cast<unsigned>(m_runStamp.nsec)));
  m_Creation3DObjResultStatus.ReqCreation3DObjResultStatus(kStatusIdle);
}

// The first cycle of stage 3.
void SurfaceBuilder::reportFailure() {
  common::writeLine("3D shape RTC process was failed");
  m_Creation3DObjResultStatus.ReqCreation3DObjResultStatus(kStatusFailed);
}

extern "C" {
// Registers how to create and delete the component under the profile above; no instance is made
// here.
void SurfaceBuilderInit(RTC::Manager* manager) {
  coil::Properties profile(surfacebuilder_spec);
  manager->registerFactory(profile, RTC::Create<SurfaceBuilder>, RTC::Delete<SurfaceBuilder>);
}
}
