// The two state machines of the capture director as tables: for every event and state,
// the next state and the action to run.
#pragma once

#include <cstdint>
#include <string>

namespace capture {

// Marks a table entry that leaves the state as it is, and an action result that does.
constexpr uint16_t kKeep = 0xFFFF;
constexpr uint16_t kNoAction = 0xFFFF;

// Source selected by the operator (the mode machine's states).
enum CaptureMode : uint16_t {
  kCameraMode = 0,
  kCaptureMode = 1,
  kCloudMode = 2,
  kStoredDataMode = 3
};
enum CreationState : uint16_t { kIdle = 0, kCreating = 1 };

// Mode machine events: the four source commands, then "play" and "stop".
enum ModeEvent : uint16_t {
  kCameraCommand = 0,
  kCaptureCommand = 1,
  kCloudCommand = 2,
  kStoredDataCommand = 3,
  kPlayCommand = 4,
  kStopCommand = 5,
  kNoModeEvent = 6,
};
constexpr int kModeEventCount = 6;
constexpr int kModeStateCount = 4;

enum CreationEvent : uint16_t {
  kCameraSetArrived = 0,
  kCaptureSetArrived = 1,
  kCloudSetArrived = 2,
  kCreationComplete = 3,
  kCreationFailed = 4,
  kNoCreationEvent = 5,
};
constexpr int kCreationEventCount = 5;
constexpr int kCreationStateCount = 2;

struct Transition {
  uint16_t nextState;
  uint16_t action;
};

extern const Transition MODE_TRANSITIONS[kModeEventCount][kModeStateCount];
extern const Transition CREATION_TRANSITIONS[kCreationEventCount][kCreationStateCount];

// Source commands and creation commands, matched exactly apart from case; any other text
// is kNoModeEvent.
uint16_t modeEventOf(const std::string& command);
uint16_t startEventOf(const std::string& command);

}  // namespace capture
