// The live chain when one of its programs stalls, dies or loses its naming service: the
// fault costs what it must (a set, a creation) and the next good set goes through again.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "tests/resilience/LiveChain.h"
#include "tests/testing/ProcessTestSupport.h"

using resilience::componentOf;
using resilience::LiveChain;
using testsupport::NamingService;

namespace {

const char* const kNotConnected =
    "data port is not connected. please check the connect of data port!";

// On resuming, a stalled program of the middleware still takes up the put that ran out of
// time at its sender, while the sender's disconnection deletes the in port's servant under
// it: omniORB then ends the program ("a servant has been deleted that is still activated").
// A fault of the middleware's in port, not of the programs: such a run is skipped.
bool abortedByTheMiddleware(testsupport::Program& program) {
  if (program.running()) return false;
  for (const auto& line : program.errLines())
    if (line.find("a servant has been deleted that is still activated") != std::string::npos)
      return true;
  return false;
}
const char* const kAbortedByTheMiddleware =
    "the middleware's in port aborted the resumed program (its servant was deleted during a "
    "put): see abortedByTheMiddleware";

int countErrLine(const testsupport::Program& program, const std::string& line) {
  int count = 0;
  for (const auto& l : program.errLines()) count += l == line;
  return count;
}

class ChainResilience : public ::testing::Test {
 protected:
  void SetUp() override {
    chain_ =
        std::make_unique<LiveChain>(testsupport::makeTempDir("chain-resilience"), ns_.address());
  }
  void startWiredChain() {
    chain_->startAll();
    chain_->wire();
    chain_->activateAndPlay();
    const auto sent = std::chrono::steady_clock::now();
    const std::string missing = chain_->sendSetThrough();
    ASSERT_EQ(missing, "") << "the first set";
    std::printf("first shape of the chain: %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count());
  }
  // The middleware's out ports drop a connection whose put failed (here: ran into its
  // deadline), and a receiver that cannot be told keeps its half, so there the operator
  // loads the profile again once the stalled program answers (checking it first names
  // what was lost); the bundled runtime keeps such connections. False when the
  // middleware aborted the stalled program as it resumed (abortedByTheMiddleware).
  bool reconnectAfterStall(const std::string& stalled, const std::string& lost) {
    if (PROJECT_BUNDLED_RUNTIME) return true;
    testsupport::Program& program = chain_->program(stalled);
    const testsupport::CommandResult answer =
        chain_->tool({"wait", componentOf(stalled), "--state", "active", "--timeout", "30"}, false);
    if (answer.exitCode != 0 && abortedByTheMiddleware(program)) return false;
    EXPECT_EQ(answer.exitCode, 0) << answer.err << program.transcript();
    const testsupport::CommandResult check = chain_->tool(
        {"check", std::string(PROJECT_SOURCE_DIR) + "/systems/ThreeViewShapes.xml"}, false);
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_EQ(check.out, lost + "\n");
    chain_->wire();
    return true;
  }

  NamingService ns_;
  std::unique_ptr<LiveChain> chain_;
};

// A matcher stopped for 30 s makes the set sent meanwhile fail at CaptureDirector (its
// put times out) without stopping it; the set sent after the matcher resumes goes through.
TEST_F(ChainResilience, ReceiverStalledFor30SecondsTakesTheNextSet) {
  startWiredChain();
  testsupport::Program& director = chain_->program("capturedirector");
  testsupport::Program& matcher = chain_->program("pairmatcher");

  kill(matcher.pid(), SIGSTOP);
  const auto stopped = std::chrono::steady_clock::now();
  chain_->sendSet();
  ASSERT_TRUE(director.waitForErrLine(kNotConnected, 25)) << director.transcript();
  std::this_thread::sleep_until(stopped + std::chrono::seconds(30));
  kill(matcher.pid(), SIGCONT);
  // What the matcher had taken in before it stopped may still reach the chain.
  chain_->waitUntilQuiet("pairmatcher", 4, 20);
  chain_->waitUntilQuiet("surfacebuilder", 2, 20);
  if (!reconnectAfterStall("pairmatcher",
                           "connection CaptureDirector0.ImgOut_2dcdp1 -> PairMatcher0.ImgIn_2dcdp: "
                           "held by one of its ports (profile: both)"))
    GTEST_SKIP() << kAbortedByTheMiddleware;

  const int notConnected = countErrLine(director, kNotConnected);
  const std::string missing = chain_->sendSetThrough();
  EXPECT_EQ(missing, "");
  EXPECT_EQ(countErrLine(director, kNotConnected), notConnected) << director.transcript();
}

// SurfaceBuilder stopped: every status poll runs into its deadline, the countdown runs
// out with its failure lines; once it resumes the next set goes through.
TEST_F(ChainResilience, CountdownEndsWithItsFailureLinesWhileSurfaceBuilderIsStopped) {
  chain_->setKeys("capturedirector", {{"serviceport.call_timeout", "0.3"}});
  startWiredChain();
  testsupport::Program& director = chain_->program("capturedirector");
  testsupport::Program& builder = chain_->program("surfacebuilder");

  kill(builder.pid(), SIGSTOP);
  const int unanswered = director.countLine("Unknown exception.");
  chain_->sendSet();
  const bool gaveUp = director.waitForLine("Failed to create the 3D images-object!", 90);
  kill(builder.pid(), SIGCONT);
  ASSERT_TRUE(gaveUp) << director.transcript();
  ASSERT_TRUE(director.waitForLine("Judge the error of image creation")) << director.transcript();
  EXPECT_GE(director.countLine("Unknown exception.") - unanswered, 29) << director.transcript();
  EXPECT_EQ(director.countLine("3D images creation completion!!!"), 1);

  chain_->waitUntilQuiet("surfacebuilder", 3, 30);
  chain_->waitUntilQuiet("capturedirector", 2, 30);
  if (!reconnectAfterStall("surfacebuilder",
                           "missing connection ShapeRecovery0.ImgOut -> SurfaceBuilder0.ImgIn"))
    GTEST_SKIP() << kAbortedByTheMiddleware;
  EXPECT_EQ(chain_->sendSetThrough(), "");
}

// A program of the live chain killed, started again and restored by loading the profile,
// the director's connections to it included: the next set gives its shape. Each program but
// the director is killed holding the set in flight, which its creation loses; the creation
// is given up as soon as the restored program is connected again, not by the director's
// countdown. ShapeRecovery is held stopped until both matchers send it the set, as its own
// run is too quick to be caught. How long the next shape takes is printed (the figure of a
// restore), not asserted.
struct Restore {
  const char* program;
  const char* holdingLine;  // printed once the set is held; empty: no set in flight
  bool stoppedForTheSet;    // the program holds the set stopped, the matchers print the line
  const char* givenUpLine;  // the director's, for the creation of the set held
};
void PrintTo(const Restore& restore, std::ostream* out) { *out << restore.program; }

class RestoredProgram : public ChainResilience, public ::testing::WithParamInterface<Restore> {
 protected:
  // The set sent and held by the program, which is then killed.
  void killHoldingTheSet(testsupport::Program& killed) {
    const Restore& restore = GetParam();
    if (*restore.holdingLine == '\0') {
      kill(killed.pid(), SIGKILL);
      return;
    }
    std::vector<testsupport::Program*> holders = {&killed};
    if (restore.stoppedForTheSet) {
      holders = {&chain_->program("pairmatcher"), &chain_->program("pairmatcher2")};
      kill(killed.pid(), SIGSTOP);
    }
    std::vector<int> before;
    for (testsupport::Program* holder : holders)
      before.push_back(holder->countLine(restore.holdingLine));
    chain_->sendSet();
    for (size_t k = 0; k < holders.size(); ++k) {
      EXPECT_TRUE(holders[k]->waitForLineCount(restore.holdingLine, before[k] + 1, 30))
          << holders[k]->transcript();
    }
    kill(killed.pid(), SIGKILL);
  }
};

TEST_P(RestoredProgram, GivesTheNextShapeAfterTheProfileIsLoaded) {
  const std::string name = GetParam().program;
  startWiredChain();
  testsupport::Program& killed = chain_->program(name);
  killHoldingTheSet(killed);
  ASSERT_TRUE(killed.waitForExit(10));
  ASSERT_FALSE(HasFailure());
  chain_->start(name);
  chain_->wire();
  chain_->tool({"act", componentOf(name)});
  chain_->tool({"wait", componentOf(name), "--state", "active", "--timeout", "20"});
  if (name == "capturedirector") {  // the source and the creation command are not in a profile
    const std::string cd = componentOf(name);
    chain_->tool({"inject", cd + ":ModeIn_3DSystem", "--string", "camera"});
    chain_->tool({"inject", cd + ":StartIn_3DSystem", "--string", "play"});
    ASSERT_TRUE(chain_->program(name).waitForLine("3D images creation enable"));
  }
  const auto sent = std::chrono::steady_clock::now();
  EXPECT_EQ(chain_->sendSetThrough(), "");
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
  RecordProperty("first_shape_after_restore_s", std::to_string(seconds));
  std::printf("first shape after %s was restored: %.1f s\n", name.c_str(), seconds);
  // The set in flight was given up when the restored program was connected, not by the
  // countdown (whose line would have come before the next shape).
  testsupport::Program& director = chain_->program("capturedirector");
  if (*GetParam().holdingLine != '\0') {
    EXPECT_EQ(director.countLine(GetParam().givenUpLine), 1) << director.transcript();
  }
  EXPECT_EQ(director.countLine("Failed to create the 3D images-object!"), 0)
      << director.transcript();
  const testsupport::CommandResult check = chain_->tool(
      {"check", std::string(PROJECT_SOURCE_DIR) + "/systems/ThreeViewShapes.xml"}, false);
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
}

const char kGivenUpAsStartedAnew[] =
    "Failed to create the 3D images-object! (a component of the chain was started anew)";
const Restore kRestores[] = {
    {"capturedirector", "", false, ""},
    {"pairmatcher", "2DCDP process success", false, kGivenUpAsStartedAnew},
    {"pairmatcher2", "2DCDP process success", false, kGivenUpAsStartedAnew},
    // Reported failed by the surface builder, which the restored program is connected to.
    {"shaperecovery", "STAGE3: Creating multi-camera image data", true,
     "Failed to create the 3D images-object!!!"},
    {"surfacebuilder", "ReqCreation3DObjResultStatus: 1", false, kGivenUpAsStartedAnew},
};
INSTANTIATE_TEST_SUITE_P(EachOfTheLiveChain, RestoredProgram, ::testing::ValuesIn(kRestores),
                         [](const ::testing::TestParamInfo<Restore>& info) {
                           return std::string(info.param.program);
                         });

// Every binding lost: the programs bind themselves again, the tool finds them, and the
// connections between them never depended on the naming service.
TEST_F(ChainResilience, NamingServiceRestartedEmptyIsFilledAgain) {
  for (const auto& program : resilience::kChainPrograms)
    chain_->setKeys(program, {{"naming.update.interval", "2"}});
  startWiredChain();
  ns_.restart();  // starts empty; the programs bind again within their update interval
  for (const auto& program : resilience::kChainPrograms) {
    chain_->tool({"wait", componentOf(program), "--state", "active", "--timeout", "30"});
  }
  EXPECT_EQ(chain_->sendSetThrough(), "");
}

}  // namespace
