#include "CaptureTransitions.h"

#include <algorithm>
#include <cctype>

namespace capture {

// Actions: 0 no change, 1 to 4 the source changes, 5 and 6 creation on and off.
const Transition MODE_TRANSITIONS[kModeEventCount][kModeStateCount] = {
    //                    camera         capture        cloud          stored data
    /* camera      */ {{kKeep, 0}, {0, 1}, {0, 1}, {0, 1}},
    /* capture     */ {{1, 2}, {kKeep, 0}, {1, 2}, {1, 2}},
    /* cloud       */ {{2, 3}, {2, 3}, {kKeep, 0}, {2, 3}},
    /* stored data */ {{3, 4}, {3, 4}, {3, 4}, {kKeep, 0}},
    /* play        */ {{kKeep, 5}, {kKeep, 5}, {kKeep, 5}, {kKeep, 5}},
    /* stop        */ {{kKeep, 6}, {kKeep, 6}, {kKeep, 6}, {kKeep, 6}},
};

// No entry changes the state; the actions return it. Actions: 7 to 9 start a creation
// from a source, 10 and 11 judge its end, 12 and 13 back up a set arriving meanwhile.
const Transition CREATION_TRANSITIONS[kCreationEventCount][kCreationStateCount] = {
    //                          idle                 creating
    /* camera set arrived  */ {{kKeep, 7}, {kKeep, kNoAction}},
    /* capture set arrived */ {{kKeep, 8}, {kKeep, 12}},
    /* cloud set arrived   */ {{kKeep, 9}, {kKeep, 13}},
    /* creation complete   */ {{kKeep, kNoAction}, {kKeep, 10}},
    /* creation failed     */ {{kKeep, kNoAction}, {kKeep, 11}},
};

namespace {

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

uint16_t modeEventOf(const std::string& command) {
  const std::string word = lowerCase(command);
  if (word == "camera") return kCameraCommand;
  if (word == "capture") return kCaptureCommand;
  if (word == "cloud") return kCloudCommand;
  if (word == "storeddata") return kStoredDataCommand;
  return kNoModeEvent;
}

uint16_t startEventOf(const std::string& command) {
  const std::string word = lowerCase(command);
  if (word == "play") return kPlayCommand;
  if (word == "stop") return kStopCommand;
  return kNoModeEvent;
}

}  // namespace capture
