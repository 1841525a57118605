// Following the log files of the components: each component whose profile names its log
// file (the property logger.file_name, published by the runtime when logger.enable is YES)
// is followed from a little before the end at first sight, and every complete line added
// since is handed on once.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace rtweb {

// The longest line handed on; the rest of a longer one is dropped.
extern const size_t kLongestLogLine;

class LogTail {
 public:
  // backlog: how many bytes before the end a new tail starts with (from the next line).
  explicit LogTail(std::string path, uint64_t backlog = 4096)
      : path_(std::move(path)), backlog_(backlog) {}

  // The complete lines added since the last call (a line still being written waits for
  // its end). A file that became shorter was started anew and is read from its beginning.
  std::vector<std::string> newLines();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  uint64_t backlog_;
  bool started_ = false;
  uint64_t offset_ = 0;
  std::string partial_;
};

// The text of a log line as the event log shows it: without the date and time the runtime
// stamps it with, and a program's console line without the level and stream the runtime
// files it under ("2027-01-02 10:00:00 INFO: stdout: onActivated execution" is
// "onActivated execution"; the runtime's own lines keep their level).
std::string logLineText(const std::string& line);

// The log files of the components of a snapshot, each followed by a LogTail.
class ComponentLogs {
 public:
  struct Line {
    std::string source;  // instance name
    std::string text;
  };
  // Follows the log file each component of the snapshot names (new ones from now on,
  // forgetting those that went) and returns their new lines.
  std::vector<Line> update(const nlohmann::json& system);

 private:
  std::map<std::string, LogTail> tails_;  // by component path
};

}  // namespace rtweb
