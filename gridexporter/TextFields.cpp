/*
 * Splits text into lines, lines into fields and fields into numbers, keeping no state between
 * calls.
 */
#include "TextFields.h"

#include <cerrno>
#include <cstdlib>

namespace textfields {

bool readLine(std::istream& in, std::string& line) {
  if (!std::getline(in, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

std::vector<std::string> splitAtBlanks(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  for (char c : line) {
    if (c == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field.push_back(c);
    }
  }
  if (!field.empty()) fields.push_back(field);
  return fields;
}

bool toFloat(const std::string& field, float& value) {
  const char* begin = field.c_str();
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an ERANGE left by an
  // earlier call would reject a good number.
  errno = 0;
  const double number = std::strtod(begin, &end);
  if (end == begin || errno == ERANGE) return false;
  value = static_cast<float>(number);
  return true;
}

}  // namespace textfields
