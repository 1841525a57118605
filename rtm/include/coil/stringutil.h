// String helpers of the runtime: trimming, splitting and typed conversion of configuration
// values.
#ifndef COIL_STRINGUTIL_H
#define COIL_STRINGUTIL_H

#include <sstream>
#include <string>
#include <vector>

namespace coil {
typedef std::vector<std::string> vstring;

std::string trim(const std::string& text);
std::string normalize(const std::string& text);  // trimmed, lower case
// Splits at every delimiter and trims the parts; an empty text gives no parts.
vstring split(const std::string& text, const std::string& delimiter, bool ignore_empty = false);
bool toBool(const std::string& text, const std::string& yes, const std::string& no,
            bool default_value = true);
std::string replaceString(const std::string& text, const std::string& from, const std::string& to);
// printf-style formatting into a string.
std::string sprintf(char const* fmt, ...) __attribute__((format(printf, 1, 2)));

// Converts a whole value; trailing characters other than white space fail the conversion.
template <typename To>
bool stringTo(To& val, const char* str) {
  if (str == 0) {
    return false;
  }
  std::istringstream in(str);
  To parsed;
  if (!(in >> parsed)) {
    return false;
  }
  in >> std::ws;
  if (!in.eof()) {
    return false;
  }
  val = parsed;
  return true;
}

// A comma-separated list of values.
template <typename To>
bool stringTo(std::vector<To>& val, const char* str) {
  if (str == 0) {
    return false;
  }
  std::vector<To> parsed;
  vstring items = split(str, ",");
  for (size_t i = 0; i < items.size(); ++i) {
    To item;
    if (!stringTo(item, items[i].c_str())) {
      return false;
    }
    parsed.push_back(item);
  }
  val.swap(parsed);
  return true;
}

template <>
bool stringTo<std::string>(std::string& val, const char* str);

// "true"/"false", "yes"/"no", "1"/"0" (any case).
template <>
bool stringTo<bool>(bool& val, const char* str);

template <typename From>
std::string otos(From value) {
  std::ostringstream out;
  out << value;
  return out.str();
}
}  // namespace coil

#endif
