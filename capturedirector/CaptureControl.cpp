#include "CaptureControl.h"

#include "common/Console.h"
#include "common/Contracts.h"

namespace capture {

void CaptureControl::reset() {
  m_mode = kCameraMode;
  m_creationState = kIdle;
  m_lastModeEvent = kNoModeEvent;
  m_lastCreationEvent = kNoCreationEvent;
  m_creationEnabled = false;
  m_captureBackupValid = false;
  m_cloudBackupValid = false;
  m_countdown = 0;
  m_awaitingFirstAnswer = false;
  m_lastStatus = -1;
  m_rememberedIdentifier = 0;
  m_droppedSets = 0;
}

void CaptureControl::runCycle() {
  const uint16_t modeEvent = nextModeEvent();
  if (modeEvent != kNoModeEvent) {
    m_lastModeEvent = modeEvent;
    dispatchMode(modeEvent);
  }
  if (m_creationState == kIdle || m_creationState == kCreating) {
    const uint16_t creationEvent = nextCreationEvent();
    if (creationEvent != kNoCreationEvent) {
      // Stored before the dispatch because runCreationAction reads it for its console lines.
      m_lastCreationEvent = creationEvent;
      dispatchCreation(creationEvent);
    }
  }
}

// A source command takes precedence; a creation command waiting beside it is taken in
// the next cycle.
uint16_t CaptureControl::nextModeEvent() {
  std::string command;
  // An unrecognised mode command is used up too, and the start command still waits for the next
  // cycle.
  if (m_io.readModeCommand(command)) return modeEventOf(command);
  if (m_io.readStartCommand(command)) return startEventOf(command);
  return kNoModeEvent;
}

uint16_t CaptureControl::nextCreationEvent() {
  if (m_creationState == kIdle) {
    if (m_mode == kCameraMode && m_io.hasNewSet(ImageSource::Camera)) return kCameraSetArrived;
    if (m_mode == kCaptureMode && m_io.hasNewSet(ImageSource::Capture)) return kCaptureSetArrived;
    if (m_mode == kCloudMode && m_io.hasNewSet(ImageSource::Cloud)) return kCloudSetArrived;
    return kNoCreationEvent;
  }
  uint32_t answer = 0;
  if (m_io.pollStatus(answer)) {
    const uint16_t event = judgeStatus(answer);
    if (event != kNoCreationEvent) return event;
  }
  // A creation whose pairs went to a component started anew since is given up at once,
  // rather than by the countdown, so the next set after a restore need not wait it out.
  if (m_io.chainReplaced()) {
    common::writeLine(
        "Failed to create the 3D images-object! (a component of the chain was started anew)");
    return kCreationFailed;
  }
  if (m_countdown > 0) {
    if (m_countdown-- == 1) {
      common::writeLine("Failed to create the 3D images-object!");
      return kCreationFailed;
    }
  }
  // Camera sets wait in their port until the creation has ended.
  if (m_mode == kCaptureMode && m_io.hasNewSet(ImageSource::Capture)) return kCaptureSetArrived;
  if (m_mode == kCloudMode && m_io.hasNewSet(ImageSource::Cloud)) return kCloudSetArrived;
  return kNoCreationEvent;
}

// A completion counts only from the provider whose identifier was seen while the surface
// was pending, and only once per change of the code. A failure code counts the same way,
// so a failed surface ends the creation at once instead of by the countdown.
//
// A finished code in the first answer of a creation is the result of an earlier creation
// that nobody took (one the countdown gave up on, finished late). The provider keeps it
// until told otherwise, and its runs are too quick to be seen between two polls, so left
// alone it would hide every later completion: it is taken back to idle instead.
uint16_t CaptureControl::judgeStatus(uint32_t answer) {
  const uint32_t code = contracts::statusCode(answer);
  const uint32_t identifier = contracts::statusIdentifier(answer);
  const bool firstAnswer = m_awaitingFirstAnswer;
  m_awaitingFirstAnswer = false;
  if (firstAnswer && (code == kCompletedCode || code == kFailedCode)) {
    m_io.acknowledge();
    m_lastStatus = 0;
    return kNoCreationEvent;
  }
  const bool changed = static_cast<int32_t>(code) != m_lastStatus;
  uint16_t event = kNoCreationEvent;
  if (code < kCompletedCode) m_rememberedIdentifier = identifier;
  if (code == kCompletedCode && changed && identifier == m_rememberedIdentifier) {
    common::writeLine("3D images creation completion!!!");
    m_io.acknowledge();
    event = kCreationComplete;
  } else if ((code == kFailedCode && changed && identifier == m_rememberedIdentifier) ||
             (code == kProviderFailedCode && changed)) {
    common::writeLine("Failed to create the 3D images-object!!!");
    m_io.acknowledge();
    event = kCreationFailed;
  }
  m_lastStatus = static_cast<int32_t>(code);
  return event;
}

void CaptureControl::dispatchMode(uint16_t event) {
  // The event is used directly as an index, so the "no event" values must be filtered out before,
  // as runCycle does.
  const Transition& entry = MODE_TRANSITIONS[event][m_mode];
  if (entry.nextState != kKeep) m_mode = entry.nextState;
  if (entry.action == kNoAction) return;
  const uint16_t state = runModeAction(entry.action);
  if (state != kKeep) m_mode = state;
}

void CaptureControl::dispatchCreation(uint16_t event) {
  const Transition& entry = CREATION_TRANSITIONS[event][m_creationState];
  if (entry.nextState != kKeep) m_creationState = entry.nextState;
  if (entry.action == kNoAction) return;
  const uint16_t state = runCreationAction(entry.action);
  if (state != kKeep) m_creationState = state;
}

// The state goes out under the label "Mode" for both machines: creation actions pass the creation
// state here, not the source mode.
void CaptureControl::writeActionLines(const char* line, uint16_t event, uint16_t state) const {
  common::writeLine(line);
  common::ConsoleLine() << "InEvent:" << event;
  common::ConsoleLine() << "Mode:" << state;
}

void CaptureControl::writeReturnCode(uint16_t result) const {
  common::ConsoleLine() << "auhwRetCode:" << result;
}

uint16_t CaptureControl::runModeAction(uint16_t action) {
  static const char* const kLines[] = {
      "No status change",           "Status change to camera",      "Status change to capture",
      "Status change to cloud",     "Status change to stored data", "3D images creation enable",
      "3D images creation disable",
  };
  // The action number indexes kLines, so mode actions must stay within 0 to 6. m_mode already
  // holds the new mode: a change to capture prints "Mode:1".
  writeActionLines(kLines[action], m_lastModeEvent, m_mode);
  if (action == 5) m_creationEnabled = true;
  if (action == 6) m_creationEnabled = false;
  return kKeep;
}

uint16_t CaptureControl::runCreationAction(uint16_t action) {
  const uint16_t event = m_lastCreationEvent;
  const uint16_t state = m_creationState;
  switch (action) {
    case 7:
      writeActionLines("3D image creation of camera image", event, state);
      return startCreation(ImageSource::Camera);
    case 8:
      writeActionLines("3D image creation of capture image", event, state);
      return startCreation(ImageSource::Capture);
    case 9:
      writeActionLines("3D image creation of cloud image", event, state);
      return startCreation(ImageSource::Cloud);
    case 10:
      writeActionLines("Judge the result of image creation", event, state);
      return decideNextSet();
    case 11: {
      // An error is judged like a completion, backup replay included, so its lines come first and
      // the return code is printed twice.
      const uint16_t result = runCreationAction(10);
      writeActionLines("Judge the error of image creation", event, state);
      writeReturnCode(result);
      return result;
    }
    case 12:
      writeActionLines("Back up the image of capture", event, state);
      backUpSet(ImageSource::Capture, SetSlot::CaptureBackup, m_captureBackupValid);
      writeReturnCode(kKeep);
      // kKeep leaves the running creation as it is; the backup waits for decideNextSet.
      return kKeep;
    case 13:
      writeActionLines("Back up the image of cloud", event, state);
      backUpSet(ImageSource::Cloud, SetSlot::CloudBackup, m_cloudBackupValid);
      writeReturnCode(kKeep);
      return kKeep;
    default:
      return kKeep;
  }
}

uint16_t CaptureControl::startCreation(ImageSource source) {
  if (m_live) {
    readNewestSet(source);
  } else {
    m_io.readSet(source);
  }
  uint16_t result = kKeep;
  if (m_mode < kStoredDataMode && m_creationEnabled &&
      m_io.storeReadSet(source, SetSlot::Current) && m_io.sendPairs(SetSlot::Current) &&
      !m_live) {
    m_countdown = kCreationCycles;
    m_awaitingFirstAnswer = true;
    result = kCreating;
  }
  writeReturnCode(result);
  return result;
}

void CaptureControl::readNewestSet(ImageSource source) {
  m_io.readSet(source);
  unsigned long dropped = 0;
  while (m_io.hasNewSet(source)) {
    m_io.readSet(source);
    ++dropped;
  }
  if (dropped == 0) return;
  m_droppedSets += dropped;
  common::ConsoleLine() << "Sets dropped for newer ones: " << dropped << " (" << m_droppedSets
                        << " since activation)";
}

uint16_t CaptureControl::decideNextSet() {
  // Idle ends the creation unless a backup is sent, in which case kKeep holds the machine in the
  // creating state with a fresh countdown.
  uint16_t result = kIdle;
  if (m_mode < kStoredDataMode && m_creationEnabled) {
    bool* backupValid = nullptr;
    SetSlot slot = SetSlot::Current;
    // A backup is used only in the mode it belongs to; changing the mode does not clear it. Camera
    // mode has none.
    if (m_mode == kCaptureMode && m_captureBackupValid) {
      backupValid = &m_captureBackupValid;
      slot = SetSlot::CaptureBackup;
    } else if (m_mode == kCloudMode && m_cloudBackupValid) {
      backupValid = &m_cloudBackupValid;
      slot = SetSlot::CloudBackup;
    }
    // The flag is cleared only after a delivered send, so a backup whose send failed stays valid
    // for a later judgement.
    if (backupValid != nullptr && m_io.sendPairs(slot)) {
      m_countdown = kCreationCycles;
      m_awaitingFirstAnswer = true;
      common::writeLine("Recreate the 3D image");
      *backupValid = false;
      result = kKeep;
    }
  }
  writeReturnCode(result);
  return result;
}

void CaptureControl::backUpSet(ImageSource source, SetSlot slot, bool& valid) {
  m_io.readSet(source);
  // The newest set decides: one that fails the check also invalidates the backup stored before it.
  // With creation disabled the set is read and dropped, and the flag keeps its value.
  if (m_mode < kStoredDataMode && m_creationEnabled) valid = m_io.storeReadSet(source, slot);
}

}  // namespace capture
