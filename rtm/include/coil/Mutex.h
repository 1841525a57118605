// A mutual-exclusion lock, locked and unlocked by hand or through coil::Guard.
#ifndef COIL_MUTEX_H
#define COIL_MUTEX_H

#include <mutex>

namespace coil {
class Mutex {
 public:
  explicit Mutex(const char* /*name*/ = 0) {}

  void lock() { m_mutex.lock(); }
  void unlock() { m_mutex.unlock(); }

 private:
  Mutex(const Mutex&);
  Mutex& operator=(const Mutex&);

  std::mutex m_mutex;
};
}  // namespace coil

#endif
