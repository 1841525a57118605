// Lines of the staged execution cycle shared by the components.
#pragma once

#include <cstdint>
#include <string>

namespace common {

// Stage 3 (failed): the failure line is written in the first cycle spent there only.
void reportStage3(uint8_t prevStage, const std::string& failureLine);

// A stage outside 1 to 3 is reported once per change, not every cycle.
void reportWrongStage(uint8_t stage, uint8_t prevStage);

// One cycle of the common staged pattern: stage 1 waits for input, stage 2 processes,
// stage 3 reports the failure once, other values are reported once per change. Afterwards
// prevStage holds the stage this cycle ran in.
template <typename Wait, typename Process>
void runStagedCycle(uint8_t& stage, uint8_t& prevStage, const std::string& failureLine, Wait&& wait,
                    Process&& process) {
  const uint8_t ranIn = stage;
  switch (ranIn) {
    case 1:
      wait();
      break;
    case 2:
      process();
      break;
    case 3:
      reportStage3(prevStage, failureLine);
      break;
    default:
      reportWrongStage(ranIn, prevStage);
      break;
  }
  prevStage = ranIn;
}

}  // namespace common
