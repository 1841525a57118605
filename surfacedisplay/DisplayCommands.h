// The text commands the viewer takes on its ports. Each answers false, leaving its result
// as it was, for a string that is not a command of its kind.
#pragma once

#include <string>

namespace display {

// "play" -> true, "stop" -> false; compared whole and case-sensitively.
bool playFromCommand(const std::string& text, bool& play);

// "wire_frame_on" -> 1, "wire_frame_of" -> 0.
bool wireFrameFromCommand(const std::string& text, int& wireFrame);

// A decimal integer from 1 to 30 (leading blanks and a sign allowed, anything after the
// digits ignored) -> the depth exaggeration n / 10 + 0.9, from 1.0 to 3.9.
bool zScaleFromCommand(const std::string& text, float& scale);

}  // namespace display
