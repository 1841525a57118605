// Requests from the component thread to the display thread. Each slot has one writer
// and one reader and holds only the latest request of its kind.
#pragma once

#include <atomic>
#include <cstdint>

template <typename T>
class RequestSlot {
 public:
  // The value is stored before the flag is raised, so a reader that sees the flag sees
  // the value too.
  void post(T value) {
    value_.store(value, std::memory_order_relaxed);
    pending_.store(true, std::memory_order_release);
  }

  // The flag is cleared before the value is read: a request posted in between is then
  // either read now or seen again at the next take, never lost.
  // True, with the request's value, when one was waiting.
  bool take(T& value) {
    if (!pending_.exchange(false, std::memory_order_acq_rel)) return false;
    value = value_.load(std::memory_order_relaxed);
    return true;
  }

  void clear(T value) {
    value_.store(value, std::memory_order_relaxed);
    pending_.store(false, std::memory_order_release);
  }

 private:
  std::atomic<T> value_{};
  std::atomic<bool> pending_{false};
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
