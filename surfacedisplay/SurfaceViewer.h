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

namespace display {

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
  void postNewFiles() { m_requests.newFiles.post(true); }
  void postWireFrame(int on) { m_requests.wireFrame.post(on); }
  void postZScale(float scale) { m_requests.zScale.post(scale); }
  void postPlay(bool play) { m_requests.play.post(play ? 1 : 0); }
  // Has the display thread close its window, waits for the thread to end.
  void stopDisplay();

  bool dataReady() const { return m_dataReady.load(std::memory_order_acquire); }
  bool loopEnded() const { return m_loopEnded.load(std::memory_order_acquire); }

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

  static SurfaceViewer* m_running;  // the viewer whose window the callbacks serve

  std::string m_storageShapePath;
  std::string m_storageBitmapPath;
  std::string m_displayShapePath;
  std::string m_displayBitmapPath;

  DisplayRequests m_requests;
  std::atomic<bool> m_dataReady{false};
  std::atomic<bool> m_loopEnded{true};
  std::atomic<bool> m_windowExists{false};
  std::thread m_thread;

  // Owned by the display thread while it runs.
  common::SurfaceGrid m_grid;
  OrbitCamera m_camera;
  float m_zScale = 1.0f;
  bool m_playing = false;
  bool m_wireFrame = false;
  float m_background[3] = {0.0f, 0.0f, 1.0f};
  int m_windowWidth = 1280;
  int m_windowHeight = 720;
  int m_window = 0;  // 0 once the window is closed
  unsigned m_framesDrawn = 0;
  unsigned m_displayList = 0;
  unsigned m_texture = 0;
};

}  // namespace display
