// The staged execution cycle of the components: stage 1 waits for input, stage 2
// processes, stage 3 follows a processing run (the failed stage of most components).
#pragma once

#include <cstdint>
#include <string>

namespace common {

// How a stage outside 1 to 3 is reported: once per change of the stage variable, or in
// every cycle spent there.
enum class WrongStageReport { OncePerChange, EveryCycle };

// Writes "ERROR: Wrong value of the stage variable" as the component reports it.
void reportWrongStage(uint8_t stage, uint8_t prevStage, WrongStageReport report);

// One cycle. enterStage3 runs only in the first cycle spent in stage 3 (when prevStage is
// not 3): a failure is reported once, and a stage 3 that always returns to stage 1 runs in
// every visit. Afterwards prevStage holds the stage this cycle ran in.
template <typename Wait, typename Process, typename EnterStage3>
void runStages(uint8_t& stage, uint8_t& prevStage, Wait&& wait, Process&& process,
               EnterStage3&& enterStage3,
               WrongStageReport report = WrongStageReport::OncePerChange) {
  const uint8_t ranIn = stage;
  switch (ranIn) {
    case 1:
      wait();
      break;
    case 2:
      process();
      break;
    case 3:
      if (prevStage != 3) enterStage3();
      break;
    default:
      reportWrongStage(ranIn, prevStage, report);
      break;
  }
  prevStage = ranIn;
}

// Writes the failure line of stage 3 (a component's "<Name> RTC process was failed").
class FailureLine {
 public:
  explicit FailureLine(const char* line) : m_line(line) {}
  void operator()() const;

 private:
  const char* m_line;
};

}  // namespace common
