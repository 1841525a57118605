/*
 * Turns one text line into fields and a field into a number, and opens the files those lines come
 * from. The number parsers write to value only on success.
 */
#include "mapchain/TextFields.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <system_error>

// Rounding a double beyond float's range must give an infinity, not undefined behaviour.
static_assert(std::numeric_limits<float>::is_iec559, "IEEE single precision expected");

namespace mapchain {

std::vector<std::string> splitFields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  // For "1  2" the loop adds "1" and an empty field, and the remainder "2" is added after it.
  for (size_t blank = line.find(' '); blank != std::string::npos; blank = line.find(' ', start)) {
    fields.push_back(line.substr(start, blank - start));
    start = blank + 1;
  }
  if (start < line.size()) fields.push_back(line.substr(start));
  return fields;
}

bool parseInt32(const std::string& field, int32_t& value) {
  const char* begin = field.c_str();
  char* end = nullptr;
  // strtol sets errno on a range error but does not clear it on success.
  errno = 0;
  const long parsed = std::strtol(begin, &end, 10);
  if (end == begin || errno == ERANGE) return false;
  // Needed where long has 64 bits, since strtol then accepts 2147483648.
  if (parsed < std::numeric_limits<int32_t>::min() ||
      parsed > std::numeric_limits<int32_t>::max()) {
    return false;
  }
  value = static_cast<int32_t>(parsed);
  return true;
}

bool parseFloat32(const std::string& field, float& value) {
  const char* begin = field.c_str();
  char* end = nullptr;
  errno = 0;
  const double parsed = std::strtod(begin, &end);
  if (end == begin || errno == ERANGE) return false;
  value = static_cast<float>(parsed);
  return true;
}

bool openTextFile(const std::string& path, std::ifstream& file) {
  std::error_code error;
  // Some platforms open a directory as a stream and fail only at the first read.
  if (std::filesystem::is_directory(path, error)) return false;
  file.open(path);
  return file.is_open();
}

}  // namespace mapchain
