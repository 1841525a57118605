/*
 * Picks the first entry of a comma-separated list that names a file, skipping blanks and the two
 * console streams, and builds its path. With pid 42 and directory "/tmp", "stdout, ./rtc%p.log"
 * gives "/tmp/rtc42.log". A list without a file gives an empty string.
 */
#include "LogFile.h"

#include <algorithm>
#include <cctype>

namespace common {

namespace {

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

std::string resolvedLogFile(const std::string& fileNames, long pid, const std::string& currentDir) {
  size_t start = 0;
  // The last entry sets start to size + 1, which ends the loop; an empty entry after a closing
  // comma is still looked at and skipped.
  while (start <= fileNames.size()) {
    size_t comma = fileNames.find(',', start);
    if (comma == std::string::npos) comma = fileNames.size();
    std::string name = trimmed(fileNames.substr(start, comma - start));
    start = comma + 1;
    if (name.empty() || lowerCase(name) == "stdout" || lowerCase(name) == "stderr") continue;
    // The inserted digits hold no '%', so each pass leaves one "%p" fewer and the loop ends.
    for (size_t at; (at = name.find("%p")) != std::string::npos;)
      name.replace(at, 2, std::to_string(pid));
    if (name[0] == '/') return name;
    if (name.compare(0, 2, "./") == 0) name.erase(0, 2);
    return currentDir + (!currentDir.empty() && currentDir.back() == '/' ? "" : "/") + name;
  }
  return "";
}

}  // namespace common
