// Links between programs when a peer stalls, dies or hangs: two probe components, each a
// program of its own, one sending to or calling the other, and the other stopped
// (SIGSTOP), resumed or killed by its process id.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <thread>

#include "tests/testing/ProcessTestSupport.h"

using namespace testsupport;

namespace {

const std::string kLink = "RtmProbe0.StringOut (connection RtmProbe0.StringOut_RtmProbe0.StringIn)";

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

int countErrLinesWith(const Program& program, const std::string& part) {
  int count = 0;
  for (const auto& line : program.errLines()) count += contains(line, part);
  return count;
}

class LinkResilience : public ::testing::Test {
 protected:
  // A probe under its own name, with its own rtc.conf keys.
  std::unique_ptr<Program> startProbe(const std::string& name,
                                      const std::map<std::string, std::string>& extra) {
    const std::string dir = makeTempDir("link-" + name);
    std::map<std::string, std::string> keys = extra;
    keys["naming.formats"] = "%h.host_cxt/" + name + ".rtc";
    keys["exec_cxt.periodic.rate"] = "20";
    writeRtcConf(dir, ns_, keys);
    auto probe = std::make_unique<Program>(programPath("rtm_probe"), dir);
    EXPECT_TRUE(probe->waitForLine("onInitialize execution")) << probe->transcript();
    tool({"wait", name + ".rtc", "--state", "inactive", "--timeout", "20"});
    tool({"act", name + ".rtc"});
    return probe;
  }

  CommandResult tool(const std::vector<std::string>& args) {
    CommandResult result = rtctl(ns_, args);
    std::string joined;
    for (const auto& arg : args) joined += arg + " ";
    EXPECT_EQ(result.exitCode, 0) << "rtctl " << joined << "\n" << result.err << result.out;
    return result;
  }

  // Connections of one port of a probe as rtctl cat lists them (every probe's instance is
  // RtmProbe0; its naming name tells them apart).
  int connections(const std::string& component, const std::string& port) {
    const std::string header = "  port RtmProbe0." + port + ":";
    int seen = 0;
    bool inPort = false;
    const std::string out = rtctl(ns_, {"cat", component + ".rtc"}).out;
    size_t start = 0;
    while (start < out.size()) {
      size_t end = out.find('\n', start);
      if (end == std::string::npos) end = out.size();
      const std::string line = out.substr(start, end - start);
      if (line.compare(0, 7, "  port ") == 0) inPort = line.compare(0, header.size(), header) == 0;
      if (inPort && contains(line, "    connected to ")) ++seen;
      start = end + 1;
    }
    return seen;
  }

  NamingService ns_;
};

TEST_F(LinkResilience, StalledReceiverCostsValuesNotItsConnection) {
  auto sender = startProbe("Sender", {{"dataport.put_timeout", "1"}});
  auto receiver = startProbe("Receiver", {});
  tool({"con", "Sender.rtc:StringOut", "Receiver.rtc:StringIn"});
  tool({"inject", "Sender.rtc:StringIn", "--string", "before"});
  ASSERT_TRUE(receiver->waitForLine("received StringIn: before")) << receiver->transcript();

  kill(receiver->pid(), SIGSTOP);
  for (const char* value : {"during 1", "during 2", "during 3"}) {
    tool({"inject", "Sender.rtc:StringIn", "--string", value});
    ASSERT_TRUE(sender->waitForLine(std::string("received StringIn: ") + value))
        << sender->transcript();
  }
  ASSERT_TRUE(sender->waitForLineCount("write failed: StringOut", 3)) << sender->transcript();
  // One line for the whole run of lost values, and the connection kept on both sides (the
  // tool asks the receiver for its port names, so it waits until that answers again).
  EXPECT_EQ(countErrLinesWith(
                *sender, kLink + ": "
                                 "a value was dropped (the receiver did not take it within 1 s"),
            1)
      << sender->transcript();
  kill(receiver->pid(), SIGCONT);
  EXPECT_EQ(connections("Sender", "StringOut"), 1);
  EXPECT_EQ(connections("Receiver", "StringIn"), 1);

  tool({"inject", "Sender.rtc:StringIn", "--string", "after"});
  EXPECT_TRUE(receiver->waitForLine("received StringIn: after")) << receiver->transcript();
  EXPECT_EQ(countErrLinesWith(*sender, "lost"), 0) << sender->transcript();
}

TEST_F(LinkResilience, KilledReceiverLosesItsConnectionOnceItStaysUnreachable) {
  auto sender = startProbe("Sender", {{"dataport.lost_peer_timeout", "1.5"}});
  auto receiver = startProbe("Receiver", {});
  tool({"con", "Sender.rtc:StringOut", "Receiver.rtc:StringIn"});
  kill(receiver->pid(), SIGKILL);
  receiver->stop();

  tool({"inject", "Sender.rtc:StringIn", "--string", "first"});
  ASSERT_TRUE(sender->waitForLine("write failed: StringOut")) << sender->transcript();
  EXPECT_EQ(connections("Sender", "StringOut"), 1);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  tool({"inject", "Sender.rtc:StringIn", "--string", "second"});
  ASSERT_TRUE(sender->waitForLineCount("write failed: StringOut", 2)) << sender->transcript();
  EXPECT_EQ(countErrLinesWith(*sender, kLink + " lost: "
                                               "the receiver was unreachable for 1.5 s"),
            1)
      << sender->transcript();
  EXPECT_EQ(connections("Sender", "StringOut"), 0);

  // A receiver started again is connected as before and takes the next value.
  receiver = startProbe("Receiver", {});
  tool({"con", "Sender.rtc:StringOut", "Receiver.rtc:StringIn"});
  tool({"inject", "Sender.rtc:StringIn", "--string", "third"});
  EXPECT_TRUE(receiver->waitForLine("received StringIn: third")) << receiver->transcript();
}

TEST_F(LinkResilience, HungServiceProviderCostsEachCallItsDeadline) {
  auto caller = startProbe("Caller", {{"serviceport.call_timeout", "0.5"}});
  auto provider = startProbe("Provider", {});
  tool({"con", "Caller.rtc:EchoUser", "Provider.rtc:EchoService"});
  tool({"inject", "Caller.rtc:StringIn", "--string", "call:one"});
  ASSERT_TRUE(caller->waitForLine("service answered: echo one")) << caller->transcript();

  kill(provider->pid(), SIGSTOP);
  tool({"inject", "Caller.rtc:StringIn", "--string", "call:two"});
  tool({"inject", "Caller.rtc:StringIn", "--string", "call:three"});
  ASSERT_TRUE(caller->waitForLine("received StringIn: call:three")) << caller->transcript();
  int failed = 0;
  for (const auto& line : caller->outLines())
    failed += line.compare(0, 16, "service failed: ") == 0;
  EXPECT_EQ(failed, 2) << caller->transcript();

  // The program stops on time although its peer never answers.
  const auto stopping = std::chrono::steady_clock::now();
  EXPECT_EQ(caller->stop(), 0) << caller->transcript();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(10));
  kill(provider->pid(), SIGCONT);
}

}  // namespace
