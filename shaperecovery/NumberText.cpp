/*
 * Formats numbers through std::to_chars in stack buffers and appends them to a string, so that a
 * file's text can be built in memory and written with one call.
 */
#include "shaperecovery/NumberText.h"

#include <charconv>
#include <cstdio>

namespace numbertext {

void appendInt(std::string& text, int64_t value) {
  // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run out
  // of room.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  text.append(buffer, result.ptr);
}

void appendFixed6(std::string& text, double value) {
  // Large enough for any double in fixed notation (309 integer digits).
  char buffer[330];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  text.append(buffer, result.ptr);
}

bool writeFile(const std::string& path, const std::string& text) {
  if (path.empty()) return false;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose stands first so that the file is closed after a short write too. It also flushes
  // buffered data, so a write error may show up only here.
  return std::fclose(file) == 0 && written;
}

}  // namespace numbertext
