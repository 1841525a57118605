#include "DisplayCommands.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

std::optional<bool> playFromCommand(const std::string& text) {
  if (text == "play") return true;
  if (text == "stop") return false;
  return std::nullopt;
}

std::optional<int> wireFrameFromCommand(const std::string& text) {
  if (text == "wire_frame_on") return 1;
  if (text == "wire_frame_of") return 0;
  return std::nullopt;
}

std::optional<float> zScaleFromCommand(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const long long number = std::strtoll(begin, &end, 10);
  if (end == begin || errno == ERANGE || number < INT32_MIN || number > INT32_MAX) {
    return std::nullopt;
  }
  const float n = static_cast<float>(number);
  if (n < 1.0f || n > 30.0f) return std::nullopt;
  return n / 10.0f + 0.9f;
}
