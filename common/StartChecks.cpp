/*
 * Checks execution rates and condenses the CORBA layer's start-up messages, answering with text
 * that is empty when there is nothing to report. The text form of the rate check only parses and
 * leaves the limits to the numeric form.
 */
#include "StartChecks.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>

namespace common {

std::string rateRefusal(double rate) {
  if (!std::isfinite(rate)) return "is no finite number";
  if (rate < kLowestRate) {
    char lowest[32];
    std::snprintf(lowest, sizeof lowest, "%g", kLowestRate);
    return std::string("is below the lowest rate, ") + lowest + " Hz";
  }
  return "";
}

std::string rateRefusal(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  const double rate = std::strtod(begin, &end);
  while (end != nullptr && (*end == ' ' || *end == '\t')) ++end;
  // "10 Hz" stops strtod at the H and is refused; blanks after a number were skipped above.
  if (end == begin || end == nullptr || *end != '\0') return "is no number";
  return rateRefusal(rate);
}

std::string startFailureReason(const std::vector<std::string>& messages) {
  static const std::regex prefix(
      R"(^omniORB: (\(\d+\) )?(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d+)?: )?)");
  static const std::regex errorWord(R"(^(Error: |ORB_init failed: ))");
  std::string reason;
  for (const std::string& message : messages) {
    std::string text = std::regex_replace(message, prefix, "");
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '.'))
      text.pop_back();
    // Tested before the next line cuts "Error: ", which would remove the mark that ends the loop.
    const bool error = std::regex_search(text, errorWord);
    text = std::regex_replace(text, std::regex(R"(^Error: )"), "");
    if (text.empty()) continue;
    reason += (reason.empty() ? "" : "; ") + text;
    if (error) break;
  }
  return reason;
}

}  // namespace common
