/*
 * Parses the text descriptions of configuration parameters and checks values against them.
 * ParameterConstraint::parse splits the text at its top-level commas and gives each part to
 * parseOne, which yields no constraint, a range or an enumeration; several parts become a list of
 * such elements. refusal and refusalOfEach split values by the same rule and leave the verdict on
 * a single element to elementRefusal, where an empty string means accepted. ParameterWidget::parse
 * is separate and reads a widget name with an optional step.
 */
#include "ParameterDescription.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace rtcontrol {

namespace {

std::string trimmed(const std::string& text) {
  const char* blanks = " \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Splits at the commas outside parentheses.
std::vector<std::string> topLevelParts(const std::string& text) {
  // Starts with one part, so the result is never empty: "" gives one empty part, and "a,,b" gives
  // three with an empty middle. "0<=x<=1, (a,b)" gives two, as the comma inside the parentheses
  // does not split.
  std::vector<std::string> parts(1);
  int depth = 0;
  for (char c : text) {
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0)
      parts.emplace_back();
    else
      parts.back() += c;
  }
  for (auto& part : parts) part = trimmed(part);
  return parts;
}

std::optional<double> number(const std::string& text) {
  std::string t = trimmed(text);
  if (t.empty()) return std::nullopt;
  char* end = nullptr;
  double value = std::strtod(t.c_str(), &end);
  // The whole text must be a finite number: "5 mm" stops before its end and is refused, as are
  // "inf" and "nan".
  if (*end != '\0' || !std::isfinite(value)) return std::nullopt;
  return value;
}

bool fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// One side of "x": a comparison and a number, as "100>=" (before x) or "<=100" (after x).
struct Bound {
  bool lower = false;  // x must be above the number
  bool included = false;
  double value = 0;
};

// Reads the text on one side of x. "100>=" before x gives value 100, included, from above; "0<"
// before x gives 0, strict, from below. bound is written only once the side has proved valid.
bool parseBound(const std::string& side, bool beforeX, Bound& bound) {
  std::string s = trimmed(side);
  // The operator stands next to x: at the end of the left side, at the start of the right.
  size_t length = 0;
  char op = 0;
  if (beforeX) {
    if (s.size() >= 2 && s[s.size() - 1] == '=') {
      op = s[s.size() - 2];
      length = 2;
    } else if (!s.empty()) {
      op = s.back();
      length = 1;
    }
  } else {
    if (!s.empty()) op = s[0];
    length = s.size() >= 2 && s[1] == '=' ? 2 : 1;
  }
  // Also refuses an empty side, where op is still 0, and a lone equals sign: "100=" takes '0' as
  // its operator.
  if (op != '<' && op != '>') return false;
  std::string digits = beforeX ? s.substr(0, s.size() - length) : s.substr(length);
  std::optional<double> value = number(digits);
  if (!value) return false;
  bound.value = *value;
  bound.included = length == 2;
  // "5<x" and "x>5" bound from below; "5>x" and "x<5" from above.
  bound.lower = (op == '<') == beforeX;
  return true;
}

// %g drops trailing zeros, so a limit reads "100" in a refusal and not "100.000000".
std::string numberText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

std::optional<ParameterConstraint> ParameterConstraint::parse(const std::string& text,
                                                              std::string* error) {
  std::vector<std::string> parts = topLevelParts(text);
  // A single part does not become a list, so its value is later checked whole.
  if (parts.size() == 1) return parseOne(parts[0], error);
  ParameterConstraint list;
  list.kind_ = Kind::List;
  list.text_ = trimmed(text);
  for (const auto& part : parts) {
    std::optional<ParameterConstraint> element = parseOne(part, error);
    // One bad element refuses the whole list. An empty part is not bad: "0<=x<=1," is a list of
    // two whose second element accepts anything.
    if (!element) return std::nullopt;
    list.elements_.push_back(*element);
  }
  return list;
}

std::optional<ParameterConstraint> ParameterConstraint::parseOne(const std::string& raw,
                                                                 std::string* error) {
  ParameterConstraint constraint;
  const std::string text = trimmed(raw);
  constraint.text_ = text;
  if (text.empty()) return constraint;
  if (text.front() == '(') {
    // A second opening parenthesis is refused too, so enumerations do not nest.
    if (text.back() != ')' || text.find('(', 1) != std::string::npos) {
      fail(error, "constraint '" + text + "' opens an enumeration it does not close");
      return std::nullopt;
    }
    constraint.kind_ = Kind::Enumeration;
    // The outer parentheses come off first, or their commas would not split. Empty words are
    // dropped: "(a,,b)" offers a and b.
    for (const auto& word : topLevelParts(text.substr(1, text.size() - 2)))
      if (!word.empty()) constraint.choices_.push_back(word);
    if (constraint.choices_.empty()) {
      fail(error, "constraint '" + text + "' enumerates nothing");
      return std::nullopt;
    }
    return constraint;
  }
  // "<=100" and ">=0" leave x to the reader.
  std::string withX = text.find('x') == std::string::npos ? "x" + text : text;
  // Splits at the first x: "0<=x<=100" gives "0<=" and "<=100", hence low 0 and high 100, both
  // included.
  size_t x = withX.find('x');
  std::string sides[2] = {trimmed(withX.substr(0, x)), trimmed(withX.substr(x + 1))};
  constraint.kind_ = Kind::Range;
  bool bounded = false;
  for (int side = 0; side < 2; ++side) {
    if (sides[side].empty()) continue;
    Bound bound;
    if (!parseBound(sides[side], side == 0, bound)) {
      fail(error, "constraint '" + text + "' is neither a range nor an enumeration");
      return std::nullopt;
    }
    // The direction of the bound picks the slot, not the side it was written on, so "100>=x>=0"
    // fills high from the left and low from the right. "5<x>3" finds low already taken and is
    // refused.
    std::optional<double>& slot = bound.lower ? constraint.low_ : constraint.high_;
    if (slot) {
      fail(error, "constraint '" + text + "' bounds x twice from the same side");
      return std::nullopt;
    }
    slot = bound.value;
    (bound.lower ? constraint.lowIncluded_ : constraint.highIncluded_) = bound.included;
    bounded = true;
  }
  // Reached by a bare "x", where both sides are empty.
  if (!bounded) {
    fail(error, "constraint '" + text + "' has no bound");
    return std::nullopt;
  }
  // "5<=x<=1" is refused here, while "5<=x<=5" passes and admits just 5.
  if (constraint.low_ && constraint.high_ && *constraint.low_ > *constraint.high_) {
    fail(error, "constraint '" + text + "' admits no value");
    return std::nullopt;
  }
  return constraint;
}

std::string ParameterConstraint::refusal(const std::string& value) const {
  // Outside a list the value is one element, commas included: "a,b" does not meet "(a,b)" here,
  // though refusalOfEach accepts it.
  if (kind_ != Kind::List) return elementRefusal(trimmed(value));
  std::vector<std::string> items = topLevelParts(value);
  // The counts must agree before the loop below, which uses one index for both vectors.
  if (items.size() != elements_.size())
    return "\"" + value + "\" has " + std::to_string(items.size()) + " elements, " + text_ +
           " wants " + std::to_string(elements_.size());
  for (size_t i = 0; i < items.size(); ++i) {
    // For "0<=x<=1, (a,b)" the value "2, a" gives: element 1: "2" is greater than 1 (0<=x<=1).
    std::string why = elements_[i].elementRefusal(items[i]);
    if (!why.empty()) return "element " + std::to_string(i + 1) + ": " + why;
  }
  return "";
}

std::string ParameterConstraint::refusalOfEach(const std::string& value) const {
  // Without this test an empty selection would be split into one empty item, which an enumeration
  // refuses.
  if (trimmed(value).empty()) return "";
  for (const auto& item : topLevelParts(value)) {
    std::string why = elementRefusal(item);
    if (!why.empty()) return why;
  }
  return "";
}

// Expects a value already trimmed, since choices are compared exactly, case included. refusal
// takes a list apart before coming here.
std::string ParameterConstraint::elementRefusal(const std::string& value) const {
  const std::string shown = "\"" + value + "\"";
  if (kind_ == Kind::None) return "";
  if (kind_ == Kind::Enumeration) {
    for (const auto& choice : choices_)
      if (choice == value) return "";
    std::string list;
    for (const auto& choice : choices_) list += (list.empty() ? "" : ", ") + choice;
    return shown + " is not one of " + list;
  }
  std::optional<double> v = number(value);
  if (!v) return shown + " is not a number (" + text_ + ")";
  // A missing bound is not tested. With "0<x" the value 0 is refused as not greater than 0; with
  // "0<=x" it passes.
  if (low_ && (lowIncluded_ ? *v < *low_ : *v <= *low_))
    return shown + (lowIncluded_ ? " is less than " : " is not greater than ") + numberText(*low_) +
           " (" + text_ + ")";
  if (high_ && (highIncluded_ ? *v > *high_ : *v >= *high_))
    return shown + (highIncluded_ ? " is greater than " : " is not less than ") +
           numberText(*high_) + " (" + text_ + ")";
  return "";
}

std::optional<ParameterWidget> ParameterWidget::parse(const std::string& raw, std::string* error) {
  const std::string text = trimmed(raw);
  size_t dot = text.find('.');
  const std::string name = text.substr(0, dot);
  ParameterWidget widget;
  // Names are matched through widgetName, so a new kind needs an entry here as well as a case
  // there.
  static const ParameterWidget::Kind kinds[] = {Kind::Text,  Kind::Spin,     Kind::Slider,
                                                Kind::Radio, Kind::Checkbox, Kind::OrderedList};
  // An empty name counts as known and keeps the default kind, Text.
  bool known = name.empty();
  for (Kind kind : kinds)
    if (widgetName(kind) == name) {
      widget.kind = kind;
      known = true;
    }
  if (!known) {
    fail(error, "unknown widget '" + text + "'");
    return std::nullopt;
  }
  if (dot == std::string::npos) return widget;
  if (widget.kind != Kind::Spin && widget.kind != Kind::Slider) {
    fail(error, "widget '" + text + "' takes no step");
    return std::nullopt;
  }
  // Everything after the first dot is the step, so "spin.0.1" gives 0.1. "slider." and "slider.0"
  // are refused.
  std::optional<double> step = number(text.substr(dot + 1));
  if (!step || *step <= 0) {
    fail(error, "widget '" + text + "' has no positive step");
    return std::nullopt;
  }
  widget.step = step;
  return widget;
}

std::string widgetName(ParameterWidget::Kind kind) {
  switch (kind) {
    case ParameterWidget::Kind::Spin:
      return "spin";
    case ParameterWidget::Kind::Slider:
      return "slider";
    case ParameterWidget::Kind::Radio:
      return "radio";
    case ParameterWidget::Kind::Checkbox:
      return "checkbox";
    case ParameterWidget::Kind::OrderedList:
      return "ordered_list";
    case ParameterWidget::Kind::Text:
      break;
  }
  return "text";
}

}  // namespace rtcontrol
