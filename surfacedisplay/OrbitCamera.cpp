#include "OrbitCamera.h"

#include <cmath>

namespace display {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;

void press(OrbitCamera::DragRecord& record, double startX, double startY) {
  record.state = OrbitCamera::kDragging;
  record.startX = startX;
  record.startY = startY;
}

void release(OrbitCamera::DragRecord& record) {
  record.state = OrbitCamera::kDragReleased;
  record.savedX = record.valueX;
  record.savedY = record.valueY;
}

}  // namespace

void OrbitCamera::reset() {
  m_rotation = DragRecord();
  m_zoom = DragRecord();
  m_panDrag = DragRecord();
  m_yaw = 0.0;
  m_pitch = 0.0;
  m_view.pan = Vec3{0.0, 0.0, 0.0};
  m_view.eye = Vec3{0.0, 0.0, kBaseDistance};
  m_view.centre = Vec3{0.0, 0.0, 0.0};
  m_view.up = Vec3{0.0, 1.0, 0.0};
}

void OrbitCamera::button(int button, int state, int x, int y) {
  DragRecord* record = nullptr;
  switch (button) {
    case kLeft:
      record = &m_rotation;
      break;
    case kMiddle:
      record = &m_panDrag;
      break;
    case kRight:
      record = &m_zoom;
      break;
    default:
      return;
  }
  if (state == kPressed) {
    // The zoom drag keeps its start row negated; its motion rule adds it back.
    press(*record, x, button == kRight ? -y : y);
  } else if (state == kReleased) {
    release(*record);
  }
}

void OrbitCamera::motion(int x, int y) {
  if (m_rotation.state == kDragging) {
    m_rotation.valueX = x - m_rotation.startX + m_rotation.savedX;
    double pitchValue = y - m_rotation.startY + m_rotation.savedY;
    if (pitchValue >= 360.0) {
      pitchValue -= 360.0;
    } else if (pitchValue < 0.0) {
      pitchValue += 360.0;
    }
    m_rotation.valueY = pitchValue;
    // The previous angle is carried over scaled by the degree factor, so repeated events
    // at one position settle just beyond the dragged angle.
    m_yaw = m_rotation.valueX * kDegree + m_yaw * kDegree;
    m_pitch = m_rotation.valueY * kDegree + m_pitch * kDegree;
  }
  if (m_zoom.state == kDragging) {
    m_zoom.valueX = x - m_zoom.startX + m_zoom.savedX;
    m_zoom.valueY = m_zoom.savedY - (y + m_zoom.startY);
  }
  if (m_panDrag.state == kDragging) {
    m_panDrag.valueX = x - m_panDrag.startX + m_panDrag.savedX;
    m_panDrag.valueY = y - m_panDrag.startY + m_panDrag.savedY;
    m_view.pan.x = m_panDrag.valueX * 0.1;
    m_view.pan.y = m_panDrag.valueY * -0.1;
  }
}

CameraView OrbitCamera::apply() {
  const double distance = m_zoom.valueY / 30.0 + kBaseDistance;
  m_view.eye = Vec3{std::sin(m_yaw) * std::cos(m_pitch) * distance, std::sin(m_pitch) * distance,
                    std::cos(m_yaw) * std::cos(m_pitch) * distance};
  // Past the top or bottom of the orbit the picture would stand on its head.
  const bool overTheTop = m_pitch > kPi / 2.0 && m_pitch < 3.0 * kPi / 2.0;
  m_view.up = Vec3{0.0, overTheTop ? -1.0 : 1.0, 0.0};
  return m_view;
}

}  // namespace display
