/*
 * Tables of inputs and expected results fix the field rules that the file parsers rely on: where a
 * line splits, which leading part of a field counts as a number, and which values are out of
 * range.
 */
#include "mapchain/TextFields.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mapchain {
namespace {

// A single blank gives one empty field while an empty line gives none. Tabs and carriage returns
// stay inside their field.
TEST(SplitFields, EveryBlankEndsAFieldButATrailingOneAddsNone) {
  const struct {
    const char* line;
    std::vector<std::string> fields;
  } cases[] = {
      {"1 2 3", {"1", "2", "3"}},
      {"1  2", {"1", "", "2"}},
      {"1 2 ", {"1", "2"}},
      {"1 2  ", {"1", "2", ""}},
      {" 1", {"", "1"}},
      {" ", {""}},
      {"", {}},
      {"1\t2 3", {"1\t2", "3"}},
      {"1 2\r", {"1", "2\r"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitFields(c.line), c.fields) << '"' << c.line << '"';
}

// Reading stops at the first character that cannot continue the number, so "3.9" gives 3. Both
// 32-bit limits are tested with their nearest neighbours outside.
TEST(ParseInt32, ReadsTheLongestLeadingNumberWithinRange) {
  const struct {
    const char* field;
    bool ok;
    int32_t value;
  } cases[] = {
      {"42", true, 42},
      {"-7", true, -7},
      {"+5", true, 5},
      {"\t 12", true, 12},
      {"12abc", true, 12},
      {"3.9", true, 3},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999999", false, 0},
      {"", false, 0},
      {"abc", false, 0},
      {"-", false, 0},
      {"\x01\xff", false, 0},
  };
  for (const auto& c : cases) {
    int32_t value = 0;
    EXPECT_EQ(parseInt32(c.field, value), c.ok) << c.field;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.field;
    }
  }
}

// A value too small for double, such as 1e-400, is refused just like one too large.
TEST(ParseFloat32, ReadsInDoublePrecisionAndRoundsToFloat) {
  const struct {
    const char* field;
    bool ok;
    float value;
  } cases[] = {
      {"1.5", true, 1.5f},
      {"-0.25xyz", true, -0.25f},
      {" 3", true, 3.0f},
      {"1e3", true, 1000.0f},
      {"0.1", true, static_cast<float>(0.1)},
      {"1e400", false, 0},
      {"-1e400", false, 0},
      {"1e-400", false, 0},
      {"", false, 0},
      {"x1", false, 0},
      {".", false, 0},
  };
  for (const auto& c : cases) {
    float value = 0;
    EXPECT_EQ(parseFloat32(c.field, value), c.ok) << c.field;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.field;
    }
  }
}

// 1e39 lies above float's maximum of about 3.4e38 but well inside double's range.
TEST(ParseFloat32, ValueBeyondFloatButWithinDoubleBecomesInfinite) {
  float value = 0;
  ASSERT_TRUE(parseFloat32("1e39", value));
  EXPECT_TRUE(std::isinf(value));
}

}  // namespace
}  // namespace mapchain
