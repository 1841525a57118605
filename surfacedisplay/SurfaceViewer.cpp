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
#include "common/Console.h"

namespace fs = std::filesystem;

namespace {

const char kWindowTitle[] = "Free viewpoint television";
constexpr auto kFramePause = std::chrono::milliseconds(250);
constexpr auto kLoopEndPoll = std::chrono::milliseconds(50);
constexpr int kLoopEndPolls = 101;
constexpr auto kAfterLoopEnd = std::chrono::milliseconds(1000);

}  // namespace

SurfaceViewer* SurfaceViewer::running_ = nullptr;

SurfaceViewer::~SurfaceViewer() {
  if (thread_.joinable()) stopDisplay();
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
  storageShapePath_ = pathInDirectory(storageDir, "3d_shape.ftv");
  storageBitmapPath_ = pathInDirectory(storageDir, "3d_shape.bmp");
  displayShapePath_ = pathInDirectory(storageDir, "3d_shape_opngl.ftv");
  displayBitmapPath_ = pathInDirectory(storageDir, "3d_shape_opngl.bmp");
}

void SurfaceViewer::setBackgroundColour(float red, float green, float blue) {
  background_[0] = red;
  background_[1] = green;
  background_[2] = blue;
}

void SurfaceViewer::resetState() {
  dataReady_.store(false, std::memory_order_release);
  wireFrame_ = false;
  playing_ = false;
  requests_.clearAll();
}

bool SurfaceViewer::allocateSurface() {
  if (!grid_.allocate()) return false;
  zScale_ = 1.0f;
  return true;
}

void SurfaceViewer::freeSurface() {
  grid_.release();
  camera_.reset();
}

bool SurfaceViewer::startDisplayThread() {
  windowWidth_ = 1280;
  windowHeight_ = 720;
  running_ = this;
  try {
    thread_ = std::thread(&SurfaceViewer::runDisplayLoop, this);
  } catch (const std::system_error&) {
    running_ = nullptr;
    return false;
  }
  return true;
}

void SurfaceViewer::stopDisplay() {
  // Posted whether or not the window exists yet: a thread still setting up its window
  // honours it after its first frame, so the wait below always ends.
  requests_.closeWindow.post(true);
  if (windowExists_.load(std::memory_order_acquire)) {
    common::writeLine("close the opengl window");
    for (int poll = 0; poll < kLoopEndPolls; ++poll) {
      if (loopEnded()) {
        std::this_thread::sleep_for(kAfterLoopEnd);
        break;
      }
      std::this_thread::sleep_for(kLoopEndPoll);
    }
  }
  if (thread_.joinable()) thread_.join();
  running_ = nullptr;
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
  window_ = glutCreateWindow(kWindowTitle);
  Display* const display = glXGetCurrentDisplay();
  windowExists_.store(true, std::memory_order_release);

  glutDisplayFunc(onDisplay);
  glutReshapeFunc(onReshape);
  glutMouseFunc(onMouse);
  glutMotionFunc(onMotion);
  glutPassiveMotionFunc(onPassiveMotion);
  glutCloseFunc(onClose);

  glClearColor(background_[0], background_[1], background_[2], 1.0f);
  glEnable(GL_DEPTH_TEST);
  glShadeModel(GL_SMOOTH);
  // Closing the window ends this loop, not the program.
  glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_CONTINUE_EXECUTION);

  loopEnded_.store(false, std::memory_order_release);
  while (window_ != 0) {
    // The close request is taken between frames, so the window is destroyed on the
    // thread that runs its event loop.
    bool close = false;
    if (requests_.closeWindow.take(close)) {
      glutDestroyWindow(window_);
      window_ = 0;
      break;
    }
    const unsigned before = framesDrawn_;
    glutPostRedisplay();
    glutMainLoopEvent();
    // A hidden window gets no frames; the loop then waits instead of spinning.
    if (framesDrawn_ == before) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  glutMainLoopEvent();  // lets freeglut finish destroying the window
  // The connection stays open for the next window; the destruction must reach the
  // server now, not with the next request.
  if (display != nullptr) XFlush(display);
  // The GL context went with the window, and with it the list and texture names.
  displayList_ = 0;
  texture_ = 0;
  windowExists_.store(false, std::memory_order_release);
  loopEnded_.store(true, std::memory_order_release);
}

void SurfaceViewer::displayFrame() {
  ++framesDrawn_;
  if (dataReady()) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, windowWidth_, windowHeight_);
    if (playing_) drawSurface();
    glutSwapBuffers();
  }
  handleRequests();
  std::this_thread::sleep_for(kFramePause);
}

void SurfaceViewer::drawSurface() {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(40.0, static_cast<double>(windowWidth_) / windowHeight_, 0.1, 10000.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();

  // Texture and list are rebuilt every frame, so a new bitmap or Z scale shows at once.
  if (displayList_ != 0) glDeleteLists(displayList_, 1);
  if (texture_ != 0) glDeleteTextures(1, &texture_);
  texture_ = loadTexture();
  displayList_ = buildSurfaceList(texture_);

  glPushMatrix();
  const CameraView view = camera_.apply();
  glTranslated(view.pan.x, view.pan.y, view.pan.z);
  gluLookAt(view.eye.x, view.eye.y, view.eye.z, view.centre.x, view.centre.y, view.centre.z,
            view.up.x, view.up.y, view.up.z);
  if (wireFrame_) glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);

  // Grid rows run downwards and depths into the screen: turn the grid over and put its
  // centre on the axis.
  glPushMatrix();
  glRotated(180.0, 1.0, 0.0, 0.0);
  glTranslated(-36.0, -27.0, 0.0);
  glCallList(displayList_);
  glPopMatrix();

  if (wireFrame_) glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glPopMatrix();
}

unsigned SurfaceViewer::loadTexture() {
  cv::Mat image = cv::imread(displayBitmapPath_, cv::IMREAD_COLOR);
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
  gluBuild2DMipmaps(GL_TEXTURE_2D, 3, image.cols, image.rows, GL_RGB, GL_UNSIGNED_BYTE,
                    image.data);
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
  for (int i = 0; i < SurfaceGrid::kRows - 1; ++i) {
    for (int j = 0; j < SurfaceGrid::kCols - 1; ++j) {
      const int corners[4][2] = {{i, j}, {i, j + 1}, {i + 1, j + 1}, {i + 1, j}};
      for (const auto& corner : corners) {
        const SurfaceTexCoord& t = grid_.texCoord(corner[0], corner[1]);
        const SurfacePoint& p = grid_.point(corner[0], corner[1]);
        glTexCoord2f(t.u, t.v);
        glVertex3f(p.x, p.y, zScale_ * p.z);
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
  if (requests_.newFiles.take(newFiles)) readSurface();
  int32_t wireFrame = 0;
  if (requests_.wireFrame.take(wireFrame)) wireFrame_ = (wireFrame == 1);
  float zScale = 1.0f;
  if (requests_.zScale.take(zScale) && zScale >= 1.0f && zScale < 4.0f) zScale_ = zScale;
  uint8_t play = 0;
  if (requests_.play.take(play)) playing_ = (play == 1);
}

void SurfaceViewer::readSurface() {
  dataReady_.store(false, std::memory_order_release);
  std::error_code error;
  if (!fs::exists(storageShapePath_, error) || !fs::exists(storageBitmapPath_, error)) return;

  fs::remove(displayShapePath_, error);
  fs::remove(displayBitmapPath_, error);
  // The display reads its own copies, so a new pair arriving in the storage directory
  // never meets a half-read file.
  if (!fs::copy_file(storageShapePath_, displayShapePath_, error) ||
      !fs::copy_file(storageBitmapPath_, displayBitmapPath_, error)) {
    return;
  }
  if (!readShapeFile(displayShapePath_, grid_)) {
    grid_.setFlat();
    zScale_ = 1.0f;
    return;
  }
  common::writeLine("Successful reading of the 3D image object file.");
  dataReady_.store(true, std::memory_order_release);
}

void SurfaceViewer::onDisplay() {
  if (running_ != nullptr) running_->displayFrame();
}

void SurfaceViewer::onReshape(int width, int height) {
  if (running_ == nullptr) return;
  running_->windowWidth_ = width < 1 ? 1 : width;
  running_->windowHeight_ = height < 1 ? 1 : height;
}

void SurfaceViewer::onClose() {
  // Closed by the user through the window system: the loop ends, the program goes on.
  if (running_ != nullptr) running_->window_ = 0;
}

void SurfaceViewer::onMouse(int button, int state, int x, int y) {
  if (running_ == nullptr || !running_->dataReady() || !running_->playing_) return;
  running_->camera_.button(button, state, x, y);
}

void SurfaceViewer::onMotion(int x, int y) {
  if (running_ == nullptr || !running_->dataReady() || !running_->playing_) return;
  running_->camera_.motion(x, y);
}

void SurfaceViewer::onPassiveMotion(int, int) {}
