/*
 * Writes the error lines of the stage cycle; a wrong stage is reported again according to the
 * chosen report mode.
 */
#include "Stages.h"

#include "Console.h"

namespace common {

void reportWrongStage(uint8_t stage, uint8_t prevStage, WrongStageReport report) {
  if (report == WrongStageReport::EveryCycle || stage != prevStage) {
    writeLine("ERROR: Wrong value of the stage variable");
  }
}

void FailureLine::operator()() const { writeLine(m_line); }

}  // namespace common
