#include "LogTail.h"

#include <cctype>
#include <fstream>
#include <set>

namespace rtweb {

using nlohmann::json;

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
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = partial_ + text.substr(start, end - start);
    partial_.clear();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  partial_ += text.substr(start);
  return lines;
}

std::string logLineText(const std::string& line) {
  // "YYYY-MM-DD HH:MM:SS "
  const std::string pattern = "dddd-dd-dd dd:dd:dd ";
  std::string text = line;
  bool stamped = line.size() >= pattern.size();
  for (size_t i = 0; stamped && i < pattern.size(); ++i)
    stamped = pattern[i] == 'd' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0
                                : line[i] == pattern[i];
  if (stamped) text = line.substr(pattern.size());
  for (const char* level : {"ERROR: ", "WARNING: ", "INFO: ", "DEBUG: "})
    for (const char* stream : {"stdout: ", "stderr: "}) {
      const std::string prefix = std::string(level) + stream;
      if (text.compare(0, prefix.size(), prefix) == 0) return text.substr(prefix.size());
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
