/*
 * Checks the parser with command lines given as lists of words, the number checks at the edges of
 * their ranges, and the help texts against the verb table itself. The tests stop at parsing and
 * text and run no verb.
 */
#include "CommandLine.h"
#include "Verbs.h"

#include <gtest/gtest.h>

using namespace rtctl;

namespace {
// Lets a test write a command line as plain literals. The parentheses of the call also keep the
// commas of the braces within one macro argument.
std::vector<std::string> words(std::initializer_list<const char*> list) {
  return {list.begin(), list.end()};
}
}  // namespace

TEST(CommandLineTest, GlobalOptionsStandAnywhereAndVerbOptionsTakeTheirValues) {
  // -n stands between the verb and its operand and --endpoint at the end, to show that neither
  // place disturbs the words around it.
  Invocation print = parseCommandLine(words({"print", "-n", "127.0.0.1:5000", "Probe0.rtc:out",
                                             "--count", "3", "--hex", "--endpoint", "10.0.0.1"}));
  EXPECT_EQ(print.verb, "print");
  EXPECT_EQ(print.namingServices, "127.0.0.1:5000");
  EXPECT_EQ(print.endpoint, "10.0.0.1");
  EXPECT_EQ(print.operands, words({"Probe0.rtc:out"}));
  EXPECT_EQ(print.value("--count"), "3");
  EXPECT_TRUE(print.has("--hex"));
  EXPECT_EQ(print.value("--timeout", "none"), "none");

  // A list option ends at the next option; a single value may look like an option.
  Invocation strings =
      parseCommandLine(words({"inject", "A.rtc:in", "--strings", "a", "-b", "c", "--time", "1:2"}));
  EXPECT_EQ(strings.values("--strings"), words({"a", "-b", "c"}));
  EXPECT_EQ(strings.value("--time"), "1:2");
  EXPECT_EQ(parseCommandLine(words({"inject", "A.rtc:in", "--short", "-5"})).value("--short"),
            "-5");

  Invocation con =
      parseCommandLine(words({"con", "A.rtc:o", "B.rtc:i", "--prop", "a=1", "--prop", "b=2"}));
  EXPECT_EQ(con.values("--prop"), words({"a=1", "b=2"}));
  // help takes the place of the verb, and act becomes its operand.
  EXPECT_EQ(parseCommandLine(words({"act", "-h"})).verb, "help");
  EXPECT_TRUE(parseCommandLine(words({"--version"})).version);
  EXPECT_FALSE(parseCommandLine(words({"ls"})).version);

  // Short flags of a verb are options; other words beginning with one dash are operands.
  Invocation ls = parseCommandLine(words({"ls", "-l", "Pair*", "-R"}));
  EXPECT_TRUE(ls.has("-l"));
  EXPECT_TRUE(ls.has("-R"));
  EXPECT_EQ(ls.operands, words({"Pair*"}));
}

TEST(CommandLineTest, RefusesWrongCommandLines) {
  // The reasons differ: no verb, also once -n has taken h:1; an unknown verb; too many or too few
  // operands, as cat takes exactly one and act at least one; an option or the global -n without
  // its value; an unknown option such as --long, since ls knows just -l and -R.
  const std::vector<std::vector<std::string>> wrong = {
      {},
      {"-n", "h:1"},
      {"frobnicate"},
      {"cat", "A.rtc", "extra"},
      {"cat"},
      {"con", "A.rtc:o"},
      {"act"},
      {"print", "A.rtc:o", "--count"},
      {"print", "A.rtc:o", "--colour", "red"},
      {"inject", "A.rtc:i", "--strings"},
      {"ls", "-n"},
      {"ls", "--long"},
      {"con", "A.rtc:o", "B.rtc:i", "--force", "x"},
  };
  for (const auto& args : wrong) {
    std::string joined;
    for (const auto& arg : args) joined += arg + " ";
    EXPECT_THROW(parseCommandLine(args), UsageError) << joined;
  }
}

TEST(CommandLineTest, NumbersAreCheckedWithTheOptionNamed) {
  // The lower limit itself belongs to the range.
  EXPECT_EQ(parseInteger("--short", "-32768", -32768, 32767), -32768);
  EXPECT_DOUBLE_EQ(parseSeconds("--timeout", "2.5"), 2.5);
  // 32768 is one above the limit. The others would pass as 0, 1, 0 and 5 if empty text, unread
  // text and leading blanks were not checked.
  for (const char* text : {"", "32768", "1x", "0x10", " 5"})
    EXPECT_THROW(parseInteger("--short", text, -32768, 32767), UsageError) << text;
  for (const char* text : {"", "-1", "nan", "inf", "3s"})
    EXPECT_THROW(parseSeconds("--timeout", text), UsageError) << text;
  try {
    parseInteger("--count", "zero", 1, 10);
    // Reached only when nothing was thrown.
    FAIL();
  } catch (const UsageError& error) {
    EXPECT_NE(std::string(error.what()).find("--count"), std::string::npos);
    EXPECT_EQ(error.exitCode(), 2);
  }
}

TEST(CommandLineTest, EveryVerbHasHelpAndEveryOptionIsExplained) {
  // Goes over the real table, so a new verb is checked without a change here; each of its options
  // must stand in both the synopsis and the help.
  for (const auto& verb : verbs()) {
    std::string text = helpText(verb.spec);
    EXPECT_NE(text.find(std::string("usage: rtctl ") + verb.spec.name), std::string::npos)
        << verb.spec.name;
    for (const auto& option : verb.spec.options) {
      EXPECT_NE(std::string(verb.spec.synopsis).find(option.name), std::string::npos)
          << verb.spec.name << " " << option.name << " is missing from the synopsis";
      EXPECT_NE(text.find(std::string("  ") + option.name), std::string::npos)
          << verb.spec.name << " " << option.name;
    }
  }
}
