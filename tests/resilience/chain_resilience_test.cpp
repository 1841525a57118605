// The live chain when one of its programs stalls, dies or loses its naming service: the
// fault costs what it must (a set, a creation) and the next good set goes through again.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "tests/resilience/LiveChain.h"
#include "tests/testing/ProcessTestSupport.h"

using resilience::componentOf;
using resilience::LiveChain;
using testsupport::NamingService;

namespace {

const char* const kNotConnected =
    "data port is not connected. please check the connect of data port!";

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

  NamingService ns_;
  std::unique_ptr<LiveChain> chain_;
};

// A matcher stopped for 30 s makes the set sent meanwhile fail at CaptureDirector (its
// put times out); the link stays, so the set sent after it resumes goes through.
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
  EXPECT_EQ(chain_->sendSetThrough(), "");
}

// ShapeRecovery killed and started again: loading the system profile connects the new one,
// and the links to the dead one cost nothing more than a line each.
// A program of the live chain killed, started again and restored by loading the profile,
// the director's connections to it included: the next set gives its shape. A matcher or
// the surface builder is killed holding the set in flight, which its creation loses; the
// director gives that creation up as soon as the restored program is connected again, not
// by its countdown. How long the next shape takes is printed (the figure of a restore),
// not asserted.
struct Restore {
  const char* program;
  const char* holdingLine;  // printed once the program holds the set; empty: no set in flight
};
void PrintTo(const Restore& restore, std::ostream* out) { *out << restore.program; }

class RestoredProgram : public ChainResilience, public ::testing::WithParamInterface<Restore> {};

TEST_P(RestoredProgram, GivesTheNextShapeAfterTheProfileIsLoaded) {
  const std::string name = GetParam().program;
  const std::string holding = GetParam().holdingLine;
  startWiredChain();
  testsupport::Program& killed = chain_->program(name);
  if (!holding.empty()) {
    const int before = killed.countLine(holding);
    chain_->sendSet();
    ASSERT_TRUE(killed.waitForLineCount(holding, before + 1, 30)) << killed.transcript();
  }
  kill(killed.pid(), SIGKILL);
  ASSERT_TRUE(killed.waitForExit(10));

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
  if (!holding.empty()) {
    EXPECT_EQ(director.countLine("Failed to create the 3D images-object! (a component of the "
                                 "chain was started anew)"),
              1)
        << director.transcript();
  }
  EXPECT_EQ(director.countLine("Failed to create the 3D images-object!"), 0)
      << director.transcript();
  const testsupport::CommandResult check = chain_->tool(
      {"check", std::string(PROJECT_SOURCE_DIR) + "/systems/ThreeViewShapes.xml"}, false);
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
}

const Restore kRestores[] = {
    {"capturedirector", ""},
    {"pairmatcher", "2DCDP process success"},
    {"pairmatcher2", "2DCDP process success"},
    {"shaperecovery", ""},
    {"surfacebuilder", "ReqCreation3DObjResultStatus: 1"},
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
