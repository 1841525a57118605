/*
 * Keeps a bounded, numbered log behind one mutex, and works out what changed between two system
 * snapshots. append stamps and numbers an entry, since copies out those above a given number, and
 * toJson turns such a copy into an array. stateChanges does not touch the log: its entries carry
 * kind, source and text, while sequence and timeMs stay 0.
 */
#include "EventLog.h"

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>

namespace rtweb {

using nlohmann::json;

uint64_t EventLog::append(const std::string& kind, const std::string& source,
                          const std::string& text) {
  using namespace std::chrono;
  LogEntry entry;
  entry.timeMs = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  entry.kind = kind;
  entry.source = source;
  entry.text = text;
  std::lock_guard<std::mutex> lock(mutex_);
  // Numbered under the same lock that guards the push, so the deque stays in order and without
  // gaps, which since relies on.
  entry.sequence = ++sequence_;
  entries_.push_back(std::move(entry));
  while (entries_.size() > capacity_) entries_.pop_front();
  return sequence_;
}

std::vector<LogEntry> EventLog::since(uint64_t after, size_t limit) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Numbers are consecutive, so the first entry after `after` is found by subtraction.
  size_t first = 0;
  // With 3, 4 and 5 held and after = 3, first is 3 - 3 + 1 = 1, giving 4 and 5; after = 9 is
  // capped at 3, giving none.
  if (!entries_.empty() && after >= entries_.front().sequence)
    first = std::min<uint64_t>(after - entries_.front().sequence + 1, entries_.size());
  // Moving the start forward drops the oldest of the matches.
  if (entries_.size() - first > limit) first = entries_.size() - limit;
  return std::vector<LogEntry>(entries_.begin() + first, entries_.end());
}

uint64_t EventLog::last() {
  std::lock_guard<std::mutex> lock(mutex_);
  return sequence_;
}

json toJson(const std::vector<LogEntry>& entries) {
  json list = json::array();
  for (const auto& entry : entries)
    list.push_back({{"sequence", entry.sequence},
                    {"time", entry.timeMs},
                    {"kind", entry.kind},
                    {"source", entry.source},
                    {"text", entry.text}});
  return list;
}

std::vector<LogEntry> stateChanges(const json& before, const json& after) {
  // Anything but an object, such as the null before a first snapshot, gives an empty map. The map
  // sorts by path, and so the changes do too.
  auto states = [](const json& system) {
    std::map<std::string, std::pair<std::string, std::string>> found;  // path -> name, state
    if (system.is_object())
      for (const auto& component : system.value("components", json::array()))
        found[component.value("path", "")] = {component.value("name", ""),
                                              component.value("state", "")};
    return found;
  };
  auto was = states(before), now = states(after);
  std::vector<LogEntry> changes;
  auto change = [&](const std::string& name, const std::string& text) {
    LogEntry entry;
    entry.kind = "state";
    entry.source = name;
    entry.text = text;
    changes.push_back(entry);
  };
  for (const auto& [path, named] : now) {
    auto old = was.find(path);
    if (old == was.end())
      change(named.first, "appeared (" + named.second + ")");
    else if (old->second.second != named.second)
      change(named.first, old->second.second + " -> " + named.second);
  }
  for (const auto& [path, named] : was)
    if (!now.count(path)) change(named.first, "gone");
  return changes;
}

}  // namespace rtweb
