// The reading thread: paces the reads, skips corrupt sets, loops or ends at the end of the
// source, and leaves every set it makes in the mailbox. No middleware here.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "imagesource/SetMailbox.h"
#include "imagesource/SetReader.h"
#include "imagesource/SourceSettings.h"

namespace imagesource {

using PaceClock = std::chrono::steady_clock;

// When each set is due at a rate of sets a second: the first at once, the next one period
// after it. Rate 0 makes every set due at once (the source's own pace). A reader that fell
// more than a period behind starts afresh instead of reading a burst to catch up.
class FramePacer {
 public:
  explicit FramePacer(double setsPerSecond);
  // For sources read when a set is due (files): when the next one is.
  PaceClock::time_point due(PaceClock::time_point now);
  // For sources that run at their own pace (cameras, pipelines), read all the time: whether
  // the set read now is passed on. One that comes up to a quarter period early counts as on
  // time, so a camera's frames a little before the due time do not halve the rate.
  bool isDue(PaceClock::time_point now);

 private:
  PaceClock::duration m_period;
  PaceClock::time_point m_next;
  bool m_started = false;
};

enum class GrabberState {
  kReading,
  kEnded,   // end of source, no loop: nothing more comes
  kFailed,  // the source failed (failure())
};

struct GrabberCounts {
  uint64_t setsRead = 0;
  uint64_t corruptFrames = 0;  // frames that did not decode or had another size
  uint64_t passes = 1;         // times the source was read from its start frame on
  double largestSkewSeconds = 0;
};

class SetGrabber {
 public:
  // Starts reading on a thread of its own.
  SetGrabber(std::unique_ptr<SetReader> reader, const SourceSettings& settings,
             SetMailbox& mailbox);
  ~SetGrabber();  // stop()
  SetGrabber(const SetGrabber&) = delete;
  SetGrabber& operator=(const SetGrabber&) = delete;

  // Ends the thread once its current read returns and waits for it.
  void stop();

  GrabberState state() const;
  std::string failure() const;
  GrabberCounts counts() const;

 private:
  void run();
  bool stopping() const;
  bool pause(PaceClock::time_point until);  // false when stopped meanwhile
  bool restartSource();
  void finish(GrabberState state, const std::string& failure = std::string());

  std::unique_ptr<SetReader> m_reader;
  const SourceSettings m_settings;
  SetMailbox& m_mailbox;

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stopping = false;
  GrabberState m_state = GrabberState::kReading;
  std::string m_failure;
  GrabberCounts m_counts;
  uint64_t m_setsAtPassStart = 0;
  std::thread m_thread;
};

// The line that tells how reading and sending went, for example "sets read: 120, sent: 118,
// dropped: 2, corrupt frames skipped: 0, largest skew between views: 1.25 ms".
std::string statusLine(const GrabberCounts& counts, uint64_t sent, uint64_t dropped);

}  // namespace imagesource
