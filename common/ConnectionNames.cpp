/*
 * Under one mutex, tracks the connections present and the names seen since watching began; making
 * a seen name again raises a flag that takeRemade clears.
 */
#include "ConnectionNames.h"

namespace common {

void ConnectionNames::made(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_seen.count(name) > 0) m_remade = true;
  m_seen.insert(name);
  m_present.insert(name);
}

void ConnectionNames::removed(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Erasing through the iterator drops one entry; erasing by name would drop its duplicates too.
  const std::multiset<std::string>::iterator at = m_present.find(name);
  if (at != m_present.end()) m_present.erase(at);
}

void ConnectionNames::watchFromNow() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_seen = std::set<std::string>(m_present.begin(), m_present.end());
  m_remade = false;
}

bool ConnectionNames::takeRemade() {
  std::lock_guard<std::mutex> lock(m_mutex);
  const bool remade = m_remade;
  m_remade = false;
  return remade;
}

}  // namespace common
