/*
 * Drives the camera with button and motion events and checks the drag records, the angles and the
 * view that apply() makes of them. A press stores the start, motion updates the values and a
 * release saves them for the next drag. Angles follow from motion alone, but the eye and the up
 * vector change only in apply(), so tests call it before looking at those.
 */
#include "OrbitCamera.h"

#include <cmath>

#include <gtest/gtest.h>

namespace display {

namespace {

// Same factor as the camera uses, so the products can be compared almost bit for bit.
constexpr double kDegree = 3.14159265358979323846 / 180.0;

TEST(OrbitCamera, FreshCameraLooksDownTheZAxisFromTheBaseDistance) {
  OrbitCamera camera;
  const CameraView view = camera.apply();
  EXPECT_DOUBLE_EQ(view.eye.x, 0.0);
  EXPECT_DOUBLE_EQ(view.eye.y, 0.0);
  EXPECT_DOUBLE_EQ(view.eye.z, 100.0);
  EXPECT_DOUBLE_EQ(view.up.y, 1.0);
  EXPECT_EQ(camera.rotation().state, OrbitCamera::kIdle);
}

// One pixel of drag is one degree: 190 - 100 = 90.
TEST(OrbitCamera, HorizontalLeftDragTurnsAndCarriesThePreviousAngleOver) {
  OrbitCamera camera;
  camera.button(OrbitCamera::kLeft, OrbitCamera::kPressed, 100, 200);
  camera.motion(190, 200);
  EXPECT_NEAR(camera.yaw(), 1.5708, 1e-4);
  EXPECT_DOUBLE_EQ(camera.yaw(), 90 * kDegree);
  // A second event at the same place adds the old angle times the degree factor: 1.5708 + 1.5708 *
  // 0.01745 = 1.598 radians.
  camera.motion(190, 200);
  EXPECT_DOUBLE_EQ(camera.yaw(), 90 * kDegree + 90 * kDegree * kDegree);
  EXPECT_DOUBLE_EQ(camera.pitch(), 0.0);

  // Looking from the side: the eye lies on the x axis.
  const CameraView view = camera.apply();
  EXPECT_GT(view.eye.x, 99.0);
  EXPECT_NEAR(view.eye.y, 0.0, 1e-9);
}

TEST(OrbitCamera, VerticalLeftDragWrapsThePitchAndFlipsTheUpVectorPastTheTop) {
  struct Case {
    int dragY;
    double pitchValue;
    double upY;
  };
  // The up vector flips only between 90 and 270 degrees, so 100 flips it and 350 does not.
  const Case cases[] = {
      {-10, 350.0, 1.0},   // slightly upward: eye a little below the middle plane
      {100, 100.0, -1.0},  // beyond a quarter turn: upside down
      {30, 30.0, 1.0},
      {-400, -40.0, 1.0},  // one wrap only: a long drag may stay below zero
  };
  for (const Case& c : cases) {
    // A fresh camera for each case, as the pitch of an earlier one would be carried into the next.
    OrbitCamera camera;
    camera.button(OrbitCamera::kLeft, OrbitCamera::kPressed, 50, 500);
    camera.motion(50, 500 + c.dragY);
    EXPECT_DOUBLE_EQ(camera.rotation().valueY, c.pitchValue) << c.dragY;
    EXPECT_DOUBLE_EQ(camera.pitch(), c.pitchValue * kDegree) << c.dragY;
    EXPECT_DOUBLE_EQ(camera.apply().up.y, c.upY) << c.dragY;
  }
  OrbitCamera camera;
  camera.button(OrbitCamera::kLeft, OrbitCamera::kPressed, 0, 20);
  // Ten pixels up give -10, wrapped to 350 degrees or 6.109 radians, whose negative sine puts the
  // eye below the middle plane.
  camera.motion(0, 10);
  EXPECT_NEAR(camera.pitch(), 6.109, 1e-3);
  EXPECT_LT(camera.apply().eye.y, 0.0);
}

TEST(OrbitCamera, ReleasedDragIsContinuedByTheNextOne) {
  OrbitCamera camera;
  camera.button(OrbitCamera::kLeft, OrbitCamera::kPressed, 0, 0);
  camera.motion(30, 5);
  camera.button(OrbitCamera::kLeft, OrbitCamera::kReleased, 30, 5);
  EXPECT_EQ(camera.rotation().state, OrbitCamera::kDragReleased);

  camera.motion(500, 500);  // no button held: nothing moves
  EXPECT_DOUBLE_EQ(camera.rotation().valueX, 30.0);

  camera.button(OrbitCamera::kLeft, OrbitCamera::kPressed, 200, 200);
  // Adds to the saved 30 and 5: 220 - 200 + 30 = 50 and 210 - 200 + 5 = 15.
  camera.motion(220, 210);
  EXPECT_DOUBLE_EQ(camera.rotation().valueX, 50.0);
  EXPECT_DOUBLE_EQ(camera.rotation().valueY, 15.0);
}

// Thirty pixels make one unit of distance. Dragging down by 30 gives 0 - (130 - 100) = -30, and
// -30 / 30 + 100 = 99.
TEST(OrbitCamera, RightDragDownwardsMovesTheEyeNearer) {
  struct Case {
    int dragY;
    double distance;
  };
  for (const Case& c : {Case{30, 99.0}, Case{-60, 102.0}}) {
    OrbitCamera camera;
    camera.button(OrbitCamera::kRight, OrbitCamera::kPressed, 10, 100);
    EXPECT_DOUBLE_EQ(camera.zoom().startY, -100.0);
    camera.motion(10, 100 + c.dragY);
    EXPECT_DOUBLE_EQ(camera.apply().eye.z, c.distance) << c.dragY;
    camera.button(OrbitCamera::kRight, OrbitCamera::kReleased, 10, 100 + c.dragY);
    EXPECT_DOUBLE_EQ(camera.zoom().savedY, -c.dragY);
  }
}

// A tenth of a unit per pixel, with y negated: 20 * 0.1 = 2 and 30 * -0.1 = -3.
TEST(OrbitCamera, MiddleDragShiftsThePictureWithScreenRowsDownwards) {
  OrbitCamera camera;
  camera.button(OrbitCamera::kMiddle, OrbitCamera::kPressed, 10, 10);
  camera.motion(30, 40);
  const CameraView view = camera.apply();
  EXPECT_DOUBLE_EQ(view.pan.x, 2.0);
  EXPECT_DOUBLE_EQ(view.pan.y, -3.0);
  EXPECT_DOUBLE_EQ(view.eye.z, 100.0);  // the other drags are untouched
  EXPECT_DOUBLE_EQ(camera.yaw(), 0.0);
}

TEST(OrbitCamera, ResetReturnsToTheFreshState) {
  OrbitCamera camera;
  camera.button(OrbitCamera::kLeft, OrbitCamera::kPressed, 0, 0);
  camera.button(OrbitCamera::kMiddle, OrbitCamera::kPressed, 0, 0);
  camera.motion(40, 70);
  camera.apply();
  // Both buttons are still held here. Reset makes their records idle, so the motion below must not
  // turn the camera until a new press.
  camera.reset();
  EXPECT_EQ(camera.rotation().state, OrbitCamera::kIdle);
  EXPECT_EQ(camera.panDrag().state, OrbitCamera::kIdle);
  EXPECT_DOUBLE_EQ(camera.yaw(), 0.0);
  EXPECT_DOUBLE_EQ(camera.view().pan.x, 0.0);
  EXPECT_DOUBLE_EQ(camera.view().eye.z, 100.0);
  camera.motion(80, 80);
  EXPECT_DOUBLE_EQ(camera.apply().eye.z, 100.0);
}

}  // namespace

}  // namespace display
