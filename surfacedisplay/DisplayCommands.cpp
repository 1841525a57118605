/*
 * Turns command texts into values, writing the result only after the last check has passed, so a
 * refused text leaves the caller's value alone.
 */
#include "DisplayCommands.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace display {

bool playFromCommand(const std::string& text, bool& play) {
  if (text != "play" && text != "stop") return false;
  play = text == "play";
  return true;
}

bool wireFrameFromCommand(const std::string& text, int& wireFrame) {
  if (text != "wire_frame_on" && text != "wire_frame_of") return false;
  wireFrame = text == "wire_frame_on" ? 1 : 0;
  return true;
}

bool zScaleFromCommand(const std::string& text, float& scale) {
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtoll reports overflow through errno but never clears it, so an old ERANGE would refuse a
  // good number.
  errno = 0;
  const long long number = std::strtoll(begin, &end, 10);
  if (end == begin || errno == ERANGE || number < INT32_MIN || number > INT32_MAX) return false;
  const float n = static_cast<float>(number);
  if (n < 1.0f || n > 30.0f) return false;
  scale = n / 10.0f + 0.9f;
  return true;
}

}  // namespace display
