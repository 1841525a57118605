#include "Stages.h"

#include "Console.h"

namespace common {

void reportStage3(uint8_t prevStage, const std::string& failureLine) {
  if (prevStage != 3) writeLine(failureLine);
}

void reportWrongStage(uint8_t stage, uint8_t prevStage) {
  if (stage != prevStage) writeLine("ERROR: Wrong value of the stage variable");
}

}  // namespace common
