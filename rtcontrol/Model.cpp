/*
 * Translates component states to and from words and looks values up in name/value lists.
 * parseState takes its words from stateName, so the spelling is kept in one place.
 */
#include "Model.h"

#include <cctype>

namespace rtcontrol {

std::string stateName(State state) {
  switch (state) {
    case State::Created:
      return "Created";
    case State::Inactive:
      return "Inactive";
    case State::Active:
      return "Active";
    case State::Error:
      return "Error";
    case State::Unknown:
      return "Unknown";
    case State::Unreachable:
      return "Unreachable";
    case State::NotAnswering:
      return "NotAnswering";
  }
  return "Unknown";
}

bool parseState(const std::string& word, State& state) {
  std::string lower;
  for (char c : word) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Unknown, Unreachable and NotAnswering are left out, so those words return false and leave
  // state untouched.
  for (State candidate : {State::Created, State::Inactive, State::Active, State::Error}) {
    std::string name = stateName(candidate);
    // Lowering the first letter is enough because these four names have no other capital: "ACTIVE"
    // and "Active" both meet "active".
    name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    if (lower == name) {
      state = candidate;
      return true;
    }
  }
  return false;
}

std::string findValue(const std::vector<NameValue>& list, const std::string& name,
                      const std::string& fallback) {
  for (const auto& entry : list)
    if (entry.name == name) return entry.value;
  return fallback;
}

}  // namespace rtcontrol
