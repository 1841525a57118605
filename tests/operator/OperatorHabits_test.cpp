// The operator tool's habits from the middleware's own shell, on real programs: listing a
// naming context, the long form of cat, removing a connection by its id (one the real
// shell made too), recording a port into a data log and playing it into another port, and
// watching states change.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/testing/ProcessFixture.h"

using namespace testsupport;

namespace {

// Runs rtctl as a separate process against two live components and compares its exit code and its
// exact or partial output with what an operator should see. The fixture starts both programs
// before each test and learns the host's naming context from a listing, since that name differs
// between machines; the tests build their paths from it. Commands that end by themselves go
// through tool or, where the test judges the exit code itself, run. Recording and watching go
// through background, and there the test must wait for a visible effect before its next step, or
// the values or state changes would come too early to be seen.
const char* const kProbe = "RtmProbe0.rtc";
const char* const kFitter = "WarpFitter0.rtc";
// Needed only by the last part of the discon test, which is skipped when bin/rtcon below this path
// cannot be executed.
const std::string kRtshellKit = RTSHELL_KIT;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class OperatorHabitsProcess : public ProcessTest {
 protected:
  void SetUp() override {
    // The address is kept while a second program starts, so start must return references that
    // later starts leave valid.
    probe = &start(programPath("rtm_probe"), dir + "/probe", {});
    start(programPath("warpfitter"), dir + "/fitter", {});
    std::smatch context;
    const std::string ls = tool({"ls"}).out;
    // The class without slashes captures just the last path element before the probe:
    // /host:port/myhost.host_cxt/RtmProbe0 gives myhost.host_cxt. A failed ASSERT in SetUp keeps
    // the test body from running with an empty context.
    ASSERT_TRUE(std::regex_search(ls, context, std::regex(R"(([^\s/]+\.host_cxt)/RtmProbe0)")))
        << ls;
    hostContext = context[1];
  }
  CommandResult run(const std::vector<std::string>& args) { return rtctl(ns, args); }
  // rtctl running beside the test, as an operator leaves it running in a terminal.
  std::unique_ptr<Program> background(const std::vector<std::string>& args) {
    // The naming-service option has to stand before the verb, so the caller's arguments are
    // appended after it.
    std::vector<std::string> command = {"-n", ns.address()};
    command.insert(command.end(), args.begin(), args.end());
    return std::make_unique<Program>(programPath("rtctl"), dir, command);
  }
  // The id of the first connection cat shows for the component.
  std::string connectorId(const std::string& component) {
    // The match points into the text it searched, so the output of cat is held in a named string
    // until the id has been copied out. Without a match the test is marked failed but goes on with
    // an empty id.
    std::smatch id;
    const std::string cat = tool({"cat", component}).out;
    EXPECT_TRUE(std::regex_search(cat, id, std::regex(R"(, id ([^)]+)\))"))) << cat;
    return id.size() > 1 ? id[1].str() : "";
  }
  std::string hostContext;  // "myhost.host_cxt"
  Program* probe = nullptr;
};

TEST_F(OperatorHabitsProcess, LsListsANamingContextAndCatLongShowsTheProperties) {
  EXPECT_EQ(tool({"ls", hostContext}).out, "RtmProbe0.rtc  Inactive\nWarpFitter0.rtc  Inactive\n");
  const std::string root = "/" + ns.address();
  EXPECT_EQ(tool({"ls", root}).out, hostContext + "/\n");
  EXPECT_EQ(tool({"ls", "/"}).out, ns.address() + "/\n");
  // One command with both kinds of argument: a context prints a heading, without the trailing
  // slash given here, and bare names below it; a wildcard prints each match with its context.
  // WarpFitter0 therefore appears twice.
  CommandResult both = tool({"ls", "-l", root + "/" + hostContext + "/", "Warp*"});
  EXPECT_EQ(both.out, root + "/" + hostContext + ":\n" +
                          "RtmProbe0.rtc  Inactive  ports 12  connections 0  1000 Hz\n"
                          "WarpFitter0.rtc  Inactive  ports 2  connections 0  1000 Hz\n" +
                          hostContext +
                          "/WarpFitter0.rtc  Inactive  ports 2  connections 0  1000 Hz\n");
  // Components by name stay listed with their paths.
  EXPECT_EQ(tool({"ls", kFitter}).out, hostContext + "/WarpFitter0.rtc  Inactive\n");
  CommandResult none = run({"ls", "other.host_cxt"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_TRUE(contains(none.err, "other.host_cxt is not in the naming service")) << none.err;

  // An explicit subscription type gives the long listing a known connection property to show.
  tool({"con", std::string(kProbe) + ":StringOut", std::string(kFitter) + ":SaveAffineFilename",
        "--prop", "dataport.subscription_type=new"});
  const std::string brief = tool({"cat", kFitter}).out;
  const std::string details = tool({"cat", "-l", kFitter}).out;
  EXPECT_FALSE(contains(brief, " = IDL:")) << brief;
  EXPECT_TRUE(contains(details, "  category: Image\n  properties:\n")) << details;
  EXPECT_TRUE(contains(details, "\n    instance_name = WarpFitter0\n")) << details;
  EXPECT_TRUE(contains(details,
                       "  port WarpFitter0.SaveAffineFilename: DataInPort IDL:RTC/TimedString:1.0\n"
                       "    port.port_type = DataInPort\n"))
      << details;
  // Between the connection's line and the property only lines indented by six spaces may come, so
  // the property must belong to this connection and not to a later port.
  EXPECT_TRUE(std::regex_search(
      details, std::regex(R"(\n    connected to RtmProbe0\.StringOut \([^\n]*\)\n(      [^\n]*\n)*)"
                          R"(      dataport\.subscription_type = new\n)")))
      << details;
  EXPECT_FALSE(contains(details, "IOR:")) << details;
  // The long form only adds lines: the short one's lines are all there, in their order.
  std::istringstream longLines(details), shortLines(brief);
  std::string longLine, shortLine;
  while (std::getline(shortLines, shortLine)) {
    // The long text is never rewound, which is what checks the order: short lines A, C are found
    // in A, B, C, but C, A are not, because looking for A runs to the end.
    while (std::getline(longLines, longLine) && longLine != shortLine) {}
    EXPECT_EQ(longLine, shortLine) << details;
  }

  CommandResult version = run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "rtctl 1.0\n");
}

TEST_F(OperatorHabitsProcess, DisconRemovesOneConnectionByItsIdEvenOneTheRealShellMade) {
  const std::string out = std::string(kProbe) + ":StringOut";
  const std::string in = std::string(kFitter) + ":SaveAffineFilename";
  tool({"con", out, in});
  tool({"con", std::string(kProbe) + ":StringOut",
        std::string(kFitter) + ":CorrespondencePointData"});
  EXPECT_EQ(connectionCount(kFitter), 2);
  // By the component that holds it, and then by the port.
  tool({"discon", kFitter, connectorId(kFitter)});
  EXPECT_EQ(connectionCount(kFitter), 1);
  // Both connections start at StringOut, so this port holds the remaining one whichever was
  // removed first. The id is read anew for the same reason.
  tool({"discon", out, connectorId(kFitter)});
  EXPECT_EQ(connectionCount(kFitter), 0);
  CommandResult unknown = run({"discon", in, "no-such-id"});
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_EQ(unknown.err, "rtctl: discon: " + in + " holds no connection with id no-such-id\n");

  const std::string rtcon = kRtshellKit + "/bin/rtcon";
  if (access(rtcon.c_str(), X_OK) != 0) GTEST_SKIP() << "no rtshell kit at " << kRtshellKit;
  // Inherited by rtcon, so that Python writes no bytecode files into the kit.
  setenv("PYTHONDONTWRITEBYTECODE", "1", 1);
  // rtcon gets no -n option; the path itself names the naming service.
  const std::string path = "/" + ns.address() + "/" + hostContext + "/";
  CommandResult made = runCommand(
      rtcon, {path + kProbe + ":StringOut", path + kFitter + ":SaveAffineFilename"}, dir);
  ASSERT_EQ(made.exitCode, 0) << made.err;
  EXPECT_EQ(connectionCount(kFitter), 1);
  tool({"discon", in, connectorId(kFitter)});
  EXPECT_EQ(connectionCount(kFitter), 0);
  EXPECT_EQ(connectionCount(kProbe), 0);
}

TEST_F(OperatorHabitsProcess, ValuesRecordedFromOutPortsArePlayedBackIntoInPorts) {
  activate(kProbe, *probe);
  // The probe echoes each in port to its out port: what comes out is recorded.
  const std::string log = dir + "/values.log";
  std::unique_ptr<Program> recorder =
      background({"log", "-f", log, std::string(kProbe) + ":StringOut",
                  std::string(kProbe) + ":ShortOut", "--count", "3"});
  // The recorder makes its two connections in its own time, and values injected before both exist
  // would be missing from the log. The sleeps alone allow 10 s.
  for (int attempt = 0; attempt < 200 && connectionCount(kProbe) < 2; ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(connectionCount(kProbe), 2) << recorder->transcript();
  // The short first: played back without its time, it would come after the string the
  // probe reads first in the same cycle.
  inject(std::string(kProbe) + ":ShortIn", "--short", {"-7"});
  inject(std::string(kProbe) + ":StringIn", "--string", {"first words"});
  inject(std::string(kProbe) + ":StringIn", "--string", {"last words"});
  ASSERT_TRUE(recorder->waitForExit(20)) << recorder->transcript();
  EXPECT_EQ(recorder->stop(), 0);
  EXPECT_EQ(recorder->outLines(), std::vector<std::string>{log + ": 3 values recorded"});

  const std::string shown = tool({"log", "-f", log, "--show"}).out;
  // Ports are numbered in the order of the command line, values in the order of arrival, so port 1
  // supplies value 1. Its 10 bytes are a time stamp of two 4-byte integers and a 2-byte short.
  EXPECT_TRUE(std::regex_search(
      shown, std::regex("^port 0: RtmProbe0.rtc:StringOut IDL:RTC/TimedString:1.0 little-endian\n"
                        "port 1: RtmProbe0.rtc:ShortOut IDL:RTC/TimedShort:1.0 little-endian\n"
                        "value 1: [-0-9]+ [:.0-9]+ RtmProbe0.rtc:ShortOut, 10 bytes\n  -7\n"
                        "value 2: .* RtmProbe0.rtc:StringOut, [0-9]+ bytes\n  first words\n"
                        "value 3: .*\n  last words\n$")))
      << shown;

  // Out of StringOut and ShortOut, into StringIn and ShortIn, in the recorded order.
  const int strings = probe->countLine("received StringIn: last words");
  tool({"log", "-f", log, "--play", std::string(kProbe) + ":StringIn",
        std::string(kProbe) + ":ShortIn"});
  EXPECT_TRUE(probe->waitForLineCount("received StringIn: last words", strings + 1, 5))
      << probe->transcript();
  std::vector<std::string> received;
  for (const auto& line : probe->outLines())
    if (line.rfind("received ", 0) == 0) received.push_back(line);
  // Guards the step back of three from the end below. Earlier lines stem from the injected values;
  // the last three are the playback.
  ASSERT_GE(received.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(received.end() - 3, received.end()),
            (std::vector<std::string>{"received ShortIn: -7", "received StringIn: first words",
                                      "received StringIn: last words"}));
  EXPECT_EQ(connectionCount(kProbe), 0) << "playing left a connection behind";

  // A log into the wrong number or type of ports, and a file that is no log.
  CommandResult one = run({"log", "-f", log, "-p", std::string(kProbe) + ":StringIn"});
  EXPECT_EQ(one.exitCode, 2);
  EXPECT_TRUE(contains(one.err,
                       "holds 2 recorded ports (RtmProbe0.rtc:StringOut, "
                       "RtmProbe0.rtc:ShortOut)"))
      << one.err;
  CommandResult crossed = run({"log", "-f", log, "-p", std::string(kProbe) + ":ShortIn",
                               std::string(kProbe) + ":StringIn"});
  EXPECT_EQ(crossed.exitCode, 1);
  EXPECT_TRUE(contains(crossed.err, "takes IDL:RTC/TimedShort:1.0, not IDL:RTC/TimedString:1.0"))
      << crossed.err;
  CommandResult foreign = run({"log", "-f", dir + "/probe/rtc.conf", "--show"});
  EXPECT_EQ(foreign.exitCode, 1);
  EXPECT_EQ(foreign.err, "rtctl: '" + dir +
                             "/probe/rtc.conf' is not a data log of rtctl (its "
                             "first line is not 'rtctl data log 1')\n");
}

TEST_F(OperatorHabitsProcess, WatchPrintsEachChangeOfStateAsItHappens) {
  std::unique_ptr<Program> watcher = background({"watch", hostContext, "--period", "0.05"});
  const std::string probePath = hostContext + "/RtmProbe0.rtc";
  ASSERT_TRUE(watcher->waitForOutput("  " + probePath + "  Inactive")) << watcher->transcript();
  // Both first states must be printed before anything changes; otherwise the first look could
  // already find the probe Active, and no change would be reported.
  ASSERT_TRUE(watcher->waitForOutput("  " + hostContext + "/WarpFitter0.rtc  Inactive"));
  tool({"act", kProbe});
  // Waiting here also keeps the two changes apart: an activation and deactivation between two
  // looks would leave nothing to print.
  EXPECT_TRUE(watcher->waitForOutput("  " + probePath + "  Inactive -> Active"))
      << watcher->transcript();
  tool({"deact", kProbe});
  EXPECT_TRUE(watcher->waitForOutput("  " + probePath + "  Active -> Inactive"))
      << watcher->transcript();
  EXPECT_EQ(watcher->stop(), 0) << "SIGTERM ends watching normally";
  const std::vector<std::string> lines = watcher->outLines();
  // Two first states and two changes make four lines, so index 2 is the activation.
  ASSERT_EQ(lines.size(), 4u) << watcher->transcript();
  EXPECT_TRUE(
      std::regex_match(lines[2], std::regex(R"(\d\d:\d\d:\d\d\.\d{3}  \S+  Inactive -> Active)")))
      << lines[2];
}

}  // namespace
