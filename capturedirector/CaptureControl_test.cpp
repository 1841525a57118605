#include "CaptureControl.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using capture::CaptureControl;
using capture::ImageSource;
using capture::SetSlot;

// Ports, stored sets and status service as the test scripts them.
class FakeIO : public capture::CaptureIO {
 public:
  std::deque<std::string> modeCommands;
  std::deque<std::string> startCommands;
  // Sets waiting in each source's port. A source not mentioned yet counts as zero, because
  // operator[] inserts that value.
  std::map<ImageSource, int> pendingSets;
  std::map<ImageSource, int> setsRead;
  bool setsPassCheck = true;
  bool sendsSucceed = true;
  std::vector<SetSlot> sent;
  std::vector<SetSlot> stored;
  std::deque<std::optional<uint32_t>> answers;  // the last answer repeats
  // When not empty: the answers once a code was acknowledged (a provider keeps its code
  // until told otherwise).
  std::deque<std::optional<uint32_t>> answersAfterAcknowledgement;
  int polls = 0;
  int acknowledgements = 0;
  bool replaced = false;  // taken by the next question

  bool readModeCommand(std::string& command) override { return pop(modeCommands, command); }
  bool readStartCommand(std::string& command) override { return pop(startCommands, command); }
  bool hasNewSet(ImageSource source) override { return pendingSets[source] > 0; }
  // The count is lowered without a check, which relies on the control reading a set only after
  // hasNewSet said there is one.
  void readSet(ImageSource source) override {
    --pendingSets[source];
    ++setsRead[source];
  }
  // The slot is recorded only when the check passes, so the list shows what was really stored.
  bool storeReadSet(ImageSource, SetSlot slot) override {
    if (setsPassCheck) stored.push_back(slot);
    return setsPassCheck;
  }
  // The slot is recorded even when the send is scripted to fail, so this list counts attempts and
  // not deliveries.
  bool sendPairs(SetSlot slot) override {
    sent.push_back(slot);
    return sendsSucceed;
  }
  bool pollStatus(uint32_t& answer) override {
    ++polls;
    // An empty queue stands for no provider at all, while an empty optional in the queue is a
    // single poll without an answer.
    if (answers.empty()) return false;
    const std::optional<uint32_t> next = answers.front();
    // The last entry is never removed, so {0, 1, 2} answers 0, 1, 2, 2 and so on, like a provider
    // that keeps its code.
    if (answers.size() > 1) answers.pop_front();
    if (next) answer = *next;
    return next.has_value();
  }
  // Reports a replacement once and clears the flag in the same step, so a later creation is not
  // ended by it too.
  bool chainReplaced() override { return std::exchange(replaced, false); }
  void acknowledge() override {
    ++acknowledgements;
    // The swap moves the old answers into the second queue, where the clear below discards them. A
    // later acknowledgement then finds that queue empty and leaves the answers alone.
    if (!answersAfterAcknowledgement.empty()) answers.swap(answersAfterAcknowledgement);
    answersAfterAcknowledgement.clear();
  }

 private:
  static bool pop(std::deque<std::string>& queue, std::string& front) {
    if (queue.empty()) return false;
    front = queue.front();
    queue.pop_front();
    return true;
  }
};

constexpr uint32_t kId = 0x5342;
// The default identifier makes the answers of a test come from one provider; passing another one
// plays a different provider.
uint32_t answer(uint32_t code, uint32_t identifier = kId) {
  return contracts::statusAnswer(code, identifier);
}

std::string lines(const std::vector<std::string>& list) {
  std::string text;
  for (const std::string& line : list) text += line + "\n";
  return text;
}

// Runs cycles and returns what they wrote on standard output.
std::string run(CaptureControl& control, int cycles = 1) {
  // The capture takes in all cycles of this call, and the text is returned as one string. Output
  // of setup calls is dropped when their result is ignored.
  testing::internal::CaptureStdout();
  for (int i = 0; i < cycles; ++i) control.runCycle();
  return testing::internal::GetCapturedStdout();
}

class CaptureControlTest : public testing::Test {
 protected:
  // Selects a source, enables creation and starts a creation from one set.
  void startCreating(const char* source, ImageSource port) {
    io.modeCommands.push_back(source);
    io.startCommands.push_back("play");
    // Two cycles are needed because only one command is taken per cycle, the source command first.
    run(control, 2);
    // The set is offered only after creation is enabled; earlier it would be read and dropped. The
    // starting cycle does not poll the status, so answers scripted after this helper are seen from
    // the first one on.
    io.pendingSets[port] = 1;
    run(control);
    ASSERT_EQ(control.creationState(), capture::kCreating);
  }

  // The control keeps a reference to the fake, so the fake is declared first and outlives it.
  FakeIO io;
  CaptureControl control{io};
};

TEST_F(CaptureControlTest, SourceCommandsSelectTheirModeFromEveryMode) {
  const char* commands[] = {"camera", "capture", "cloud", "storeddata"};
  const char* changes[] = {"Status change to camera", "Status change to capture",
                           "Status change to cloud", "Status change to stored data"};
  for (uint16_t from = 0; from < 4; ++from) {
    for (uint16_t to = 0; to < 4; ++to) {
      SCOPED_TRACE(std::string(commands[from]) + " -> " + commands[to]);
      io.modeCommands = {commands[from]};
      // This first run only brings the control into the starting mode; the second one below is the
      // change being checked.
      run(control);
      io.modeCommands = {commands[to]};
      const std::string expected = from == to ? "No status change" : changes[to];
      // The mode is changed before the action writes its lines, so the text shows the new mode.
      // Event and mode numbers are both the target's index here: going to cloud gives InEvent:2
      // and Mode:2.
      EXPECT_EQ(run(control),
                lines({expected, "InEvent:" + std::to_string(to), "Mode:" + std::to_string(to)}));
      EXPECT_EQ(control.mode(), to);
    }
  }
}

TEST_F(CaptureControlTest, CommandsMatchExactlyApartFromCase) {
  struct Case {
    const char* command;
    bool enabledAfter;
    std::string output;
  };
  // The cases build on each other in this order. The last two expect creation to stay enabled
  // because "Play" before them enabled it and an unknown command changes nothing.
  const std::vector<Case> cases = {
      {"PLAY", true, lines({"3D images creation enable", "InEvent:4", "Mode:0"})},
      {"Stop", false, lines({"3D images creation disable", "InEvent:5", "Mode:0"})},
      {"Play", true, lines({"3D images creation enable", "InEvent:4", "Mode:0"})},
      {"play ", true, ""},
      {"stopp", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    io.startCommands = {c.command};
    EXPECT_EQ(run(control), c.output);
    EXPECT_EQ(control.creationEnabled(), c.enabledAfter);
  }
  io.modeCommands = {"Camera "};
  EXPECT_EQ(run(control), "");
}

TEST_F(CaptureControlTest, SourceCommandIsTakenBeforeCreationCommand) {
  io.modeCommands = {"capture"};
  io.startCommands = {"play"};
  // Both commands wait at once, yet this cycle handles only the source command. The other stays
  // queued and is taken by the next cycle.
  EXPECT_EQ(run(control), lines({"Status change to capture", "InEvent:1", "Mode:1"}));
  EXPECT_FALSE(control.creationEnabled());
  EXPECT_EQ(run(control), lines({"3D images creation enable", "InEvent:4", "Mode:1"}));
  EXPECT_TRUE(control.creationEnabled());
}

TEST_F(CaptureControlTest, DropsCameraSetWhileCreationDisabled) {
  io.pendingSets[ImageSource::Camera] = 1;
  // The set is read from its port before the enable flag is looked at, so it is used up without
  // being stored or sent. 65535 is the code for keeping the state.
  EXPECT_EQ(run(control), lines({"3D image creation of camera image", "InEvent:0", "Mode:0",
                                 "auhwRetCode:65535"}));
  EXPECT_EQ(io.setsRead[ImageSource::Camera], 1);
  EXPECT_TRUE(io.sent.empty());
  EXPECT_EQ(control.creationState(), capture::kIdle);
}

TEST_F(CaptureControlTest, StartsCreationOnlyFromSetThatPassesAndIsSent) {
  struct Case {
    const char* what;
    bool passes;
    bool sendSucceeds;
    uint16_t stateAfter;
    // The code written is the next creation state, 1 for creating, or 65535 when the state stays
    // as it is.
    const char* returnCode;
  };
  const std::vector<Case> cases = {
      {"sent", true, true, capture::kCreating, "auhwRetCode:1"},
      {"refused by the check", false, true, capture::kIdle, "auhwRetCode:65535"},
      {"send not delivered", true, false, capture::kIdle, "auhwRetCode:65535"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Brings the control back to camera mode, idle and disabled, so each case has to enable
    // creation again.
    control.reset();
    io.startCommands = {"play"};
    run(control);
    io.setsPassCheck = c.passes;
    io.sendsSucceed = c.sendSucceeds;
    io.pendingSets[ImageSource::Camera] = 1;
    // In the lines of a creation action, "Mode:" shows the state of the creation machine and not
    // the selected source; 0 is idle.
    EXPECT_EQ(run(control),
              lines({"3D image creation of camera image", "InEvent:0", "Mode:0", c.returnCode}));
    EXPECT_EQ(control.creationState(), c.stateAfter);
    // The countdown is set only once the pairs were sent, so a refused or undelivered set leaves
    // it at 0.
    EXPECT_EQ(control.countdown(), c.stateAfter == capture::kCreating ? 30 : 0);
  }
}

TEST_F(CaptureControlTest, CompletesAfterCodesZeroOneTwoOfOneProvider) {
  startCreating("camera", ImageSource::Camera);
  // Codes 0 and 1 make the control remember the identifier. The 2 of the third poll then differs
  // from the last code and carries the same identifier, which makes it a completion.
  io.answers = {answer(0), answer(1), answer(2), answer(2)};
  io.pendingSets[ImageSource::Camera] = 1;  // waits in its port while creating
  EXPECT_EQ(run(control, 2), "");
  EXPECT_EQ(run(control),
            lines({"3D images creation completion!!!", "Judge the result of image creation",
                   "InEvent:3", "Mode:1", "auhwRetCode:0"}));
  EXPECT_EQ(io.acknowledgements, 1);
  EXPECT_EQ(control.creationState(), capture::kIdle);
  EXPECT_EQ(io.setsRead[ImageSource::Camera], 1);  // only the set that started the creation
}

TEST_F(CaptureControlTest, EndsCreationByFailureAnswerOrCountdown) {
  // The error action runs the result action first, so both blocks appear, each with its own return
  // code. The 0 is the idle state, as camera mode has no backup to replay.
  const std::string failureJudgement =
      lines({"Judge the result of image creation", "InEvent:4", "Mode:1", "auhwRetCode:0",
             "Judge the error of image creation", "InEvent:4", "Mode:1", "auhwRetCode:0"});
  struct Case {
    const char* what;
    std::deque<std::optional<uint32_t>> answers;
    // The countdown starts at 30 and fails the creation in the cycle that finds it at 1. That is
    // the 30th, so 29 cycles pass quietly before it.
    int cyclesBefore;  // creating cycles that end nothing
    std::string endLine;
    int acknowledgements;
  };
  const std::vector<Case> cases = {
      {"failed code of the provider",
       {answer(1), answer(3)},
       1,
       "Failed to create the 3D images-object!!!",
       1},
      {"provider gone",
       {answer(0), answer(contracts::kProviderFailedCode)},
       1,
       "Failed to create the 3D images-object!!!",
       1},
      {"completion of another provider",
       {answer(1), answer(2, 0x1111)},
       29,
       "Failed to create the 3D images-object!",
       0},
      {"failed code of another provider",
       {answer(1), answer(3, 0x1111)},
       29,
       "Failed to create the 3D images-object!",
       0},
      {"no provider", {}, 29, "Failed to create the 3D images-object!", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    control.reset();
    io.acknowledgements = 0;
    startCreating("camera", ImageSource::Camera);
    // Set after the helper, this replaces the answers left from the previous case before the first
    // poll of the new creation.
    io.answers = c.answers;
    EXPECT_EQ(run(control, c.cyclesBefore), "");
    EXPECT_EQ(control.creationState(), capture::kCreating);
    EXPECT_EQ(run(control), c.endLine + "\n" + failureJudgement);
    EXPECT_EQ(control.creationState(), capture::kIdle);
    EXPECT_EQ(io.acknowledgements, c.acknowledgements);
  }
}

// A component the pairs went to, started anew and connected again: its creation ends in
// that cycle, not by the countdown, and the set waiting meanwhile is taken next.
TEST_F(CaptureControlTest, ACreationWhoseChainWasStartedAnewEndsAtOnce) {
  startCreating("camera", ImageSource::Camera);
  io.answers = {answer(0)};
  EXPECT_EQ(run(control, 3), "");
  io.pendingSets[ImageSource::Camera] = 1;
  // The poll still answers 0, which decides nothing, so the control goes on to ask about the chain
  // and fails the creation there, long before the countdown of 30 runs out.
  io.replaced = true;
  EXPECT_EQ(run(control),
            lines({"Failed to create the 3D images-object! (a component of the chain was started "
                   "anew)",
                   "Judge the result of image creation", "InEvent:4", "Mode:1", "auhwRetCode:0",
                   "Judge the error of image creation", "InEvent:4", "Mode:1", "auhwRetCode:0"}));
  EXPECT_EQ(control.creationState(), capture::kIdle);
  // No finished or failed code was taken from the provider, so there is nothing to acknowledge.
  EXPECT_EQ(io.acknowledgements, 0);
  run(control);
  EXPECT_EQ(control.creationState(), capture::kCreating);
  EXPECT_EQ(io.sent.size(), 2u);
  // The waiting set starts a creation with a full countdown, not with what was left of the one
  // given up.
  EXPECT_EQ(control.countdown(), capture::CaptureControl::kCreationCycles);
}

// A creation given up by the countdown whose surface is finished later leaves its code with
// the provider; the next creation takes it back and completes on its own result.
TEST_F(CaptureControlTest, ResultLeftByAGivenUpCreationDoesNotStandForTheNext) {
  startCreating("camera", ImageSource::Camera);
  io.answers = {answer(1), answer(2)};
  run(control, 2);
  ASSERT_EQ(control.creationState(), capture::kIdle);
  io.pendingSets[ImageSource::Camera] = 1;
  run(control);
  // Polls without an answer leave only the countdown to end this second creation, in its 30th
  // cycle.
  io.answers = {std::nullopt};
  EXPECT_NE(run(control, 30).find("Failed to create the 3D images-object!\n"), std::string::npos);
  ASSERT_EQ(control.creationState(), capture::kIdle);
  // The single acknowledgement belongs to the first creation; running out of cycles sends none.
  EXPECT_EQ(io.acknowledgements, 1);

  io.pendingSets[ImageSource::Camera] = 1;
  run(control);
  io.answers = {answer(2)};
  // The first poll finds the old 2 and acknowledges it without an event, which switches the fake
  // to these answers. The second poll gives 0 and remembers the identifier, and the third gives a
  // new 2 that completes the creation.
  io.answersAfterAcknowledgement = {answer(0), answer(2)};
  EXPECT_EQ(run(control, 2), "");
  EXPECT_EQ(io.acknowledgements, 2);
  EXPECT_EQ(run(control),
            lines({"3D images creation completion!!!", "Judge the result of image creation",
                   "InEvent:3", "Mode:1", "auhwRetCode:0"}));
  EXPECT_EQ(io.acknowledgements, 3);

  // The same for a failed code left behind.
  io.pendingSets[ImageSource::Camera] = 1;
  run(control);
  io.answers = {answer(3)};
  io.answersAfterAcknowledgement = {answer(1), answer(2)};
  EXPECT_EQ(run(control, 2), "");
  // Position 0 means that the completion line opens the output of this cycle, with nothing written
  // ahead of it.
  EXPECT_EQ(run(control).find("3D images creation completion!!!\n"), 0u);
}

TEST_F(CaptureControlTest, ReplaysCaptureBackupAfterCompletion) {
  startCreating("capture", ImageSource::Capture);
  io.answers = {answer(1)};
  io.pendingSets[ImageSource::Capture] = 1;
  // A set arriving during a creation is stored as the backup instead of being sent, and the
  // creation goes on.
  EXPECT_EQ(run(control),
            lines({"Back up the image of capture", "InEvent:1", "Mode:1", "auhwRetCode:65535"}));
  EXPECT_TRUE(control.captureBackupValid());
  io.answers = {answer(2)};
  // The completion finds a valid backup and sends it at once. The code 65535 keeps the machine in
  // the creating state, without a pass through idle.
  EXPECT_EQ(run(control),
            lines({"3D images creation completion!!!", "Judge the result of image creation",
                   "InEvent:3", "Mode:1", "Recreate the 3D image", "auhwRetCode:65535"}));
  EXPECT_EQ(control.creationState(), capture::kCreating);
  // The replay uses the backup up, so the same set is not sent again after the next completion.
  EXPECT_FALSE(control.captureBackupValid());
  EXPECT_EQ(control.countdown(), 30);
  EXPECT_EQ(io.sent, (std::vector<SetSlot>{SetSlot::Current, SetSlot::CaptureBackup}));
  // Without a fresh backup the next completion ends the creation.
  io.answers = {answer(1), answer(2)};
  // The replay counts as a new creation, whose first answer may not be a finished code. The 1
  // satisfies that, and the 2 in the second cycle completes it.
  run(control, 2);
  EXPECT_EQ(control.creationState(), capture::kIdle);
}

TEST_F(CaptureControlTest, StopDuringCreationBlocksBackupAndReplay) {
  startCreating("cloud", ImageSource::Cloud);
  io.answers = {answer(1)};
  io.startCommands = {"stop"};
  // Stopping does not abort the running creation; it only clears the enable flag that backing up
  // and replaying look at.
  run(control);
  io.pendingSets[ImageSource::Cloud] = 1;
  EXPECT_EQ(run(control),
            lines({"Back up the image of cloud", "InEvent:2", "Mode:1", "auhwRetCode:65535"}));
  // One read started the creation and the other took the set that was then not stored.
  EXPECT_EQ(io.setsRead[ImageSource::Cloud], 2);  // read, then dropped
  EXPECT_FALSE(control.cloudBackupValid());
  io.answers = {answer(2)};
  run(control);
  EXPECT_EQ(control.creationState(), capture::kIdle);
  EXPECT_EQ(io.sent.size(), 1u);
}

TEST_F(CaptureControlTest, LiveTakesTheNewestSetAndTheNextWithoutWaitingForTheStatus) {
  control.setLive(true);
  io.modeCommands.push_back("camera");
  io.startCommands.push_back("play");
  run(control, 2);
  io.pendingSets[ImageSource::Camera] = 3;  // two older sets wait before the newest
  // One cycle empties the port: the first read is followed by two more while sets are waiting, so
  // two are counted as dropped and the third is sent.
  const std::string out = run(control);
  EXPECT_EQ(io.setsRead[ImageSource::Camera], 3);
  EXPECT_EQ(io.sent, std::vector<SetSlot>{SetSlot::Current});
  EXPECT_EQ(control.creationState(), capture::kIdle);
  EXPECT_EQ(control.droppedSets(), 2u);
  // The code is 65535 although the set was sent, because in live mode the machine never enters the
  // creating state.
  EXPECT_EQ(out, lines({"3D image creation of camera image", "InEvent:0", "Mode:0",
                        "Sets dropped for newer ones: 2 (2 since activation)",
                        "auhwRetCode:65535"}));
  // The next set goes out in the next cycle, with no poll of the status service between.
  io.pendingSets[ImageSource::Camera] = 1;
  run(control);
  EXPECT_EQ(io.sent.size(), 2u);
  EXPECT_EQ(io.polls, 0);
  EXPECT_EQ(control.droppedSets(), 2u);
  // A reset clears the count of dropped sets but leaves live mode as it was set.
  control.reset();
  EXPECT_EQ(control.droppedSets(), 0u);
}

TEST_F(CaptureControlTest, FixedCyclesTakeOneSetAndWaitForTheStatus) {
  startCreating("camera", ImageSource::Camera);
  // While a creation runs, new camera sets are not even looked at, so the one read counted below
  // is the set that started it.
  io.pendingSets[ImageSource::Camera] = 2;
  run(control);
  EXPECT_EQ(io.setsRead[ImageSource::Camera], 1);  // the others wait in the port
  EXPECT_EQ(io.polls, 1);
  EXPECT_EQ(control.droppedSets(), 0u);
}

}  // namespace
