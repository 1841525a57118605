// Constraints and widgets in the middleware's syntax, as the components of the system and
// the middleware's own examples write them.
#include "ParameterDescription.h"

#include <gtest/gtest.h>

namespace rtcontrol {
namespace {

// The refusal text is compared whole, so a case fixes the exact wording an operator reads,
// including the quotes around the value.
struct ConstraintCase {
  const char* constraint;
  const char* value;
  const char* refusal;  // "" when the value is taken
};

// Bounds in the reason are printed as numbers while the constraint in parentheses stays as
// written: 1.01 against 0.1<=x<=1.0 gives "greater than 1 (0.1<=x<=1.0)". Enumeration entries and
// values are taken without surrounding blanks but with their case, so " camera_order " passes and
// "Subpixel" does not.
TEST(ParameterConstraint, TakesOrRefusesValuesWithTheReason) {
  const ConstraintCase cases[] = {
      // The system's own constraints.
      {"(0,1)", "1", ""},
      {"(0,1)", "2", "\"2\" is not one of 0, 1"},
      {"0.1<=x<=1.0", "0.1", ""},
      {"0.1<=x<=1.0", "1.0", ""},
      {"0.1<=x<=1.0", "0.05", "\"0.05\" is less than 0.1 (0.1<=x<=1.0)"},
      {"0.1<=x<=1.0", "1.01", "\"1.01\" is greater than 1 (0.1<=x<=1.0)"},
      {"0<=x<=255", "255", ""},
      {"0<=x<=255", "256", "\"256\" is greater than 255 (0<=x<=255)"},
      {"0<=x<=255", "bogus", "\"bogus\" is not a number (0<=x<=255)"},
      {"0<=x<=255", "12abc", "\"12abc\" is not a number (0<=x<=255)"},
      {"0<=x<=255", "nan", "\"nan\" is not a number (0<=x<=255)"},
      {"(none,subpixel)", "subpixel", ""},
      {"(none,subpixel)", "Subpixel", "\"Subpixel\" is not one of none, subpixel"},
      {"(as_computed, camera_order)", " camera_order ", ""},
      // One bound, strict bounds, x implied, the bound written first.
      {"x>=0", "0", ""},
      {"x>=0", "-1", "\"-1\" is less than 0 (x>=0)"},
      {"x>0", "0", "\"0\" is not greater than 0 (x>0)"},
      {"x<5", "5", "\"5\" is not less than 5 (x<5)"},
      {"<=100", "100", ""},
      {"<=100", "101", "\"101\" is greater than 100 (<=100)"},
      {">=-1.5", "-1.5", ""},
      {"0<x", "0.001", ""},
      {"100>=x>=0", "100", ""},
      {"100>=x>=0", "-0.5", "\"-0.5\" is less than 0 (100>=x>=0)"},
      {"0 <= x <= 150", "150", ""},
      // None, and a list: one constraint per element.
      {"", "anything at all", ""},
      {"0<=x<=1, (a,b)", "0.5, b", ""},
      {"0<=x<=1,(a,b)", "2,a", "element 1: \"2\" is greater than 1 (0<=x<=1)"},
      {"0<=x<=1,(a,b)", "1,c", "element 2: \"c\" is not one of a, b"},
      {"0<=x<=1,(a,b)", "1", "\"1\" has 1 elements, 0<=x<=1,(a,b) wants 2"},
  };
  for (const auto& c : cases) {
    // The trace names constraint and value, because a failure in the loop would otherwise show
    // just the shared line of the check.
    SCOPED_TRACE(std::string(c.constraint) + " / " + c.value);
    std::string error;
    std::optional<ParameterConstraint> constraint =
        ParameterConstraint::parse(c.constraint, &error);
    // An assertion, not an expectation, since the next line dereferences the optional.
    ASSERT_TRUE(constraint.has_value()) << error;
    EXPECT_EQ(c.refusal, constraint->refusal(c.value));
  }
}

// refusalOfEach judges the comma-separated parts one by one, whereas refusal takes the text as a
// single choice. So "red,blue" is refused by the latter though both colours are listed.
TEST(ParameterConstraint, CheckboxesAndOrderedListsHoldSeveralChoices) {
  auto choices = ParameterConstraint::parse("(red,green,blue)");
  ASSERT_TRUE(choices);
  EXPECT_EQ("", choices->refusalOfEach("blue, red"));
  // Nothing ticked is a valid state of a checkbox group, so an empty value is taken.
  EXPECT_EQ("", choices->refusalOfEach(""));
  EXPECT_EQ("\"pink\" is not one of red, green, blue", choices->refusalOfEach("red,pink"));
  EXPECT_EQ("\"red,blue\" is not one of red, green, blue", choices->refusal("red,blue"));
  EXPECT_TRUE(ParameterWidget::parse("checkbox")->holdsSeveral());
  EXPECT_TRUE(ParameterWidget::parse("ordered_list")->holdsSeveral());
  EXPECT_FALSE(ParameterWidget::parse("radio")->holdsSeveral());
}

// In a list the reason quotes the faulty element alone: for "0<=x<=1,(a" it names '(a', not the
// whole text.
TEST(ParameterConstraint, MalformedConstraintsAreNamed) {
  const std::pair<const char*, const char*> cases[] = {
      {"(0,1", "constraint '(0,1' opens an enumeration it does not close"},
      {"()", "constraint '()' enumerates nothing"},
      {"x", "constraint 'x' has no bound"},
      {"0<=y<=1", "constraint '0<=y<=1' is neither a range nor an enumeration"},
      {"x=5", "constraint 'x=5' is neither a range nor an enumeration"},
      {"1<=x>=2", "constraint '1<=x>=2' bounds x twice from the same side"},
      {"5<=x<=1", "constraint '5<=x<=1' admits no value"},
      {"0<=x<=1,(a", "constraint '(a' opens an enumeration it does not close"},
  };
  for (const auto& [text, reason] : cases) {
    std::string error;
    EXPECT_FALSE(ParameterConstraint::parse(text, &error).has_value()) << text;
    EXPECT_EQ(reason, error);
  }
}

// A strict bound keeps its number and clears its included flag: 0<x has lowest 0.0 with
// lowestIncluded false.
TEST(ParameterConstraint, RangesAndEnumerationsShowTheirParts) {
  auto range = ParameterConstraint::parse("0<x<=255");
  ASSERT_TRUE(range && range->isRange());
  EXPECT_EQ(0.0, *range->lowest());
  EXPECT_FALSE(range->lowestIncluded());
  EXPECT_EQ(255.0, *range->highest());
  EXPECT_TRUE(range->highestIncluded());
  // A side without a bound is an empty optional, which keeps it apart from a bound of 0.
  EXPECT_FALSE(ParameterConstraint::parse("x<=3")->lowest().has_value());
  auto choices = ParameterConstraint::parse("(none,subpixel)");
  ASSERT_TRUE(choices && choices->isEnumeration());
  EXPECT_EQ((std::vector<std::string>{"none", "subpixel"}), choices->choices());
  // Blanks alone count as no constraint, like the empty text.
  EXPECT_TRUE(ParameterConstraint::parse("  ")->none());
}

// The step is what follows the first dot, so "spin.0.1" means a step of 0.1. An empty text yields
// the text widget.
TEST(ParameterWidget, EveryWidgetOfTheMiddleware) {
  using Kind = ParameterWidget::Kind;
  const struct {
    const char* text;
    Kind kind;
    double step;  // 0: none
  } cases[] = {
      {"text", Kind::Text, 0},
      {"", Kind::Text, 0},
      {"spin", Kind::Spin, 0},
      {"spin.0.1", Kind::Spin, 0.1},
      {"slider.1", Kind::Slider, 1},
      {"slider.10", Kind::Slider, 10},
      {"radio", Kind::Radio, 0},
      {"checkbox", Kind::Checkbox, 0},
      {"ordered_list", Kind::OrderedList, 0},
  };
  for (const auto& c : cases) {
    std::optional<ParameterWidget> widget = ParameterWidget::parse(c.text);
    ASSERT_TRUE(widget.has_value()) << c.text;
    EXPECT_EQ(c.kind, widget->kind) << c.text;
    // An absent step reads as 0 here. That hides nothing, because a written step of 0 is refused
    // in the cases below.
    EXPECT_EQ(c.step, widget->step.value_or(0)) << c.text;
  }
  // A step is refused on a widget that has no use for one, and must be a positive number where it
  // is allowed.
  const std::pair<const char*, const char*> wrong[] = {
      {"dial", "unknown widget 'dial'"},
      {"radio.2", "widget 'radio.2' takes no step"},
      {"slider.0", "widget 'slider.0' has no positive step"},
      {"spin.fast", "widget 'spin.fast' has no positive step"},
  };
  for (const auto& [text, reason] : wrong) {
    std::string error;
    EXPECT_FALSE(ParameterWidget::parse(text, &error).has_value()) << text;
    EXPECT_EQ(reason, error);
  }
}

}  // namespace
}  // namespace rtcontrol
