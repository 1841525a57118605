#include "LogTail.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <set>
#include <nlohmann/json.hpp>

namespace rtweb {

using nlohmann::json;

const size_t kLongestLogLine = 4096;

std::vector<std::string> LogTail::newLines() {
  std::vector<std::string> lines;
  std::ifstream file(path_, std::ios::binary);
  if (!file) return lines;
  file.seekg(0, std::ios::end);
  const uint64_t size = static_cast<uint64_t>(file.tellg());
  bool skipToLineStart = false;
  if (!started_) {
    started_ = true;
    // From the byte before the backlog, so that a backlog beginning a line keeps it.
    offset_ = size > backlog_ ? size - backlog_ - 1 : 0;
    skipToLineStart = offset_ > 0;
  } else if (size < offset_) {
    offset_ = 0;
    partial_.clear();
  }
  if (size == offset_) return lines;
  // A large burst is read in pieces over several calls.
  const uint64_t kMostAtOnce = 1 << 20;
  std::string text(std::min(size - offset_, kMostAtOnce), '\0');
  file.seekg(static_cast<std::streamoff>(offset_));
  file.read(&text[0], static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(file.gcount()));
  offset_ += text.size();
  size_t start = 0;
  if (skipToLineStart) {
    size_t end = text.find('\n');
    start = end == std::string::npos ? text.size() : end + 1;
  }
  // A line is kept up to kLongestLogLine bytes: a file that never ends its line holds no
  // more memory than that.
  auto keep = [this](const std::string& piece) {
    size_t room = kLongestLogLine - std::min(partial_.size(), kLongestLogLine);
    partial_.append(piece, 0, std::min(piece.size(), room));
  };
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    keep(text.substr(start, end - start));
    std::string line = std::move(partial_);
    partial_.clear();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  keep(text.substr(start));
  return lines;
}

std::string logLineText(const std::string& line) {
  // The middleware colours its lines with terminal escapes ("\x1b[34m"): they go.
  std::string text;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
      size_t end = line.find_first_of("ABCDEFGHJKSTfmnsu", i + 2);
      if (end != std::string::npos) {
        i = end;
        continue;
      }
    }
    text += line[i];
  }
  // The stamp before the level: "2027-01-02 10:00:00 " or "Jan 02 10:00:00.123 ", short,
  // with digits and no ": ".
  static const char* const kLevels[] = {"SILENT: ", "FATAL: ", "ERROR: ",   "WARNING: ", "INFO: ",
                                        "DEBUG: ",  "TRACE: ", "VERBOSE: ", "PARANOID: "};
  for (const char* level : kLevels) {
    const size_t at = text.find(std::string(" ") + level);
    if (at == std::string::npos || at > 32) continue;
    const std::string stamp = text.substr(0, at);
    if (stamp.find(": ") != std::string::npos ||
        std::none_of(stamp.begin(), stamp.end(), [](unsigned char c) { return std::isdigit(c); }))
      continue;
    text.erase(0, at + 1);
    // A program's console line: without the level and stream it is filed under.
    const std::string rest = text.substr(std::strlen(level));
    for (const char* stream : {"stdout: ", "stderr: "})
      if (rest.compare(0, std::strlen(stream), stream) == 0)
        return rest.substr(std::strlen(stream));
    return text;
  }
  return text;
}

std::vector<ComponentLogs::Line> ComponentLogs::update(const json& system) {
  std::vector<Line> lines;
  std::set<std::string> seen;
  for (const auto& component : system.value("components", json::array())) {
    const std::string path = component.value("path", "");
    const std::string file = component.value("log", "");
    if (file.empty()) continue;
    seen.insert(path);
    auto tail = tails_.find(path);
    // A component that restarted under the same name writes another file (%p).
    if (tail != tails_.end() && tail->second.path() != file) {
      tails_.erase(tail);
      tail = tails_.end();
    }
    if (tail == tails_.end()) tail = tails_.emplace(path, LogTail(file)).first;
    for (auto& line : tail->second.newLines())
      lines.push_back({component.value("name", ""), logLineText(line)});
  }
  for (auto it = tails_.begin(); it != tails_.end();)
    it = seen.count(it->first) ? std::next(it) : tails_.erase(it);
  return lines;
}

}  // namespace rtweb
