// The viewer's camera: mouse drags turn the eye around the surface (left button), move
// it nearer or farther (right button) and shift the picture (middle button).
#pragma once

namespace display {

struct Vec3 {
  double x;
  double y;
  double z;
};

// Where the frame is drawn from: translate by pan, then look from eye at centre.
struct CameraView {
  Vec3 pan;
  Vec3 eye;
  Vec3 centre;
  Vec3 up;
};

class OrbitCamera {
 public:
  // Mouse buttons and button states as the window system reports them.
  enum Button { kLeft = 0, kMiddle = 1, kRight = 2 };
  enum ButtonState { kPressed = 0, kReleased = 1 };
  // Drag state of a button record; idle until the button is first pressed.
  enum DragState { kDragging = 0, kDragReleased = 1, kIdle = 2 };

  struct DragRecord {
    int state = kIdle;
    double startX = 0.0;
    double startY = 0.0;
    double valueX = 0.0;
    double valueY = 0.0;
    double savedX = 0.0;
    double savedY = 0.0;
  };

  static constexpr double kBaseDistance = 100.0;

  OrbitCamera() { reset(); }
  void reset();

  void button(int button, int state, int x, int y);
  void motion(int x, int y);

  // Places the eye from the current angles and zoom, and returns the view to draw with.
  CameraView apply();

  double yaw() const { return m_yaw; }
  double pitch() const { return m_pitch; }
  const DragRecord& rotation() const { return m_rotation; }
  const DragRecord& zoom() const { return m_zoom; }
  const DragRecord& panDrag() const { return m_panDrag; }
  const CameraView& view() const { return m_view; }

 private:
  DragRecord m_rotation;  // left button: yaw and pitch drag values in degrees
  DragRecord m_zoom;      // right button
  DragRecord m_panDrag;   // middle button
  double m_yaw = 0.0;     // radians
  double m_pitch = 0.0;   // radians
  CameraView m_view{};
};

}  // namespace display
