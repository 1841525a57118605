// The display thread: an OpenGL window that shows the surface of the shape files in the
// storage directory, turned, moved and zoomed with the mouse. The component thread
// only posts requests; the window, the GL context, the grid contents and the camera
// belong to the display thread while it runs.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "DisplayRequests.h"
#include "OrbitCamera.h"
#include "common/SurfaceGrid.h"

class SurfaceViewer {
 public:
  SurfaceViewer() = default;
  ~SurfaceViewer();
  SurfaceViewer(const SurfaceViewer&) = delete;
  SurfaceViewer& operator=(const SurfaceViewer&) = delete;

  // Whether a window system with OpenGL can be reached. The window toolkits end the
  // whole process when they find none, so this is asked before any window is made.
  static bool displayAvailable();

  // --- component thread, while no display thread runs ---
  // Fixes the paths of the storage copies and the display copies of the shape files.
  void setStorageDirectory(const std::string& storageDir);
  void setBackgroundColour(float red, float green, float blue);
  // Clears data-ready, wire frame, playing and every request.
  void resetState();
  bool allocateSurface();
  void freeSurface();
  bool startDisplayThread();

  // --- component thread, while the display thread runs ---
  void postNewFiles() { requests_.newFiles.post(true); }
  void postWireFrame(int on) { requests_.wireFrame.post(on); }
  void postZScale(float scale) { requests_.zScale.post(scale); }
  void postPlay(bool play) { requests_.play.post(play ? 1 : 0); }
  // Has the display thread close its window, waits for the thread to end.
  void stopDisplay();

  bool dataReady() const { return dataReady_.load(std::memory_order_acquire); }
  bool loopEnded() const { return loopEnded_.load(std::memory_order_acquire); }

 private:
  void runDisplayLoop();
  void displayFrame();
  void drawSurface();
  void handleRequests();
  void readSurface();
  unsigned loadTexture();
  unsigned buildSurfaceList(unsigned texture);

  static void onDisplay();
  static void onReshape(int width, int height);
  static void onClose();
  static void onMouse(int button, int state, int x, int y);
  static void onMotion(int x, int y);
  static void onPassiveMotion(int x, int y);

  static SurfaceViewer* running_;  // the viewer whose window the callbacks serve

  std::string storageShapePath_;
  std::string storageBitmapPath_;
  std::string displayShapePath_;
  std::string displayBitmapPath_;

  DisplayRequests requests_;
  std::atomic<bool> dataReady_{false};
  std::atomic<bool> loopEnded_{true};
  std::atomic<bool> windowExists_{false};
  std::thread thread_;

  // Owned by the display thread while it runs.
  SurfaceGrid grid_;
  OrbitCamera camera_;
  float zScale_ = 1.0f;
  bool playing_ = false;
  bool wireFrame_ = false;
  float background_[3] = {0.0f, 0.0f, 1.0f};
  int windowWidth_ = 1280;
  int windowHeight_ = 720;
  int window_ = 0;  // 0 once the window is closed
  unsigned framesDrawn_ = 0;
  unsigned displayList_ = 0;
  unsigned texture_ = 0;
};
