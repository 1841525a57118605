/*
 * Runs a reader on its own thread and turns what it gives into sets in the mailbox. FramePacer
 * decides either when to read next or whether a set just read is passed on, depending on the
 * source. The owner sees progress only through state, failure and counts, which share one mutex
 * with the thread; the reader itself is used by the thread alone. The thread leaves its loop on
 * stop, failure or an end without looping, and stop then joins it.
 */
#include "imagesource/SetGrabber.h"

#include <algorithm>
#include <exception>
#include <sstream>

#include "common/Console.h"

namespace imagesource {

namespace {

// Corrupt frames are each told in a warning up to this many; the status lines count them all.
const uint64_t kToldCorruptFrames = 10;

}  // namespace

// A rate of 10 gives a period of 100 ms. A rate of 0 or less gives a zero period, which due and
// isDue take as no pacing.
FramePacer::FramePacer(double setsPerSecond)
    : m_period(setsPerSecond > 0 ? std::chrono::duration_cast<PaceClock::duration>(
                                       std::chrono::duration<double>(1.0 / setsPerSecond))
                                 : PaceClock::duration::zero()) {}

PaceClock::time_point FramePacer::due(PaceClock::time_point now) {
  if (m_period == PaceClock::duration::zero()) return now;
  if (!m_started) {
    m_started = true;
    m_next = now;
    return m_next;
  }
  m_next += m_period;
  // At 10 sets a second with the next due at 300 ms, a call at 350 ms keeps 300, while one at 1000
  // ms restarts from 1000.
  if (m_next + m_period < now) m_next = now;
  return m_next;
}

bool FramePacer::isDue(PaceClock::time_point now) {
  if (m_period == PaceClock::duration::zero()) return true;
  if (m_started && now + m_period / 4 < m_next) return false;
  // Counted from the due time, not from now, so that sets taken slightly early or late do not
  // shift the rate.
  m_next = m_started ? m_next + m_period : now + m_period;
  m_started = true;
  if (m_next < now) m_next = now + m_period;
  return true;
}

SetGrabber::SetGrabber(std::unique_ptr<SetReader> reader, const SourceSettings& settings,
                       SetMailbox& mailbox)
    : m_reader(std::move(reader)), m_settings(settings), m_mailbox(mailbox) {
  // Started in the body, once the members that run uses are initialised.
  m_thread = std::thread(&SetGrabber::run, this);
}

SetGrabber::~SetGrabber() { stop(); }

// The flag wakes a thread in pause, and closing the mailbox frees one in waitUntilTaken; leaving
// out either could make the join wait for ever. Calling it again does no harm.
void SetGrabber::stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_all();
  m_mailbox.close();
  if (m_thread.joinable()) m_thread.join();
}

GrabberState SetGrabber::state() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_state;
}

std::string SetGrabber::failure() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_failure;
}

GrabberCounts SetGrabber::counts() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_counts;
}

bool SetGrabber::stopping() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_stopping;
}

// The predicate guards against spurious wakeups and against a stop that came before the wait. A
// time already past returns at once.
bool SetGrabber::pause(PaceClock::time_point until) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_wake.wait_until(lock, until, [this] { return m_stopping; });
  return !m_stopping;
}

// State and message change under one lock, so whoever sees kFailed also finds its reason.
void SetGrabber::finish(GrabberState state, const std::string& failure) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_state = state;
  m_failure = failure;
}

bool SetGrabber::restartSource() {
  uint64_t setsRead;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    setsRead = m_counts.setsRead;
  }
  // A pass without a single good set would loop for ever without sending anything.
  if (setsRead == m_setsAtPassStart) {
    finish(GrabberState::kFailed, "the source gave no set that decodes from its start frame to "
                                  "its end; check the source and start_frame");
    return false;
  }
  // Done without the lock, so a slow restart does not hold up the cycle asking for the state.
  if (!m_reader->restart()) {
    finish(GrabberState::kFailed, m_reader->error());
    return false;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_setsAtPassStart = m_counts.setsRead;
  ++m_counts.passes;
  return true;
}

void SetGrabber::run() {
  FramePacer pacer(m_settings.frameRate);
  // Cameras and pipelines go on at their own pace and queue frames while nobody reads, so
  // they are read all the time and only the sets due are passed on: what goes out stays
  // fresh. Files are read when a set is due.
  const bool live =
      m_settings.kind == SourceKind::kDevices || m_settings.kind == SourceKind::kPipelines;
  RawSet raw;
  while (live ? !stopping() : pause(pacer.due(PaceClock::now()))) {
    // Waits before reading, so the end of the source is met only after its last set was taken.
    // False means closed: the thread leaves and the state stays kReading.
    if (m_settings.dropPolicy == DropPolicy::kWait && !m_mailbox.waitUntilTaken()) return;
    ReadStatus status;
    try {
      status = m_reader->read(raw);
    } catch (const std::exception& e) {
      // OpenCV reports some faults of its backends by exceptions.
      finish(GrabberState::kFailed, std::string("reading the source failed: ") + e.what());
      return;
    }
    switch (status) {
      case ReadStatus::kSet: {
        // A set that is not due is discarded before any scaling and does not count as read.
        if (live && !pacer.isDue(PaceClock::now())) break;
        ImageSet set;
        assembleSet(raw, set);
        {
          // Counted before the put, so a set already sent is never missing from the sets read.
          std::lock_guard<std::mutex> lock(m_mutex);
          ++m_counts.setsRead;
          m_counts.largestSkewSeconds = std::max(m_counts.largestSkewSeconds, set.skewSeconds);
        }
        m_mailbox.put(std::move(set));
        break;
      }
      case ReadStatus::kCorrupt: {
        uint64_t before;
        {
          std::lock_guard<std::mutex> lock(m_mutex);
          // The count before this read decides, so a read that crosses the limit still has all its
          // lines told.
          before = m_counts.corruptFrames;
          m_counts.corruptFrames += m_reader->corruptFramesOfLastRead();
        }
        if (before < kToldCorruptFrames) {
          std::istringstream lines(m_reader->corruption());
          for (std::string line; std::getline(lines, line);)
            common::writeLine("WARNING: " + line + "; the set is skipped");
        }
        break;
      }
      case ReadStatus::kEnd:
        if (!m_settings.loop) {
          finish(GrabberState::kEnded);
          return;
        }
        if (!restartSource()) return;
        break;
      case ReadStatus::kFailed:
        finish(GrabberState::kFailed, m_reader->error());
        return;
    }
  }
}

std::string statusLine(const GrabberCounts& counts, uint64_t sent, uint64_t dropped) {
  std::ostringstream line;
  line.setf(std::ios::fixed);
  line.precision(2);
  line << "sets read: " << counts.setsRead << ", sent: " << sent << ", dropped: " << dropped
       << ", corrupt frames skipped: " << counts.corruptFrames
       << ", largest skew between views: " << counts.largestSkewSeconds * 1000 << " ms";
  return line.str();
}

}  // namespace imagesource
