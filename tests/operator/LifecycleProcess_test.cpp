// The operator tool's state changes on either runtime: a change that leaves a component in
// Error exits 1 with a line naming the component and the state, whatever the change; the
// deactivations of several components, by name or by profile, are under way at once.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/testing/ProcessFixture.h"

using namespace testsupport;

namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class LifecycleProcess : public ProcessTest {
 protected:
  // The probe under its own instance name, in a directory of its own.
  Program& startProbe(const std::string& name) {
    return start(programPath("lifecycle_probe"), dir + "/" + name,
                 {{"probe.instance_name", name}});
  }
  CommandResult run(const std::vector<std::string>& args) { return rtctl(ns, args); }
  std::string stateOf(const std::string& component) {
    const std::string out = run({"ls", component}).out;
    const size_t gap = out.find("  ");
    return gap == std::string::npos ? out : out.substr(gap + 2, out.find('\n') - gap - 2);
  }
};

struct Step {
  std::vector<std::string> args;  // the verb, then what follows the component's name
  int exitCode;
  std::string line;   // a part of standard error of a change that fails, beside the state
  std::string state;  // the state afterwards (not looked at when empty)
};

TEST_F(LifecycleProcess, EveryChangeThatEndsInErrorExitsOneAndNamesTheState) {
  const std::string probe = "Failing0", name = probe + ".rtc";
  // The 1.1 middleware takes no notice of onDeactivated's answer: the component is
  // Inactive after a failed deactivation there.
  const bool deactivationFails = PROJECT_BUNDLED_RUNTIME;
  const std::vector<std::vector<Step>> cases = {
      {{{"conf", "set", "fail_in", "activate,reset"}, 0, "", "Inactive"},
       {{"act"}, 1, "act " + name + ": state Error", "Error"},
       {{"reset", "--timeout", "1"}, 1, "reset " + name + ": state Error after 1 s", "Error"},
       {{"deact"}, 1, "deact " + name + ": PRECONDITION_NOT_MET, state Error", "Error"}},
      {{{"act"}, 0, "", "Active"},
       {{"conf", "set", "fail_in", "execute"}, 0, "", ""},
       {{"wait", "--state", "error"}, 0, "", "Error"},
       {{"deact"}, 1, "deact " + name + ": PRECONDITION_NOT_MET, state Error", "Error"},
       {{"reset"}, 0, "", "Inactive"}},
      {{{"conf", "set", "fail_in", "deactivate"}, 0, "", "Inactive"},
       {{"act"}, 0, "", "Active"},
       deactivationFails ? Step{{"deact"}, 1, "deact " + name + ": ", "Error"}
                         : Step{{"deact"}, 0, "", "Inactive"}},
  };
  for (const auto& steps : cases) {
    Program& program = startProbe(probe);
    for (const auto& step : steps) {
      std::string command;
      for (const auto& arg : step.args) command += " " + arg;
      SCOPED_TRACE(command);
      std::vector<std::string> args = {step.args[0], name};
      args.insert(args.end(), step.args.begin() + 1, step.args.end());
      const CommandResult result = run(args);
      EXPECT_EQ(result.exitCode, step.exitCode) << result.err;
      if (step.exitCode != 0) {
        EXPECT_TRUE(contains(result.err, step.line)) << result.err;
        EXPECT_TRUE(contains(result.err, "state " + step.state)) << result.err;
      }
      if (!step.state.empty()) {
        EXPECT_EQ(stateOf(name), step.state) << program.transcript();
      }
    }
    tool({"exit", name});
    ASSERT_TRUE(program.waitForExit(20)) << program.transcript();
  }
}

// Each probe's onDeactivated makes its own file and then waits for the other's: one
// deactivation after the other would leave the first waiting for a file that never comes.
TEST_F(LifecycleProcess, DeactivationsOfSeveralComponentsAreUnderWayAtOnce) {
  const std::string first = "First0", second = "Second0";
  startProbe(first);
  startProbe(second);
  const std::string gates[] = {dir + "/first.gate", dir + "/second.gate"};
  const auto openGates = [&] {
    for (const auto& gate : gates) std::filesystem::remove(gate);
    tool({"conf", first + ".rtc", "set", "deact_makes", gates[0]});
    tool({"conf", first + ".rtc", "set", "deact_waits_for", gates[1]});
    tool({"conf", second + ".rtc", "set", "deact_makes", gates[1]});
    tool({"conf", second + ".rtc", "set", "deact_waits_for", gates[0]});
    tool({"act", first + ".rtc", second + ".rtc"});
  };

  openGates();
  CommandResult deact = run({"deact", first + ".rtc", second + ".rtc"});
  EXPECT_EQ(deact.exitCode, 0) << deact.err << transcripts();
  EXPECT_EQ(stateOf(first + ".rtc"), "Inactive");
  EXPECT_EQ(stateOf(second + ".rtc"), "Inactive");

  const std::string profile = dir + "/two.xml";
  tool({"save", profile, first + ".rtc", second + ".rtc"});
  openGates();
  CommandResult stop = run({"stop", profile});
  EXPECT_EQ(stop.exitCode, 0) << stop.err << transcripts();
  EXPECT_TRUE(contains(stop.out, "deactivated " + first + "\n")) << stop.out;
  EXPECT_TRUE(contains(stop.out, "deactivated " + second + "\n")) << stop.out;
  EXPECT_EQ(stateOf(first + ".rtc"), "Inactive");
  EXPECT_EQ(stateOf(second + ".rtc"), "Inactive");
}

// wait with several names: every one must reach the state within the one timeout, and each
// that does not is named on a line of its own, the others not at all.
TEST_F(LifecycleProcess, WaitForSeveralComponentsNamesEachThatMissesTheState) {
  startProbe("First0");
  startProbe("Second0");
  tool({"wait", "First0.rtc", "--state", "inactive", "--timeout", "30"});
  tool({"wait", "Second0.rtc", "--state", "inactive", "--timeout", "30"});
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> errLines;  // standard error, line by line
  };
  const std::vector<Case> cases = {
      {{"wait", "First0.rtc", "Second0.rtc", "--state", "inactive"}, 0, {}},
      {{"act", "First0.rtc"}, 0, {}},
      {{"wait", "First0.rtc", "Second0.rtc", "--state", "active", "--timeout", "0.5"},
       1,
       {"rtctl: Second0.rtc is Inactive, not Active after 0.5 s"}},
      {{"wait", "Second0.rtc", "Gone0.rtc", "First0.rtc", "--state", "inactive", "--timeout",
        "0.5"},
       1,
       {"", "rtctl: First0.rtc is Active, not Inactive after 0.5 s"}},
      {{"act", "Second0.rtc"}, 0, {}},
      {{"wait", "Second0.rtc", "First0.rtc", "--state", "active", "--timeout", "5"}, 0, {}},
  };
  for (const auto& step : cases) {
    std::string command;
    for (const auto& arg : step.args) command += " " + arg;
    SCOPED_TRACE(command);
    const CommandResult result = run(step.args);
    EXPECT_EQ(result.exitCode, step.exitCode) << result.err;
    std::vector<std::string> lines;
    for (size_t from = 0, end; from < result.err.size(); from = end + 1) {
      end = result.err.find('\n', from);
      if (end == std::string::npos) end = result.err.size();
      lines.push_back(result.err.substr(from, end - from));
    }
    ASSERT_EQ(lines.size(), step.errLines.size()) << result.err;
    for (size_t i = 0; i < lines.size(); ++i) {
      // An empty expectation is a line naming the component that is not bound.
      if (step.errLines[i].empty())
        EXPECT_TRUE(contains(lines[i], "Gone0.rtc")) << lines[i];
      else
        EXPECT_EQ(lines[i], step.errLines[i]);
    }
  }
}

}  // namespace
