/*
 * Connects the component's input ports to the viewer's display thread. Initialisation binds ports
 * and parameters and works out the storage directory; activation prepares the viewer and starts
 * its thread, and deactivation stops it. In between, each execution cycle polls the ports, copies
 * received shape files into storage and posts requests that the display thread picks up after a
 * frame. The camera image takes a separate way: it is shown from the component thread in a HighGUI
 * window.
 */
#include "SurfaceDisplay.h"

#include <opencv2/highgui.hpp>

#include "DisplayCommands.h"
#include "ShapeFileStore.h"
#include "common/CameraImages.h"
#include "common/Console.h"
#include "common/Contracts.h"
#include "common/LiveCycle.h"
#include "common/ProgramPath.h"

// clang-format off
static const char* surfacedisplay_spec[] = {
    "implementation_id",                       "SurfaceDisplay",
    "type_name",                               "SurfaceDisplay",
    "description",                             "Processing of three dimensional image Viewer",
    "version",                                 "1.0",
    "vendor",                                  "KJV",
    "category",                                "Image",
    "activity_type",                           "PERIODIC",
    "kind",                                    "DataFlowComponent",
    "max_instance",                            "1",
    "language",                                "C++",
    "lang_type",                               "compile",
    "conf.default.Back_Color_Red",             "0",
    "conf.default.Back_Color_Green",           "0",
    "conf.default.Back_Color_Blue",            "255",
    "conf.default.cycle",                      "fixed",
    "conf.__widget__.Back_Color_Red",          "slider.1",
    "conf.__widget__.Back_Color_Green",        "slider.1",
    "conf.__widget__.Back_Color_Blue",         "slider.1",
    "conf.__widget__.cycle",                   "radio",
    "conf.__constraints__.Back_Color_Red",     "0<=x<=255",
    "conf.__constraints__.Back_Color_Green",   "0<=x<=255",
    "conf.__constraints__.Back_Color_Blue",    "0<=x<=255",
    "conf.__constraints__.cycle",              "(fixed,live)",
    ""};
// clang-format on

using display::playFromCommand;
using display::ReceiveResult;
using display::receiveShapeFiles;
using display::SurfaceViewer;
using display::wireFrameFromCommand;
using display::zScaleFromCommand;

namespace {

const char kImageWindow[] = "Check images";
const char kWrongInput[] = "ERROR: Input port data wrong";

const ImgKit::ImageCheckRules kImageCheck =
    ImgKit::StandardImageChecks(contracts::kCameraWidth, contracts::kCameraHeight, false);

// Maps 0..255 to the 0..1 range OpenGL expects and clamps the rest: 255 gives 1.0, 300 gives about
// 1.18 and becomes 1.0, -5 becomes 0.0. The divisor is a double because integer division would
// turn 1 to 254 into 0.
float colourChannel(int value) {
  const float channel = static_cast<float>(value / 255.0);
  return channel < 0.0f ? 0.0f : (channel > 1.0f ? 1.0f : channel);
}

// Reads a new command string from its port and parses it; a string that is not a command
// of the port is reported and gives nothing.
template <typename Command>
bool takeCommand(RTC::InPort<RTC::TimedString>& port, const RTC::TimedString& value,
                 bool (*parse)(const std::string&, Command&), Command& command) {
  if (!port.isNew()) return false;
  // Fills the variable the port was constructed with, so value must be that same variable. One
  // read per call means waiting commands are worked off one per cycle, in live mode too.
  port.read();
  if (parse(static_cast<const char*>(value.data), command)) return true;
  common::writeLine(kWrongInput);
  return false;
}

// Live, only the newest of the values waiting in a port counts: the display follows the
// latest surface and image.
template <typename T>
void readNewest(RTC::InPort<T>& port) {
  while (port.isNew()) port.read();
}

}  // namespace

// Each port keeps a reference to its data variable, so the header declares the variable before its
// port.
SurfaceDisplay::SurfaceDisplay(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager),
      m_ImgInIn("ImgIn", m_ImgIn),
      m_opengl_file_pathIn("opengl_file_path", m_opengl_file_path),
      m_InPlay_3DSystemIn("InPlay_3DSystem", m_InPlay_3DSystem),
      m_In_Z_coordinateIn("In_Z_coordinate", m_In_Z_coordinate),
      m_In_wire_frame_modeIn("In_wire_frame_mode", m_In_wire_frame_mode),
      m_Back_Color_Red(0),
      m_Back_Color_Green(0),
      m_Back_Color_Blue(255),
      m_storageDirFound(false),
      m_live(false) {}

SurfaceDisplay::~SurfaceDisplay() {}

RTC::ReturnCode_t SurfaceDisplay::onInitialize() {
  addInPort("ImgIn", m_ImgInIn);
  addInPort("opengl_file_path", m_opengl_file_pathIn);
  addInPort("InPlay_3DSystem", m_InPlay_3DSystemIn);
  addInPort("In_Z_coordinate", m_In_Z_coordinateIn);
  addInPort("In_wire_frame_mode", m_In_wire_frame_modeIn);

  bindParameter("Back_Color_Red", m_Back_Color_Red, "0");
  bindParameter("Back_Color_Green", m_Back_Color_Green, "0");
  bindParameter("Back_Color_Blue", m_Back_Color_Blue, "255");
  bindParameter(common::kCycleParameter, m_cycle, common::kFixedCycle);

  common::writeLine("onInitialize execution");

  const std::string programDir = common::programDirectory();
  // Without a program directory initialisation still succeeds; m_storageDirFound stays false and
  // onActivated refuses instead.
  if (!programDir.empty()) {
    // Joined without a separator, so programDir must end with one for the directory to lie inside
    // it.
    m_storageDir = common::format("%s%s", programDir.c_str(), contracts::kStorageDirName);
    common::writeLine("absolute dir path: " + m_storageDir);
    m_storageDirFound = true;
  }
  return RTC::RTC_OK;
}

RTC::ReturnCode_t SurfaceDisplay::onActivated(RTC::UniqueId /*ec_id*/) {
  common::writeLine("onActivated execution");
  // Also drops a close request left from the last run. If the user closed the window, the thread
  // had ended before stopDisplay posted its request, and the next window would otherwise be
  // destroyed before its first frame.
  m_viewer.resetState();
  // The display thread hands these to OpenGL once, when its loop starts, so a changed colour shows
  // only after the next activation.
  m_viewer.setBackgroundColour(colourChannel(m_Back_Color_Red), colourChannel(m_Back_Color_Green),
                               colourChannel(m_Back_Color_Blue));

  // Without a window system both the image window and the display thread would end the
  // whole program; refusing the activation keeps it alive and tells the operator why.
  if (!SurfaceViewer::displayAvailable()) {
    common::writeLine("ERROR: No display can be opened for the windows. Please check DISPLAY.");
    return RTC::RTC_ERROR;
  }

  common::writeLine("create window");
  cv::namedWindow(kImageWindow, cv::WINDOW_NORMAL);
  cv::resizeWindow(kImageWindow, 72, 54);

  if (!m_storageDirFound) return RTC::RTC_ERROR;
  // Paths and grid must be ready before the thread starts, since from then on the display thread
  // reads them without a lock.
  m_viewer.setStorageDirectory(m_storageDir);
  if (!m_viewer.allocateSurface()) return RTC::RTC_ERROR;
  if (!m_viewer.startDisplayThread()) return RTC::RTC_ERROR;
  // Evaluated once here, so changing the parameter while active has no effect until the next
  // activation.
  m_live = common::isLiveCycle(m_cycle);
  m_liveRate.enter(*this, m_live);
  return RTC::RTC_OK;
}

RTC::ReturnCode_t SurfaceDisplay::onDeactivated(RTC::UniqueId /*ec_id*/) {
  common::writeLine("destroy all windows");
  cv::destroyAllWindows();
  // Joins the display thread, which must come before freeSurface because that thread reads the
  // grid while drawing. The call can block for a while: it polls up to 101 times at 50 ms, about
  // five seconds, and then waits in the join.
  m_viewer.stopDisplay();
  m_viewer.freeSurface();
  m_liveRate.leave(*this);
  common::writeLine("onDeactivated execution");
  return RTC::RTC_OK;
}

RTC::ReturnCode_t SurfaceDisplay::onExecute(RTC::UniqueId /*ec_id*/) {
  takeShapeDirectory();
  int wireFrame = 0;
  if (takeCommand(m_In_wire_frame_modeIn, m_In_wire_frame_mode, wireFrameFromCommand, wireFrame)) {
    m_viewer.postWireFrame(wireFrame);
  }
  float zScale = 1.0f;
  if (takeCommand(m_In_Z_coordinateIn, m_In_Z_coordinate, zScaleFromCommand, zScale)) {
    // The viewer applies only scales from 1.0 up to but not including 4.0: 3.9 is taken, 4.0 is
    // dropped and the earlier scale stays.
    m_viewer.postZScale(zScale);
  }
  bool play = false;
  if (takeCommand(m_InPlay_3DSystemIn, m_InPlay_3DSystem, playFromCommand, play))
    m_viewer.postPlay(play);
  showImage();
  // HighGUI paints and handles window events only inside this call, so it runs every cycle, even
  // without a new image. It adds a wait of about 10 ms.
  cv::waitKey(10);
  return RTC::RTC_OK;
}

RTC::ReturnCode_t SurfaceDisplay::onAborting(RTC::UniqueId /*ec_id*/) {
  common::writeLine("onAborting execution");
  common::writeLine(
      "ERROR: Error was detected. Please reset the SurfaceDisplay RTC by the RT System Editor.");
  return RTC::RTC_OK;
}

RTC::ReturnCode_t SurfaceDisplay::onReset(RTC::UniqueId /*ec_id*/) {
  common::writeLine("onReset execution");
  return RTC::RTC_OK;
}

void SurfaceDisplay::takeShapeDirectory() {
  if (!m_opengl_file_pathIn.isNew()) return;
  m_opengl_file_pathIn.read();
  // Live, directories that were overtaken while waiting are never copied; in the fixed cycle one
  // path is handled per call.
  if (m_live) readNewest(m_opengl_file_pathIn);
  // The copy runs on the component thread, so the commands and image of this cycle wait until it
  // is done.
  switch (receiveShapeFiles(static_cast<const char*>(m_opengl_file_path.data), m_storageDir)) {
    case ReceiveResult::kNotADirectory:
      common::writeLine("ERROR: The input directory path wrong");
      break;
    case ReceiveResult::kStored:
      // Posted only once both files are in place; the display thread then makes its own copies and
      // reads those.
      m_viewer.postNewFiles();
      break;
    case ReceiveResult::kCopyFailed:
      // The surface shown stays the earlier one, whose files are kept whole.
      common::writeLine("ERROR: Failed to copy the 3D shape files into the storage directory");
      break;
    // Passed over without a message; nothing is posted, so the viewer keeps its current surface.
    case ReceiveResult::kIncomplete:
      break;
  }
}

void SurfaceDisplay::showImage() {
  if (!m_ImgInIn.isNew()) return;
  m_ImgInIn.read();
  if (m_live) readNewest(m_ImgInIn);
  // A rejected image is already consumed from the port; the window keeps the last one shown.
  if (!ImgKit::CheckImage(m_ImgIn, kImageCheck)) return;
  cv::imshow(kImageWindow, ImgKit::ImageFromCamera(m_ImgIn));
}

extern "C" {

// C linkage keeps the name unmangled, so the function can be found by name when the component is
// loaded as a module. It only registers the factory; the manager creates instances through it.
void SurfaceDisplayInit(RTC::Manager* manager) {
  // The table is read as alternating keys and values, so a new entry needs both strings.
  coil::Properties profile(surfacedisplay_spec);
  manager->registerFactory(profile, RTC::Create<SurfaceDisplay>, RTC::Delete<SurfaceDisplay>);
}
}
