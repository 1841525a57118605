#include "SurfaceViewer.h"

#include <X11/Xlib.h>
#include <GL/freeglut.h>
#include <GL/glx.h>
#include <GL/glu.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ShapeFileReader.h"
#include "ShapeFileStore.h"
#include "atomicfile/AtomicFile.h"
#include "common/Console.h"
#include "common/Contracts.h"

namespace display {

namespace fs = std::filesystem;

namespace {

const char kWindowTitle[] = "Free viewpoint television";
constexpr auto kFramePause = std::chrono::milliseconds(250);
constexpr auto kLoopEndPoll = std::chrono::milliseconds(50);
constexpr int kLoopEndPolls = 101;
constexpr auto kAfterLoopEnd = std::chrono::milliseconds(1000);

}  // namespace

SurfaceViewer* SurfaceViewer::m_running = nullptr;

SurfaceViewer::~SurfaceViewer() {
  if (m_thread.joinable()) stopDisplay();
}

bool SurfaceViewer::displayAvailable() {
  // The image window and the display thread both talk to the X server; Xlib must know
  // that before its first call.
  static std::once_flag threadsInitialised;
  std::call_once(threadsInitialised, [] { XInitThreads(); });
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  int errorBase = 0;
  int eventBase = 0;
  const bool hasGl = glXQueryExtension(display, &errorBase, &eventBase);
  XCloseDisplay(display);
  return hasGl;
}

void SurfaceViewer::setStorageDirectory(const std::string& storageDir) {
  m_storageShapePath = pathInDirectory(storageDir, contracts::kShapeFile);
  m_storageBitmapPath = pathInDirectory(storageDir, contracts::kShapeTextureFile);
  m_displayShapePath = pathInDirectory(storageDir, "3d_shape_opngl.ftv");
  m_displayBitmapPath = pathInDirectory(storageDir, "3d_shape_opngl.bmp");
}

void SurfaceViewer::setBackgroundColour(float red, float green, float blue) {
  m_background[0] = red;
  m_background[1] = green;
  m_background[2] = blue;
}

void SurfaceViewer::resetState() {
  m_dataReady.store(false, std::memory_order_release);
  m_wireFrame = false;
  m_playing = false;
  m_requests.clearAll();
}

bool SurfaceViewer::allocateSurface() {
  if (!m_grid.allocate()) return false;
  m_zScale = 1.0f;
  return true;
}

void SurfaceViewer::freeSurface() {
  m_grid.release();
  m_camera.reset();
}

bool SurfaceViewer::startDisplayThread() {
  m_windowWidth = 1280;
  m_windowHeight = 720;
  m_running = this;
  try {
    m_thread = std::thread(&SurfaceViewer::runDisplayLoop, this);
  } catch (const std::system_error&) {
    m_running = nullptr;
    return false;
  }
  return true;
}

void SurfaceViewer::stopDisplay() {
  // Posted whether or not the window exists yet: a thread still setting up its window
  // honours it after its first frame, so the wait below always ends.
  m_requests.closeWindow.post(true);
  if (m_windowExists.load(std::memory_order_acquire)) {
    common::writeLine("close the opengl window");
    for (int poll = 0; poll < kLoopEndPolls; ++poll) {
      if (loopEnded()) {
        std::this_thread::sleep_for(kAfterLoopEnd);
        break;
      }
      std::this_thread::sleep_for(kLoopEndPoll);
    }
  }
  if (m_thread.joinable()) m_thread.join();
  m_running = nullptr;
  common::writeLine("close the opengl thread");
}

void SurfaceViewer::runDisplayLoop() {
  common::writeLine("StartGLUT");
  // freeglut is initialised once per process and kept: tearing it down and setting it up
  // again breaks the software GL renderer's shared-memory images from the third window on.
  static bool toolkitInitialised = false;
  if (!toolkitInitialised) {
    char programName[] = "Free viewpoint television";
    char* argv[] = {programName, nullptr};
    int argc = 1;
    glutInit(&argc, argv);
    toolkitInitialised = true;
  }
  glutInitWindowPosition(100, 100);
  glutInitWindowSize(1280, 720);
  glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
  m_window = glutCreateWindow(kWindowTitle);
  Display* const display = glXGetCurrentDisplay();
  m_windowExists.store(true, std::memory_order_release);

  glutDisplayFunc(onDisplay);
  glutReshapeFunc(onReshape);
  glutMouseFunc(onMouse);
  glutMotionFunc(onMotion);
  glutPassiveMotionFunc(onPassiveMotion);
  glutCloseFunc(onClose);

  glClearColor(m_background[0], m_background[1], m_background[2], 1.0f);
  glEnable(GL_DEPTH_TEST);
  glShadeModel(GL_SMOOTH);
  // Closing the window ends this loop, not the program.
  glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_CONTINUE_EXECUTION);

  m_loopEnded.store(false, std::memory_order_release);
  while (m_window != 0) {
    // The close request is taken between frames, so the window is destroyed on the
    // thread that runs its event loop.
    bool close = false;
    if (m_requests.closeWindow.take(close)) {
      glutDestroyWindow(m_window);
      m_window = 0;
      break;
    }
    const unsigned before = m_framesDrawn;
    glutPostRedisplay();
    glutMainLoopEvent();
    // A hidden window gets no frames; the loop then waits instead of spinning.
    if (m_framesDrawn == before) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  glutMainLoopEvent();  // lets freeglut finish destroying the window
  // The connection stays open for the next window; the destruction must reach the
  // server now, not with the next request.
  if (display != nullptr) XFlush(display);
  // The GL context went with the window, and with it the list and texture names.
  m_displayList = 0;
  m_texture = 0;
  m_windowExists.store(false, std::memory_order_release);
  m_loopEnded.store(true, std::memory_order_release);
}

void SurfaceViewer::displayFrame() {
  ++m_framesDrawn;
  if (dataReady()) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, m_windowWidth, m_windowHeight);
    if (m_playing) drawSurface();
    glutSwapBuffers();
  }
  handleRequests();
  std::this_thread::sleep_for(kFramePause);
}

void SurfaceViewer::drawSurface() {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(40.0, static_cast<double>(m_windowWidth) / m_windowHeight, 0.1, 10000.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();

  // Texture and list are rebuilt every frame, so a new bitmap or Z scale shows at once.
  if (m_displayList != 0) glDeleteLists(m_displayList, 1);
  if (m_texture != 0) glDeleteTextures(1, &m_texture);
  m_texture = loadTexture();
  m_displayList = buildSurfaceList(m_texture);

  glPushMatrix();
  const CameraView view = m_camera.apply();
  glTranslated(view.pan.x, view.pan.y, view.pan.z);
  gluLookAt(view.eye.x, view.eye.y, view.eye.z, view.centre.x, view.centre.y, view.centre.z,
            view.up.x, view.up.y, view.up.z);
  if (m_wireFrame) glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);

  // Grid rows run downwards and depths into the screen: turn the grid over and put its
  // centre on the axis.
  glPushMatrix();
  glRotated(180.0, 1.0, 0.0, 0.0);
  glTranslated(-36.0, -27.0, 0.0);
  glCallList(m_displayList);
  glPopMatrix();

  if (m_wireFrame) glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glPopMatrix();
}

unsigned SurfaceViewer::loadTexture() {
  cv::Mat image = cv::imread(m_displayBitmapPath, cv::IMREAD_COLOR);
  if (image.empty()) {
    common::writeLine("empty error of image file.");
    return 0;
  }
  cv::cvtColor(image, image, cv::COLOR_BGR2RGB);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gluBuild2DMipmaps(GL_TEXTURE_2D, 3, image.cols, image.rows, GL_RGB, GL_UNSIGNED_BYTE, image.data);
  glBindTexture(GL_TEXTURE_2D, 0);
  return texture;
}

unsigned SurfaceViewer::buildSurfaceList(unsigned texture) {
  const GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  // Without a texture (a bitmap without pixels) the surface is drawn plain.
  if (texture != 0) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glEnable(GL_TEXTURE_2D);
  }
  glBegin(GL_QUADS);
  for (int i = 0; i < common::SurfaceGrid::kRows - 1; ++i) {
    for (int j = 0; j < common::SurfaceGrid::kCols - 1; ++j) {
      const int corners[4][2] = {{i, j}, {i, j + 1}, {i + 1, j + 1}, {i + 1, j}};
      for (const auto& corner : corners) {
        const common::SurfaceTexCoord& t = m_grid.texCoord(corner[0], corner[1]);
        const common::SurfacePoint& p = m_grid.point(corner[0], corner[1]);
        glTexCoord2f(t.u, t.v);
        glVertex3f(p.x, p.y, m_zScale * p.z);
      }
    }
  }
  glEnd();
  if (texture != 0) {
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  glEndList();
  return list;
}

void SurfaceViewer::handleRequests() {
  bool newFiles = false;
  if (m_requests.newFiles.take(newFiles)) readSurface();
  int32_t wireFrame = 0;
  if (m_requests.wireFrame.take(wireFrame)) m_wireFrame = (wireFrame == 1);
  float zScale = 1.0f;
  if (m_requests.zScale.take(zScale) && zScale >= 1.0f && zScale < 4.0f) m_zScale = zScale;
  uint8_t play = 0;
  if (m_requests.play.take(play)) m_playing = (play == 1);
}

void SurfaceViewer::readSurface() {
  m_dataReady.store(false, std::memory_order_release);
  std::error_code error;
  if (!fs::exists(m_storageShapePath, error) || !fs::exists(m_storageBitmapPath, error)) return;

  // The display reads its own copies, so a new pair arriving in the storage directory
  // never meets a half-read file; they too are replaced whole, the bitmap first.
  if (!atomicfile::copyAllWhole({{m_storageBitmapPath, m_displayBitmapPath},
                                 {m_storageShapePath, m_displayShapePath}})) {
    common::writeLine("ERROR: Failed to copy the 3D shape files for the display");
    return;
  }
  if (!readShapeFile(m_displayShapePath, m_grid)) {
    m_grid.setFlat();
    m_zScale = 1.0f;
    return;
  }
  common::writeLine("Successful reading of the 3D image object file.");
  m_dataReady.store(true, std::memory_order_release);
}

void SurfaceViewer::onDisplay() {
  if (m_running != nullptr) m_running->displayFrame();
}

void SurfaceViewer::onReshape(int width, int height) {
  if (m_running == nullptr) return;
  m_running->m_windowWidth = width < 1 ? 1 : width;
  m_running->m_windowHeight = height < 1 ? 1 : height;
}

void SurfaceViewer::onClose() {
  // Closed by the user through the window system: the loop ends, the program goes on.
  if (m_running != nullptr) m_running->m_window = 0;
}

void SurfaceViewer::onMouse(int button, int state, int x, int y) {
  if (m_running == nullptr || !m_running->dataReady() || !m_running->m_playing) return;
  m_running->m_camera.button(button, state, x, y);
}

void SurfaceViewer::onMotion(int x, int y) {
  if (m_running == nullptr || !m_running->dataReady() || !m_running->m_playing) return;
  m_running->m_camera.motion(x, y);
}

void SurfaceViewer::onPassiveMotion(int, int) {}

}  // namespace display
