/*
 * Hands image sets from one thread to another through a single slot under a mutex, with m_full
 * telling whether a set waits. A put overwrites without waiting; a take empties the slot and wakes
 * waitUntilTaken.
 */
#include "imagesource/SetMailbox.h"

#include <utility>

namespace imagesource {

void SetMailbox::put(ImageSet&& set) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_full) ++m_dropped;
  m_set = std::move(set);
  m_full = true;
}

bool SetMailbox::take(ImageSet& set) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_full) return false;
    set = std::move(m_set);
    // A moved-from set is not sure to be empty, so the slot is reset.
    m_set = ImageSet();
    m_full = false;
  }
  m_taken.notify_all();
  return true;
}

bool SetMailbox::waitUntilTaken() {
  std::unique_lock<std::mutex> lock(m_mutex);
  // Closing wins over an emptied slot.
  m_taken.wait(lock, [this] { return !m_full || m_closed; });
  return !m_closed;
}

void SetMailbox::close() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = true;
  }
  m_taken.notify_all();
}

void SetMailbox::clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_set = ImageSet();
  m_full = false;
  m_closed = false;
  m_dropped = 0;
}

bool SetMailbox::empty() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return !m_full;
}

uint64_t SetMailbox::dropped() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_dropped;
}

}  // namespace imagesource
