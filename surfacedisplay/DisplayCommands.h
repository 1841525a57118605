// The text commands the viewer takes on its ports. Each returns nothing for a string
// that is not a command of its kind.
#pragma once

#include <optional>
#include <string>

// "play" -> true, "stop" -> false; compared whole and case-sensitively.
std::optional<bool> playFromCommand(const std::string& text);

// "wire_frame_on" -> 1, "wire_frame_of" -> 0.
std::optional<int> wireFrameFromCommand(const std::string& text);

// A decimal integer from 1 to 30 (leading blanks and a sign allowed, anything after the
// digits ignored) -> the depth exaggeration n / 10 + 0.9, from 1.0 to 3.9.
std::optional<float> zScaleFromCommand(const std::string& text);
