/*
 * Runs the three command parsers through one helper that turns their answer and output parameter
 * into an optional, so that a refusal and an accepted value cannot be confused.
 */
#include "DisplayCommands.h"

#include <gtest/gtest.h>

#include <optional>

namespace display {

namespace {

// What a command parser made of the text, or nothing when it refused it.
template <typename T>
std::optional<T> parsed(bool (*parse)(const std::string&, T&), const std::string& text) {
  // Starts as false or zero and is handed out only when the parser accepted the text.
  T value{};
  if (!parse(text, value)) return std::nullopt;
  return value;
}

// Parsing stops at the first character after the digits, so "7abc" gives 7 / 10 + 0.9 = 1.6.
TEST(DisplayCommands, ZCommandMapsOneToThirtyOntoTheDepthExaggeration) {
  const std::pair<const char*, float> accepted[] = {
      {"15", 2.4f}, {"7abc", 1.6f}, {" 5", 1.4f},     {"1", 1.0f},
      {"30", 3.9f}, {"+3", 1.2f},   {"\t12\n", 2.1f},
  };
  for (const auto& [text, scale] : accepted) {
    const auto result = parsed(zScaleFromCommand, text);
    ASSERT_TRUE(result.has_value()) << text;
    EXPECT_FLOAT_EQ(*result, scale) << text;
  }
  // 0 and 31 lie just outside the range. 2147483648 is one above the largest 32-bit integer.
  for (const char* text : {"0", "31", "-3", "abc", "", " ", "2147483648", "-99999999999"}) {
    EXPECT_FALSE(parsed(zScaleFromCommand, text).has_value()) << text;
  }
}

TEST(DisplayCommands, PlayAndWireFrameCommandsAreMatchedWholeAndCaseSensitively) {
  EXPECT_EQ(parsed(playFromCommand, "play"), std::optional<bool>(true));
  EXPECT_EQ(parsed(playFromCommand, "stop"), std::optional<bool>(false));
  EXPECT_EQ(parsed(wireFrameFromCommand, "wire_frame_on"), std::optional<int>(1));
  EXPECT_EQ(parsed(wireFrameFromCommand, "wire_frame_of"), std::optional<int>(0));
  for (const char* text : {"Play", "PLAY", "play ", "", "stopp"}) {
    EXPECT_FALSE(parsed(playFromCommand, text).has_value()) << text;
  }
  // The accepted word ends in "of", so a further "f" is refused like a trailing line break.
  for (const char* text : {"wire_frame_off", "WIRE_FRAME_ON", "wire_frame_on\n"}) {
    EXPECT_FALSE(parsed(wireFrameFromCommand, text).has_value()) << text;
  }
}

}  // namespace

}  // namespace display
