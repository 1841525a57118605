/*
 * Pins down the edge cases of the three text helpers: blanks, number prefixes and line ends. Each
 * test uses in-memory strings, so no files are needed.
 */
#include "TextFields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

using Fields = std::vector<std::string>;

TEST(TextFieldsTest, SplitsAtEverySingleBlank) {
  const struct {
    const char* line;
    Fields fields;
  } cases[] = {
      {"v 1 2 3", {"v", "1", "2", "3"}},
      {"a  b", {"a", "", "b"}},       // two blanks make an empty field
      {"a b ", {"a", "b"}},           // a trailing blank adds none
      {"", {}},                       // an empty line has no field
      {" ", {""}},                    // the blank ends one empty field
      {" a", {"", "a"}},
      {"a\tb c", {"a\tb", "c"}},      // tabs are no separators
  };
  for (const auto& c : cases) EXPECT_EQ(textfields::splitAtBlanks(c.line), c.fields) << c.line;
}

TEST(TextFieldsTest, ConvertsTheNumberAtTheStartOfAField) {
  // Leading white space and trailing letters are tolerated, so "3.0abc" gives 3, while a field
  // without a number at its start fails.
  const struct {
    const char* field;
    bool ok;
    float value;
  } cases[] = {
      {"1.5", true, 1.5f},   {"  -2.25", true, -2.25f}, {"3.0abc", true, 3.0f},
      {"1e3", true, 1000.f}, {"", false, 0.f},          {"x1", false, 0.f},
      {"1e999", false, 0.f},  // beyond double range
  };
  for (const auto& c : cases) {
    float value = 0.0f;
    EXPECT_EQ(textfields::toFloat(c.field, value), c.ok) << c.field;
    // On failure toFloat leaves its output argument alone, so the value is compared for successes
    // only.
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.field;
    }
  }
}

TEST(TextFieldsTest, ReadsLinesLikeTextModeDoes) {
  // One stream mixes a carriage return, an empty line in the middle and a last line without a line
  // feed; all four lines must arrive.
  std::istringstream in("first\r\nsecond\n\nlast");
  Fields lines;
  std::string line;
  while (textfields::readLine(in, line)) lines.push_back(line);
  EXPECT_EQ(lines, (Fields{"first", "second", "", "last"}));

  // The counterpart: a final line feed must not produce an extra empty line.
  std::istringstream endsWithLineFeed("only\n");
  lines.clear();
  while (textfields::readLine(endsWithLineFeed, line)) lines.push_back(line);
  EXPECT_EQ(lines, (Fields{"only"}));
}

}  // namespace
