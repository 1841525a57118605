// What the capture director decides each cycle: which source command or image set is an
// event, how the mode and creation machines answer it, and when a creation has ended.
// The ports, the stored sets and the status service are reached through CaptureIO.
#pragma once

#include <cstdint>
#include <string>

#include "CaptureTransitions.h"
#include "common/Contracts.h"

namespace capture {

enum class ImageSource { Camera, Capture, Cloud };
enum class SetSlot { Current, CaptureBackup, CloudBackup };

class CaptureIO {
 public:
  virtual ~CaptureIO() = default;
  // Takes the next command of a command port; false when the port has no new data.
  virtual bool readModeCommand(std::string& command) = 0;
  virtual bool readStartCommand(std::string& command) = 0;
  virtual bool hasNewSet(ImageSource source) = 0;
  // Takes the next set of a source's port.
  virtual void readSet(ImageSource source) = 0;
  // Checks the set last read from the source and, when it passes, stores it in the slot.
  virtual bool storeReadSet(ImageSource source, SetSlot slot) = 0;
  // Sends both image pairs of a stored set; true when both writes were delivered.
  virtual bool sendPairs(SetSlot slot) = 0;
  // The status service's answer (code in bits 31 to 16, identifier in bits 15 to 0);
  // false when no provider answered.
  virtual bool pollStatus(uint32_t& answer) = 0;
  // Tells the status service that its answer was taken (writes 0 back).
  virtual void acknowledge() = 0;
  // Whether a component that the last pairs went to was started anew and connected again
  // since they were sent (a matcher's connection made again under its name, another status
  // provider): the creation of those pairs can then never end by itself.
  virtual bool chainReplaced() = 0;
};

class CaptureControl {
 public:
  // Cycles a creation may wait for its answer before it counts as failed.
  static constexpr uint16_t kCreationCycles = 30;
  static constexpr uint32_t kCompletedCode = contracts::kStatusCompleted;
  static constexpr uint32_t kFailedCode = contracts::kStatusFailed;
  static constexpr uint32_t kProviderFailedCode = contracts::kProviderFailedCode;

  explicit CaptureControl(CaptureIO& io) : m_io(io) { reset(); }

  // Both machines at their start, nothing remembered, creation disabled.
  void reset();
  // Live: a creation takes the newest set waiting in the source's port (older ones are
  // dropped and counted) and ends as soon as its pairs are sent, so the next set is taken
  // in the next cycle without waiting for the surface status.
  void setLive(bool live) { m_live = live; }
  // One execution cycle: at most one command and one creation event.
  void runCycle();

  uint16_t mode() const { return m_mode; }
  uint16_t creationState() const { return m_creationState; }
  bool creationEnabled() const { return m_creationEnabled; }
  uint16_t countdown() const { return m_countdown; }
  bool captureBackupValid() const { return m_captureBackupValid; }
  bool cloudBackupValid() const { return m_cloudBackupValid; }
  unsigned long droppedSets() const { return m_droppedSets; }

 private:
  // Each gives kNoModeEvent or kNoCreationEvent when nothing happened.
  uint16_t nextModeEvent();
  uint16_t nextCreationEvent();
  uint16_t judgeStatus(uint32_t answer);

  void dispatchMode(uint16_t event);
  void dispatchCreation(uint16_t event);
  uint16_t runModeAction(uint16_t action);
  uint16_t runCreationAction(uint16_t action);

  void writeActionLines(const char* line, uint16_t event, uint16_t state) const;
  void writeReturnCode(uint16_t result) const;
  uint16_t startCreation(ImageSource source);
  void readNewestSet(ImageSource source);
  uint16_t decideNextSet();
  void backUpSet(ImageSource source, SetSlot slot, bool& valid);

  CaptureIO& m_io;
  uint16_t m_mode = kCameraMode;
  uint16_t m_creationState = kIdle;
  uint16_t m_lastModeEvent = kNoModeEvent;
  uint16_t m_lastCreationEvent = kNoCreationEvent;
  bool m_creationEnabled = false;
  bool m_captureBackupValid = false;
  bool m_cloudBackupValid = false;
  uint16_t m_countdown = 0;
  bool m_awaitingFirstAnswer = false;  // no answer seen yet in this creation
  int32_t m_lastStatus = -1;
  uint32_t m_rememberedIdentifier = 0;
  bool m_live = false;
  unsigned long m_droppedSets = 0;  // live: sets a newer one replaced before they were sent
};

}  // namespace capture
