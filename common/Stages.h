// Lines of the staged execution cycle shared by the components.
#pragma once

#include <cstdint>
#include <string>

namespace common {

// Stage 3 (failed): the failure line is written in the first cycle spent there only.
void reportStage3(uint8_t prevStage, const std::string& failureLine);

// A stage outside 1 to 3 is reported once per change, not every cycle.
void reportWrongStage(uint8_t stage, uint8_t prevStage);

}  // namespace common
