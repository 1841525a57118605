// The operator tool on real programs beside real naming services: systems saved and
// restored as profiles, names and wildcards across several naming services, changes of
// state that outlast the components' own waiting, refused duplicate connections, values
// held until a slow component has read them, and errors that name their cause.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <fstream>
#include <regex>
#include <sstream>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "tests/testing/ProcessFixture.h"

using namespace testsupport;

namespace {

const char* const kProbe = "RtmProbe0.rtc";
const char* const kFitter = "WarpFitter0.rtc";

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string readFile(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// A profile without what differs between two saves of the same system.
std::string withoutDatesAndIds(const std::string& profile) {
  return std::regex_replace(profile,
                            std::regex(R"(rts:(creationDate|updateDate|connectorId)="[^"]*")"), "");
}

int countOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class OperatorProcess : public ProcessTest {
 protected:
  // The probe in its own directory, and WarpFitter (a program of the system) in another.
  Program& startProbe(const std::map<std::string, std::string>& conf = {}) {
    return start(programPath("rtm_probe"), dir + "/probe", conf);
  }
  Program& startFitter(const std::map<std::string, std::string>& conf = {}) {
    return start(programPath("warpfitter"), dir + "/fitter", conf);
  }
  CommandResult run(const std::vector<std::string>& args) { return rtctl(ns, args); }
  // rtctl with an explicit naming-service option (or none: then from the environment).
  CommandResult runWith(const std::vector<std::string>& args) {
    return runCommand(programPath("rtctl"), args, dir);
  }
};

TEST_F(OperatorProcess,
       SaveThenLoadRestoresConnectionsAndConfigurationAndLoadingTwiceChangesNothing) {
  startProbe();
  startFitter();
  tool({"con", std::string(kProbe) + ":StringOut", std::string(kFitter) + ":SaveAffineFilename",
        "--prop", "dataport.subscription_type=new"});
  tool({"conf", kProbe, "set", "message", "saved"});
  const std::string saved = dir + "/system.xml";
  tool({"save", saved});
  const std::string first = readFile(saved);
  EXPECT_TRUE(contains(first, "rts:instanceName=\"RtmProbe0\"")) << first;
  EXPECT_TRUE(contains(first, "rts:data=\"saved\"")) << first;
  EXPECT_TRUE(contains(first, "rtsExt:name=\"dataport.subscription_type\" rtsExt:value=\"new\""))
      << first;
  EXPECT_FALSE(contains(first, "IOR:")) << "the profile keeps the references the ports exchanged";
  tool({"check", saved});

  // The system drifts: the connection is gone, a value changed, another connection added.
  tool({"discon", std::string(kProbe) + ":StringOut"});
  tool({"conf", kProbe, "set", "message", "changed"});
  tool({"con", std::string(kProbe) + ":StringOut",
        std::string(kFitter) + ":CorrespondencePointData"});
  CommandResult drift = run({"check", saved});
  EXPECT_EQ(drift.exitCode, 1);
  EXPECT_TRUE(contains(
      drift.out, "missing connection RtmProbe0.StringOut -> WarpFitter0.SaveAffineFilename\n"))
      << drift.out;
  EXPECT_TRUE(
      contains(drift.out, "configuration RtmProbe0 default.message: changed (profile: saved)"))
      << drift.out;
  EXPECT_TRUE(contains(
      drift.out, "extra connection RtmProbe0.StringOut - WarpFitter0.CorrespondencePointData"))
      << drift.out;

  CommandResult load = tool({"load", saved});
  EXPECT_TRUE(contains(load.out, "connected RtmProbe0.StringOut to WarpFitter0.SaveAffineFilename"))
      << load.out;
  EXPECT_TRUE(contains(load.out, "set RtmProbe0 default.message = saved")) << load.out;
  EXPECT_EQ(tool({"load", saved}).out, "") << "a second load changed something";
  tool({"discon", std::string(kProbe) + ":StringOut",
        std::string(kFitter) + ":CorrespondencePointData"});
  tool({"check", saved});
  EXPECT_EQ(connectionCount(kFitter), 1) << "the connection was doubled";

  // Saved again, the restored system gives the same profile but for dates and ids.
  const std::string again = dir + "/again.xml";
  tool({"save", again});
  EXPECT_EQ(withoutDatesAndIds(readFile(again)), withoutDatesAndIds(first));
}

// A connection joins two ports whichever of them a tool named first. Made from the in port,
// its ports come in the other order than the profile's source and target: it is still the
// profile's connection to check and to load, not a missing and an extra one.
TEST_F(OperatorProcess, AConnectionIsTheSameWhicheverPortWasNamedFirst) {
  startProbe();
  startFitter();
  tool({"con", std::string(kFitter) + ":SaveAffineFilename", std::string(kProbe) + ":StringOut"});
  const std::string saved = dir + "/system.xml";
  tool({"save", saved});
  EXPECT_TRUE(contains(readFile(saved), "rts:portName=\"RtmProbe0.StringOut\""));
  CommandResult check = run({"check", saved});
  EXPECT_EQ(check.exitCode, 0) << check.out;
  EXPECT_TRUE(contains(check.out, "the system matches (2 components, 1 connections)")) << check.out;
  EXPECT_EQ(tool({"load", saved}).out, "");
  EXPECT_EQ(connectionCount(kFitter), 1);
}

// A profile's execution rate with no period a clock counts is refused with a line; the
// component keeps its rate.
TEST_F(OperatorProcess, LoadRefusesARateNearZero) {
  startProbe();
  const std::string saved = dir + "/system.xml";
  tool({"save", saved});
  const std::string slow = dir + "/slow.xml";
  std::ofstream(slow) << std::regex_replace(readFile(saved), std::regex(R"(rts:rate="[^"]*")"),
                                            "rts:rate=\"1e-300\"");
  CommandResult load = run({"load", slow});
  EXPECT_EQ(load.exitCode, 1);
  EXPECT_TRUE(contains(load.err, "the rate 1e-300 Hz is below the lowest rate, 1e-06 Hz"))
      << load.err;
  EXPECT_TRUE(contains(tool({"ls", "-l"}).out, "1000 Hz"));
}

TEST_F(OperatorProcess, LoadNamesEachMissingComponentAndStartStopFollowTheProfile) {
  startProbe();
  Program& fitter = startFitter();
  const std::string saved = dir + "/system.xml";
  tool({"save", saved, "Rtm*", "Warp*"});
  tool({"start", saved});
  EXPECT_TRUE(contains(tool({"ls"}).out, "/WarpFitter0.rtc  Active"));
  tool({"check", saved, "--state", "active"});
  tool({"stop", saved});
  CommandResult inactive = run({"check", saved, "--state", "active"});
  EXPECT_EQ(inactive.exitCode, 1);
  EXPECT_TRUE(contains(inactive.out, "state of WarpFitter0: Inactive (expected Active)"))
      << inactive.out;

  kill(fitter.pid(), SIGKILL);  // it leaves its name behind
  fitter.stop();
  CommandResult load = run({"load", saved});
  EXPECT_EQ(load.exitCode, 1);
  EXPECT_EQ(countOf(load.err, "\n"), 1) << load.err;
  EXPECT_TRUE(contains(load.err, "missing component WarpFitter0")) << load.err;
  // The name of the killed program is left behind; del unbinds it, not a live one.
  EXPECT_EQ(run({"del", kProbe}).exitCode, 1);
  tool({"del", kFitter});
  EXPECT_FALSE(contains(tool({"ls"}).out, "WarpFitter0"));
}

TEST_F(OperatorProcess, StartAndStopFollowTheOrderOfTheProfile) {
  startProbe();
  startFitter();
  const std::string saved = dir + "/system.xml";
  tool({"save", saved});
  std::string profile = readFile(saved);
  // The fitter first, the probe once the fitter is active; the other way round to stop.
  const std::string order = R"(
    <rts:Activation>
        <rts:targets xsi:type="rtsExt:condition_ext" rts:sequence="2">
            <rts:TargetComponent rts:id="0" rts:instanceName="RtmProbe0" rts:componentId="x"/>
            <rts:Preceding rts:sendingTiming="SYNC" rts:timeout="5000">
                <rts:PrecedingComponents rts:id="0" rts:instanceName="WarpFitter0" rts:componentId="y"/>
            </rts:Preceding>
        </rts:targets>
        <rts:targets xsi:type="rtsExt:condition_ext" rts:sequence="1">
            <rts:TargetComponent rts:id="0" rts:instanceName="WarpFitter0" rts:componentId="y"/>
            <rts:WaitTime rts:waitTime="100"/>
        </rts:targets>
    </rts:Activation>
    <rts:Deactivation>
        <rts:targets xsi:type="rtsExt:condition_ext" rts:sequence="1">
            <rts:TargetComponent rts:id="0" rts:instanceName="RtmProbe0" rts:componentId="x"/>
        </rts:targets>
    </rts:Deactivation>
)";
  profile.insert(profile.rfind("</rts:RtsProfile>"), order);
  std::ofstream(saved, std::ios::trunc) << profile;
  EXPECT_EQ(tool({"start", saved}).out, "activated WarpFitter0\nactivated RtmProbe0\n");
  EXPECT_EQ(tool({"start", saved}).out, "WarpFitter0 already Active\nRtmProbe0 already Active\n");
  // Without a place in the Deactivation order, the fitter follows in reverse profile order.
  EXPECT_EQ(tool({"stop", saved}).out, "deactivated RtmProbe0\ndeactivated WarpFitter0\n");
}

TEST_F(OperatorProcess, WildcardsAndSeveralNamingServices) {
  NamingService other;
  startProbe();
  start(programPath("warpfitter"), dir + "/fitter", {{"corba.nameservers", other.address()}});
  const std::string both = ns.address() + "," + other.address();

  CommandResult ls = runWith({"-n", both, "ls", "-l"});
  EXPECT_EQ(ls.exitCode, 0) << ls.err;
  EXPECT_TRUE(contains(ls.out, "/" + ns.address() + "/")) << ls.out;
  EXPECT_TRUE(contains(ls.out, "/" + other.address() + "/")) << ls.out;
  EXPECT_TRUE(std::regex_search(
      ls.out, std::regex(R"(/WarpFitter0\.rtc  Inactive  ports 2  connections 0  1000 Hz)")))
      << ls.out;

  // The environment names the naming services when -n does not.
  setenv("RTCTL_NAMESERVERS", both.c_str(), 1);
  CommandResult fromEnvironment = runWith({"act", "Rtm*", "Warp*"});
  unsetenv("RTCTL_NAMESERVERS");
  EXPECT_EQ(fromEnvironment.exitCode, 0) << fromEnvironment.err;
  CommandResult active = runWith({"-n", both, "ls", "*"});
  EXPECT_EQ(countOf(active.out, "  Active\n"), 2) << active.out;

  // A port of each naming service, by full path and by bare name.
  std::smatch probePath;
  ASSERT_TRUE(
      std::regex_search(active.out, probePath, std::regex(R"((/\S+/RtmProbe0\.rtc)  Active)")))
      << active.out;
  CommandResult con = runWith({"-n", both, "con", probePath[1].str() + ":StringOut",
                               std::string(kFitter) + ":SaveAffineFilename"});
  EXPECT_EQ(con.exitCode, 0) << con.err;
  EXPECT_EQ(runWith({"-n", both, "deact", "*"}).exitCode, 0);
  EXPECT_EQ(countOf(runWith({"-n", both, "ls"}).out, "  Inactive\n"), 2);

  CommandResult tree = runWith({"-n", both, "ls", "-R"});
  EXPECT_TRUE(
      std::regex_search(tree.out, std::regex(R"(\n  [^ ]+\.host_cxt/\n    RtmProbe0\.rtc\n)")))
      << tree.out;
  CommandResult partly = runWith({"-n", both, "ls", "Nothing*", "Warp*"});
  EXPECT_EQ(partly.exitCode, 1);
  EXPECT_TRUE(contains(partly.out, "WarpFitter0.rtc  Inactive")) << partly.out;
  EXPECT_TRUE(contains(partly.err, "'Nothing*' matches no component")) << partly.err;

  // A naming service that does not answer is named; the others are still listed.
  other.stop();
  CommandResult half = runWith({"-n", both, "ls"});
  EXPECT_EQ(half.exitCode, 1);
  EXPECT_TRUE(contains(half.out, "RtmProbe0.rtc  Inactive")) << half.out;
  EXPECT_TRUE(contains(half.err, "the naming service at " + other.address() + " does not answer"))
      << half.err;
}

TEST_F(OperatorProcess, AStoppedComponentIsNotAnsweringWhileTheOthersAreListed) {
  Program& probe = startProbe();
  startFitter();
  ASSERT_EQ(kill(probe.pid(), SIGSTOP), 0);
  // Continued before the fixture stops it, by its pid, as every program.
  struct Continue {
    int pid;
    ~Continue() { kill(pid, SIGCONT); }
  } resume{probe.pid()};
  // Each look ends within its deadline (5 s), far within the ORB's 30 s call time-out that
  // a look one after another waited for: a run past 20 s is killed (exit code -1).
  const double kWellBelowTheCallTimeOut = 20;
  CommandResult ls = rtctl(ns, {"ls", "-l"}, kWellBelowTheCallTimeOut);
  EXPECT_EQ(ls.exitCode, 0) << ls.err;
  EXPECT_TRUE(contains(ls.out, "/RtmProbe0.rtc  NotAnswering\n")) << ls.out;
  EXPECT_TRUE(contains(ls.out, "/WarpFitter0.rtc  Inactive  ports ")) << ls.out;
  CommandResult cat = rtctl(ns, {"cat", kProbe}, kWellBelowTheCallTimeOut);
  EXPECT_EQ(cat.exitCode, 1);
  EXPECT_TRUE(contains(cat.err, "RtmProbe0.rtc is not answering")) << cat.err;
  // Continued, it answers again.
  kill(probe.pid(), SIGCONT);
  EXPECT_TRUE(contains(tool({"ls"}).out, "/RtmProbe0.rtc  Inactive\n"));
}

TEST_F(OperatorProcess, ActAndDeactWaitForASlowComponentAndNameTheStateOfAFailedOne) {
  // Transitions of 5.5 s outlast the 5 s the component's context lets a request wait.
  startProbe({{"Test.RtmProbe.conf.default.transition_delay", "5.5"}});
  tool({"act", kProbe});
  EXPECT_TRUE(contains(tool({"ls"}).out, "/RtmProbe0.rtc  Active"))
      << "act returned before the state";
  tool({"deact", kProbe});
  EXPECT_TRUE(contains(tool({"ls"}).out, "/RtmProbe0.rtc  Inactive"))
      << "deact returned before the state";

  tool({"conf", kProbe, "set", "transition_delay", "0"});
  tool({"conf", kProbe, "set", "fail_activation", "1"});
  CommandResult failed = run({"act", kProbe});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_TRUE(contains(failed.err, "act RtmProbe0.rtc: state Error")) << failed.err;
  tool({"reset", kProbe});
  EXPECT_TRUE(contains(tool({"ls"}).out, "/RtmProbe0.rtc  Inactive"));
}

TEST_F(OperatorProcess, ASecondConnectionBetweenTheSamePortsIsRefusedUnlessForced) {
  startProbe();
  startFitter();
  const std::string out = std::string(kProbe) + ":StringOut",
                    in = std::string(kFitter) + ":SaveAffineFilename";
  tool({"con", out, in});
  CommandResult again = run({"con", out, in});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_TRUE(contains(again.err, "already connected")) << again.err;
  EXPECT_TRUE(contains(again.err, "--force")) << again.err;
  EXPECT_EQ(connectionCount(kFitter), 1);
  const std::string saved = dir + "/two.xml";
  tool({"save", saved});
  tool({"con", out, in, "--force"});
  EXPECT_EQ(connectionCount(kFitter), 2);
  CommandResult doubled = run({"check", saved});
  EXPECT_EQ(doubled.exitCode, 1);
  EXPECT_TRUE(contains(
      doubled.out, "doubled connection RtmProbe0.StringOut - WarpFitter0.SaveAffineFilename (2 "))
      << doubled.out;
  // A periodic subscription without a rate gets one.
  tool({"con", std::string(kProbe) + ":StringSeqOut", std::string(kProbe) + ":StringSeqIn",
        "--prop", "dataport.subscription_type=periodic"});
  EXPECT_TRUE(contains(tool({"save", dir + "/p.xml", kProbe}).out, "saved"));
  EXPECT_TRUE(contains(readFile(dir + "/p.xml"),
                       "rtsExt:name=\"dataport.publisher.push_rate\" rtsExt:value=\"100.0\""));
}

TEST_F(OperatorProcess, InjectHoldsItsConnectionUntilAOneHertzComponentHasReadTheValue) {
  Program& probe = startProbe(
      {{"exec_cxt.periodic.rate", "1"}, {"Test.RtmProbe.conf.default.report_connections", "1"}});
  activate(kProbe, probe);
  tool({"inject", std::string(kProbe) + ":StringIn", "--string", "held"});
  // The probe reads once a second; the value came while the connection was still there.
  EXPECT_TRUE(probe.waitForLine("received StringIn: held", 1)) << probe.transcript();
  EXPECT_TRUE(probe.waitForLine("StringIn connections: 1", 1)) << probe.transcript();

  // Without the hold the connection is gone when the component reads.
  tool({"inject", std::string(kProbe) + ":StringIn", "--string", "dropped", "--hold", "0"});
  EXPECT_TRUE(probe.waitForLine("received StringIn: dropped", 3)) << probe.transcript();
  EXPECT_TRUE(probe.waitForLine("StringIn connections: 0", 1)) << probe.transcript();

  // Repeated values at a rate, of another basic type, through --value.
  tool({"inject", std::string(kProbe) + ":ShortIn", "--value", "-7", "--count", "3", "--rate",
        "20"});
  EXPECT_TRUE(probe.waitForLineCount("received ShortIn: -7", 3, 3)) << probe.transcript();
}

TEST_F(OperatorProcess, ErrorsNameTheirRealCause) {
  CommandResult malformed = runWith({"-n", "127.0.0.1:notaport", "ls"});
  EXPECT_EQ(malformed.exitCode, 2);
  EXPECT_TRUE(contains(malformed.err, "host[:port]")) << malformed.err;
  EXPECT_TRUE(contains(malformed.err, "usage: rtctl")) << malformed.err;
  CommandResult unresolved = runWith({"-n", "no-such-host.invalid", "ls"});
  EXPECT_EQ(unresolved.exitCode, 1);
  EXPECT_TRUE(contains(unresolved.err, "does not resolve")) << unresolved.err;
  RefusingLoopbackPort nobodyThere;
  CommandResult silent =
      runWith({"-n", "127.0.0.1:" + std::to_string(nobodyThere.port()), "ls"});
  EXPECT_EQ(silent.exitCode, 1);
  EXPECT_TRUE(contains(silent.err, "does not answer")) << silent.err;

  // A value above the limit of the receiver names the option that raises it.
  startProbe({{"corba.args", "-ORBgiopMaxMsgSize 1000000"}});
  cv::Mat large(700, 800, CV_8UC3, cv::Scalar(10, 20, 30));
  const std::string image = dir + "/large.png";
  ASSERT_TRUE(cv::imwrite(image, large));
  CommandResult tooLarge = run({"inject", std::string(kProbe) + ":ImageIn", "--image", image});
  EXPECT_EQ(tooLarge.exitCode, 1);
  EXPECT_TRUE(contains(tooLarge.err, "MARSHAL")) << tooLarge.err;
  EXPECT_TRUE(contains(tooLarge.err, "-ORBgiopMaxMsgSize")) << tooLarge.err;

  // Description sets are shown apart from the real ones.
  CommandResult conf = tool({"conf", kProbe});
  EXPECT_TRUE(contains(conf.out, "configuration set default (active)\n")) << conf.out;
  EXPECT_TRUE(contains(conf.out, "description set __widget__")) << conf.out;
  EXPECT_LT(conf.out.find("configuration set default"),
            conf.out.find("description set __widget__"));
}

}  // namespace

TEST_F(OperatorProcess, ConsoleLinesAlsoGoIntoTheLogFileTheConfigurationNames) {
  Program& fitter = startFitter({{"logger.enable", "YES"},
                                 {"logger.file_name", "fitter%p.log"},
                                 {"logger.log_level", "INFO"}});
  activate(kFitter, fitter);
  // %p is the program's process id; a relative name is in the program's directory.
  const std::string log = dir + "/fitter/fitter" + std::to_string(fitter.pid()) + ".log";
  std::string text;
  for (int i = 0; i < 100 && !contains(text, "INFO: stdout: onActivated execution\n"); ++i) {
    text = testsupport::readFile(log);
    if (!contains(text, "INFO: stdout: onActivated execution\n")) usleep(50000);
  }
  EXPECT_TRUE(contains(text, "INFO: stdout: onInitialize execution\n")) << text;
  EXPECT_TRUE(contains(text, "INFO: stdout: onActivated execution\n")) << text;
  // The runtime's own lines are there too; standard output is what it is without a log.
  EXPECT_TRUE(contains(text, "INFO: WarpFitter0 registered as ")) << text;
  const std::vector<std::string> out = fitter.outLines();
  EXPECT_EQ(std::count(out.begin(), out.end(), "onActivated execution"), 1) << fitter.transcript();
  for (const std::string& line : out) EXPECT_EQ(line.find("stdout: "), std::string::npos) << line;
}
