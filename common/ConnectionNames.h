// The names of a component's port connections as they are made and removed, to tell when a
// connection is made again under a name it already had: the program at its other end was
// started anew (and restored from the system profile), so whatever it held is lost.
#pragma once

#include <mutex>
#include <set>
#include <string>

namespace common {

class ConnectionNames {
 public:
  // Both are called on the middleware's threads.
  void made(const std::string& name);
  void removed(const std::string& name);
  // Forgets every earlier remaking: from now on a name counts as made again when it was
  // present now or has been made since.
  void watchFromNow();
  // Whether a name was made again since the last call (or watchFromNow); clears it.
  bool takeRemade();

 private:
  std::mutex m_mutex;
  std::multiset<std::string> m_present;
  std::set<std::string> m_seen;
  bool m_remade = false;
};

}  // namespace common
