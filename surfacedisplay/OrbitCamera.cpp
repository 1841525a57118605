#include "OrbitCamera.h"

#include <cmath>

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
  rotation_ = DragRecord();
  zoom_ = DragRecord();
  panDrag_ = DragRecord();
  yaw_ = 0.0;
  pitch_ = 0.0;
  view_.pan = Vec3{0.0, 0.0, 0.0};
  view_.eye = Vec3{0.0, 0.0, kBaseDistance};
  view_.centre = Vec3{0.0, 0.0, 0.0};
  view_.up = Vec3{0.0, 1.0, 0.0};
}

void OrbitCamera::button(int button, int state, int x, int y) {
  DragRecord* record = nullptr;
  switch (button) {
    case kLeft: record = &rotation_; break;
    case kMiddle: record = &panDrag_; break;
    case kRight: record = &zoom_; break;
    default: return;
  }
  if (state == kPressed) {
    // The zoom drag keeps its start row negated; its motion rule adds it back.
    press(*record, x, button == kRight ? -y : y);
  } else if (state == kReleased) {
    release(*record);
  }
}

void OrbitCamera::motion(int x, int y) {
  if (rotation_.state == kDragging) {
    rotation_.valueX = x - rotation_.startX + rotation_.savedX;
    double pitchValue = y - rotation_.startY + rotation_.savedY;
    if (pitchValue >= 360.0) {
      pitchValue -= 360.0;
    } else if (pitchValue < 0.0) {
      pitchValue += 360.0;
    }
    rotation_.valueY = pitchValue;
    // The previous angle is carried over scaled by the degree factor, so repeated events
    // at one position settle just beyond the dragged angle.
    yaw_ = rotation_.valueX * kDegree + yaw_ * kDegree;
    pitch_ = rotation_.valueY * kDegree + pitch_ * kDegree;
  }
  if (zoom_.state == kDragging) {
    zoom_.valueX = x - zoom_.startX + zoom_.savedX;
    zoom_.valueY = zoom_.savedY - (y + zoom_.startY);
  }
  if (panDrag_.state == kDragging) {
    panDrag_.valueX = x - panDrag_.startX + panDrag_.savedX;
    panDrag_.valueY = y - panDrag_.startY + panDrag_.savedY;
    view_.pan.x = panDrag_.valueX * 0.1;
    view_.pan.y = panDrag_.valueY * -0.1;
  }
}

CameraView OrbitCamera::apply() {
  const double distance = zoom_.valueY / 30.0 + kBaseDistance;
  view_.eye = Vec3{std::sin(yaw_) * std::cos(pitch_) * distance, std::sin(pitch_) * distance,
                   std::cos(yaw_) * std::cos(pitch_) * distance};
  // Past the top or bottom of the orbit the picture would stand on its head.
  const bool overTheTop = pitch_ > kPi / 2.0 && pitch_ < 3.0 * kPi / 2.0;
  view_.up = Vec3{0.0, overTheTop ? -1.0 : 1.0, 0.0};
  return view_;
}
