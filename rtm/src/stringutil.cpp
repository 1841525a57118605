/*
 * String helpers for parsing and formatting text. trim is the base: normalize adds lower-casing to
 * it, and the boolean parsers compare normalized text, so case and surrounding white space do not
 * matter to them.
 */
#include <coil/stringutil.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace coil {
std::string trim(const std::string& text) {
  const char* space = " \t\r\n\f\v";
  std::string::size_type first = text.find_first_not_of(space);
  if (first == std::string::npos) {
    return std::string();
  }
  std::string::size_type last = text.find_last_not_of(space);
  return text.substr(first, last - first + 1);
}

std::string normalize(const std::string& text) {
  std::string result = trim(text);
  // The unsigned char parameter matters: std::tolower is undefined for negative char values.
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

// Parts are trimmed before the emptiness test, so "a, ,b" split at "," gives "a", "", "b", or just
// "a", "b" with ignore_empty. Empty text gives no parts; an empty delimiter gives the whole text
// as one part.
vstring split(const std::string& text, const std::string& delimiter, bool ignore_empty) {
  vstring parts;
  if (text.empty()) {
    return parts;
  }
  std::string::size_type begin = 0;
  while (true) {
    std::string::size_type end =
        delimiter.empty() ? std::string::npos : text.find(delimiter, begin);
    std::string part =
        trim(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    if (!(ignore_empty && part.empty())) {
      parts.push_back(part);
    }
    if (end == std::string::npos) {
      break;
    }
    begin = end + delimiter.size();
  }
  return parts;
}

bool toBool(const std::string& text, const std::string& yes, const std::string& no,
            bool default_value) {
  std::string value = normalize(text);
  if (value == normalize(yes)) {
    return true;
  }
  if (value == normalize(no)) {
    return false;
  }
  return default_value;
}

// Scans only the source text, so inserted text is never replaced again: "aa" with "a" to "ab"
// gives "abab". An empty search string would match everywhere without advancing, hence the early
// return.
std::string replaceString(const std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) {
    return text;
  }
  std::string result;
  std::string::size_type begin = 0;
  std::string::size_type found;
  while ((found = text.find(from, begin)) != std::string::npos) {
    result.append(text, begin, found - begin);
    result.append(to);
    begin = found + from.size();
  }
  result.append(text, begin, std::string::npos);
  return result;
}

template <>
bool stringTo<std::string>(std::string& val, const char* str) {
  if (str == 0) {
    return false;
  }
  val = str;
  return true;
}

// val is left untouched when the text is null or not one of the six accepted words.
template <>
bool stringTo<bool>(bool& val, const char* str) {
  if (str == 0) {
    return false;
  }
  std::string value = normalize(str);
  if (value == "true" || value == "yes" || value == "1") {
    val = true;
    return true;
  }
  if (value == "false" || value == "no" || value == "0") {
    val = false;
    return true;
  }
  return false;
}

std::string sprintf(char const* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  // The measuring pass uses up its argument list, so it works on a copy and leaves args for the
  // real formatting.
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(0, 0, fmt, measure);
  va_end(measure);
  std::string text;
  // A formatting error (negative length) and an empty result both give an empty string.
  if (length > 0) {
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::vsnprintf(&buffer[0], buffer.size(), fmt, args);
    text.assign(&buffer[0], static_cast<size_t>(length));
  }
  va_end(args);
  return text;
}
}  // namespace coil
