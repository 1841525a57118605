// The descriptions a component gives of its configuration parameters, in the middleware's
// own syntax: the constraint (conf.__constraints__.<name>) that a value must meet, and the
// widget (conf.__widget__.<name>) an editor shows for it. Plain text in, plain values out.
//
// Constraints:
//   ""                    none
//   "0<=x<=100"           range; either bound may be left out or strict: "x>=0", "x<5",
//                         "0<x", "<=100" (x implied), "100>=x>=0"
//   "(a,b,c)"             enumeration: the value is one of the words
//   "0<=x<=1, (a,b)"      a list: one constraint per comma-separated element of the value
// Widgets: "text", "spin", "slider", "radio", "checkbox", "ordered_list"; "spin" and
// "slider" may carry a step ("slider.10", "spin.0.1"). A checkbox or an ordered list of an
// enumeration holds several of its choices, separated by commas.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace rtcontrol {

class ParameterConstraint {
 public:
  // The constraint, or nullopt with the reason in *error.
  static std::optional<ParameterConstraint> parse(const std::string& text,
                                                  std::string* error = nullptr);

  // Empty when value meets the constraint, else one line that says why not.
  std::string refusal(const std::string& value) const;
  // The same for each comma-separated element of value (none is fine): the value of a
  // checkbox or an ordered list whose constraint enumerates the choices.
  std::string refusalOfEach(const std::string& value) const;

  bool none() const { return kind_ == Kind::None; }
  bool isRange() const { return kind_ == Kind::Range; }
  bool isEnumeration() const { return kind_ == Kind::Enumeration; }
  bool isList() const { return kind_ == Kind::List; }
  const std::optional<double>& lowest() const { return low_; }
  const std::optional<double>& highest() const { return high_; }
  bool lowestIncluded() const { return lowIncluded_; }
  bool highestIncluded() const { return highIncluded_; }
  const std::vector<std::string>& choices() const { return choices_; }
  const std::vector<ParameterConstraint>& elements() const { return elements_; }
  const std::string& text() const { return text_; }

 private:
  enum class Kind { None, Range, Enumeration, List };
  static std::optional<ParameterConstraint> parseOne(const std::string& text, std::string* error);
  std::string elementRefusal(const std::string& value) const;

  Kind kind_ = Kind::None;
  std::optional<double> low_, high_;
  bool lowIncluded_ = true, highIncluded_ = true;
  std::vector<std::string> choices_;
  std::vector<ParameterConstraint> elements_;
  std::string text_;
};

struct ParameterWidget {
  enum class Kind { Text, Spin, Slider, Radio, Checkbox, OrderedList };
  Kind kind = Kind::Text;
  std::optional<double> step;  // of a spin or a slider, when given

  // The widget, or nullopt with the reason in *error ("" is a text box).
  static std::optional<ParameterWidget> parse(const std::string& text,
                                              std::string* error = nullptr);
  // Whether the value is a comma-separated selection of the constraint's elements.
  bool holdsSeveral() const { return kind == Kind::Checkbox || kind == Kind::OrderedList; }
};

// "text", "spin", "slider", "radio", "checkbox", "ordered_list".
std::string widgetName(ParameterWidget::Kind kind);

}  // namespace rtcontrol
