// Requests from the component thread to the display thread. Each slot has one writer
// and one reader and holds only the latest request of its kind.
#pragma once

#include <atomic>
#include <cstdint>

namespace display {

template <typename T>
class RequestSlot {
 public:
  // The value is stored before the flag is raised, so a reader that sees the flag sees
  // the value too.
  void post(T value) {
    m_value.store(value, std::memory_order_relaxed);
    m_pending.store(true, std::memory_order_release);
  }

  // The flag is cleared before the value is read: a request posted in between is then
  // either read now or seen again at the next take, never lost.
  // True, with the request's value, when one was waiting.
  bool take(T& value) {
    if (!m_pending.exchange(false, std::memory_order_acq_rel)) return false;
    value = m_value.load(std::memory_order_relaxed);
    return true;
  }

  void clear(T value) {
    m_value.store(value, std::memory_order_relaxed);
    m_pending.store(false, std::memory_order_release);
  }

 private:
  std::atomic<T> m_value{};
  std::atomic<bool> m_pending{false};
};

struct DisplayRequests {
  RequestSlot<bool> newFiles;
  RequestSlot<int32_t> wireFrame;
  RequestSlot<float> zScale;
  RequestSlot<uint8_t> play;
  RequestSlot<bool> closeWindow;  // honoured by the display thread, which owns the window

  void clearAll() {
    newFiles.clear(false);
    wireFrame.clear(0);
    zScale.clear(1.0f);
    play.clear(0);
    closeWindow.clear(false);
  }
};

}  // namespace display
