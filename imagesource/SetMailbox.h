// The one slot between the reading thread and the component's cycle: the newest set wins,
// an unsent set that a newer one replaces counts as dropped, and nothing queues up behind
// a slow receiver. No middleware here.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "imagesource/SetAssembly.h"

namespace imagesource {

class SetMailbox {
 public:
  // Leaves a set, replacing (and counting as dropped) one that was not taken yet.
  void put(ImageSet&& set);
  // Takes the set waiting, if there is one.
  bool take(ImageSet& set);
  // Blocks until the slot is empty; false when the mailbox was closed meanwhile.
  bool waitUntilTaken();
  // Wakes and refuses every wait from now on; the set waiting stays until cleared.
  void close();
  // Empties the slot, opens the mailbox again and sets the count of drops to 0.
  void clear();
  bool empty() const;
  uint64_t dropped() const;

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_taken;
  ImageSet m_set;
  bool m_full = false;
  bool m_closed = false;
  uint64_t m_dropped = 0;
};

}  // namespace imagesource
