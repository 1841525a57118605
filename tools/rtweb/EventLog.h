// The event log of the page: what happened to the system, numbered and kept for a while:
// components' state changes, actions that failed with their reason, and the lines the
// components write into their log files. The page asks for the entries after the last one
// it has, so it misses none however seldom it looks.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace rtweb {

struct LogEntry {
  uint64_t sequence = 0;
  int64_t timeMs = 0;  // wall clock, milliseconds since 1970
  std::string kind;    // "state", "error", "output"
  std::string source;  // the component's instance name, or "rtweb"
  std::string text;
};

class EventLog {
 public:
  explicit EventLog(size_t capacity = 5000) : capacity_(capacity) {}

  // Keeps an entry stamped now; the oldest goes when the log is full. Returns its number.
  uint64_t append(const std::string& kind, const std::string& source, const std::string& text);
  // The entries numbered above `after`, oldest first, at most `limit` (the newest ones).
  std::vector<LogEntry> since(uint64_t after, size_t limit = 1000);
  uint64_t last();

 private:
  std::mutex mutex_;
  size_t capacity_;
  std::deque<LogEntry> entries_;
  uint64_t sequence_ = 0;
};

nlohmann::json toJson(const std::vector<LogEntry>& entries);

// The state changes between two snapshots of SystemControl, as one line per component:
// "Inactive -> Active", "appeared (Inactive)", "gone". Components are told apart by path
// and named by their instance names.
std::vector<LogEntry> stateChanges(const nlohmann::json& before, const nlohmann::json& after);

}  // namespace rtweb
