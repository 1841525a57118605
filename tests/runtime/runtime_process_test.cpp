// The runtime seen from outside, as an operator sees it: the probe component runs as its
// own program beside a private naming service and is driven with rtctl over the standard
// interfaces only. A failure here names the behaviour of the runtime that broke.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "DataCodec.h"
#include "common/Console.h"
#include "tests/testing/ProcessFixture.h"

using namespace testsupport;

namespace {

const char* const kProbe = "RtmProbe0.rtc";

// Builds the component:port form that rtctl takes, so probePort("ShortIn") gives
// "RtmProbe0.rtc:ShortIn".
std::string probePort(const std::string& port) { return std::string(kProbe) + ":" + port; }

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A newline ends a line rather than starting another: "a\n" gives one line, "a\n\nb" gives three
// with an empty one in the middle, and empty text gives none. The one-line check in expectRefusal
// relies on this.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // Text after the last newline still counts as a line; start then moves one past the end and
    // the loop stops.
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Adds to the process fixture one probe and the rtctl calls that drive it. The helpers use EXPECT,
// so a failed step is reported and the test goes on; tests use ASSERT where later steps would make
// no sense.
class RuntimeProcessTest : public ProcessTest {
 protected:
  // Starts the probe and waits until it is bound and in the state.
  void startProbe(const std::map<std::string, std::string>& extra = {},
                  const std::string& state = "inactive") {
    // The pointer is to the program start() hands back by reference. A second call in the same
    // test replaces it, so the earlier probe must have ended by then, also because both would
    // claim the same name.
    probe_ = &start(programPath("rtm_probe"), dir, extra);
    // Nothing may address the probe before its name is bound. A preactivated probe has to be
    // awaited as "active", since it does not stay inactive.
    expectRtctl({"wait", kProbe, "--state", state, "--timeout", "20"});
  }

  CommandResult run(const std::vector<std::string>& args) { return testsupport::rtctl(ns, args); }

  void expectRtctl(const std::vector<std::string>& args) {
    CommandResult result = run(args);
    std::string joined;
    for (const auto& arg : args) joined += arg + " ";
    EXPECT_EQ(result.exitCode, 0) << "rtctl " << joined << "\n" << result.err << result.out;
  }

  // Fails with one clear line on standard error.
  void expectRefusal(const std::vector<std::string>& args, const std::string& words) {
    // A refusal needs three things: a non-zero exit code, exactly one line on standard error, and
    // the given words in it. A correct message followed by a second line therefore fails too.
    CommandResult result = run(args);
    std::string joined;
    for (const auto& arg : args) joined += arg + " ";
    EXPECT_NE(result.exitCode, 0) << "rtctl " << joined;
    EXPECT_EQ(splitLines(result.err).size(), 1u) << "rtctl " << joined << "\n" << result.err;
    EXPECT_TRUE(contains(result.err, words)) << "rtctl " << joined << "\n" << result.err;
  }

  // "rtctl print" of a probe port in the background; returns once it is connected.
  std::unique_ptr<Program> startPrint(const std::string& port,
                                      const std::vector<std::string>& options) {
    // This rtctl is launched as a program of its own instead of through run(), so the address of
    // the private naming service is passed explicitly with -n.
    std::vector<std::string> args = {"-n", ns.address(), "print", probePort(port)};
    args.insert(args.end(), options.begin(), options.end());
    auto print = std::make_unique<Program>(programPath("rtctl"), dir, args);
    // A value written before the reader is connected would not reach it, so callers may inject
    // only after this wait. The count is exact: the port must have had no other connection before.
    EXPECT_TRUE(waitForConnections(port, 1)) << print->transcript();
    return print;
  }

  // Waits until the probe's port lists `count` connections (as rtctl cat shows them).
  bool waitForConnections(const std::string& port, int count) {
    // The closing colon makes the whole port name match, not just its beginning. The listing names
    // the port with "RtmProbe0." and not with the ".rtc" name used to address the component.
    const std::string header = std::string("  port RtmProbe0.") + port + ":";
    // The pauses alone add up to 200 x 50 ms = 10 s; the time of each rtctl run comes on top.
    for (int attempt = 0; attempt < 200; ++attempt) {
      int seen = 0;
      bool inPort = false;
      for (const auto& line : splitLines(run({"cat", kProbe}).out)) {
        // Connection lines do not name their port, they belong to the last port line above them.
        // Each port line therefore switches the counting on or off.
        if (line.compare(0, 7, "  port ") == 0)
          inPort = line.compare(0, header.size(), header) == 0;
        if (inPort && contains(line, "    connected to ")) ++seen;
      }
      // The comparison is for equality, so a count of 0 waits until the last connection has gone.
      if (seen == count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Null until startProbe() has run. Tests that use only startCopy() leave it null and keep their
  // own references.
  Program* probe_ = nullptr;
};

TEST_F(RuntimeProcessTest, LifecycleLinesAndStates) {
  startProbe();
  CommandResult ls = run({"ls"});
  EXPECT_TRUE(contains(ls.out, "/RtmProbe0.rtc  Inactive")) << ls.out << ls.err;

  // A value that arrives while inactive waits: onExecute runs only while active.
  expectRtctl({"inject", probePort("StringIn"), "--string", "early"});
  expectRtctl({"act", kProbe});
  EXPECT_TRUE(probe_->waitForLine("onActivated execution"));
  expectRtctl({"wait", kProbe, "--state", "active"});
  // The value was injected before the activation and not sent again, so this line shows that it
  // waited in the port's buffer.
  EXPECT_TRUE(probe_->waitForLine("received StringIn: early")) << probe_->transcript();
  expectRefusal({"act", kProbe}, "PRECONDITION_NOT_MET");

  expectRtctl({"deact", kProbe});
  EXPECT_TRUE(probe_->waitForLine("onDeactivated execution"));
  expectRtctl({"wait", kProbe, "--state", "inactive"});
  expectRtctl({"act", kProbe});
  // Output lines add up over the life of the process, so the second activation is recognised by a
  // count of 2, not by the line alone.
  EXPECT_TRUE(probe_->waitForLineCount("onActivated execution", 2));
  EXPECT_EQ(probe_->countLine("onAborting execution"), 0);
}

TEST_F(RuntimeProcessTest, ErrorOnActivationUntilReset) {
  startProbe();
  // Has to be set before act, because it is the activation itself that must fail.
  expectRtctl({"conf", kProbe, "set", "fail_activation", "1"});
  // act waits for the state and names where the component ended.
  expectRefusal({"act", kProbe}, "act RtmProbe0.rtc: state Error");
  EXPECT_TRUE(probe_->waitForLine("onAborting execution")) << probe_->transcript();
  expectRtctl({"wait", kProbe, "--state", "error"});
  // From Error a component cannot be activated directly. The wait after this shows that the
  // refused call left the state as it was.
  expectRefusal({"act", kProbe}, "act RtmProbe0.rtc");
  expectRtctl({"wait", kProbe, "--state", "error"});

  expectRtctl({"reset", kProbe});
  EXPECT_TRUE(probe_->waitForLine("onReset execution"));
  expectRtctl({"wait", kProbe, "--state", "inactive"});
  // The parameter outlives the reset, so without clearing it the next activation would fail again.
  expectRtctl({"conf", kProbe, "set", "fail_activation", "0"});
  expectRtctl({"act", kProbe});
  expectRtctl({"wait", kProbe, "--state", "active"});
  // Still one: neither the refused act nor the reset and the good activation ran the abort
  // callback again.
  EXPECT_EQ(probe_->countLine("onAborting execution"), 1);
}

TEST_F(RuntimeProcessTest, RateSetFromInsideACycle) {
  startProbe();
  // The probe changes its own rate while its cycle is running. The test then checks both that the
  // line appears and that the context still runs, at the new rate.
  expectRtctl({"conf", kProbe, "set", "switch_rate", "5"});
  expectRtctl({"act", kProbe});
  EXPECT_TRUE(probe_->waitForLine("rate set to 5")) << probe_->transcript();
  CommandResult cat = run({"cat", kProbe});
  EXPECT_TRUE(contains(cat.out, "execution context 0: PERIODIC, 5 Hz, running")) << cat.out;
}

TEST_F(RuntimeProcessTest, EveryDataTypeMakesTheRoundTrip) {
  startProbe();
  expectRtctl({"act", kProbe});
  // cv::Mat takes rows before columns, so small is 5 wide and 3 high, with 5 x 3 x 3 = 45 bytes.
  // These are the figures the probe line for ImageIn expects.
  cv::Mat small(3, 5, CV_8UC3), large(480, 640, CV_8UC3);
  // The upper bound is exclusive, so the bytes cover 0 to 255. Random content makes swapped
  // channels or shifted rows show up in the checksum.
  cv::randu(small, 0, 256);
  cv::randu(large, 0, 256);
  // PNG is lossless, so the checksum of the image in memory also holds for what rtctl reads from
  // the file.
  const std::string smallFile = dir + "/small.png", largeFile = dir + "/large.png";
  cv::imwrite(smallFile, small);
  cv::imwrite(largeFile, large);
  // Builds the text rtctl print is expected to show for an image. The checksum reads total() x 3
  // bytes in one run, which needs an 8-bit, three-channel image without gaps between its rows, as
  // both images here are.
  auto summary = [](const cv::Mat& image) {
    return std::to_string(image.cols) + "x" + std::to_string(image.rows) +
           " bpp 24 format \"bitmap\" crc32 " +
           common::format("%08x", rtcontrol::crc32(image.data, image.total() * 3));
  };

  // One round trip: inject sends a value to the port in, the probe passes it on to the port out,
  // and a print on that port must show exactly the lines in printed.
  struct Case {
    std::string in, out;
    std::vector<std::string> inject;
    std::vector<std::string> printed;  // with --hex the bytes come first
    std::string probeLine;
    std::string endian = "little";
  };
  const std::string big = "dataport.serializer.cdr.endian=big";
  // The byte counts follow from CDR: "ab" takes 4 + 4 for the time, 4 for the length and 3 for the
  // text with its ending zero, 15 in all. The short -12345 is 0xcfc7, sent low byte first as c7cf;
  // 772 is 0x0304 and keeps that order in big-endian form. Both shorts take 4 + 4 + 2 = 10 bytes.
  const std::vector<Case> cases = {
      // The wire bytes of the standard transport: plain little-endian CDR from offset 0.
      {"StringIn",
       "StringOut",
       {"--string", "ab", "--time", "1:2"},
       {"bytes 15: 01000000 02000000 03000000 616200", "ab"},
       "received StringIn: ab"},
      {"ShortIn",
       "ShortOut",
       {"--short", "-12345", "--time", "1:2"},
       {"bytes 10: 01000000 02000000 c7cf", "-12345"},
       "received ShortIn: -12345"},
      // Both connections agree on big-endian CDR.
      {"ShortIn",
       "ShortOut",
       {"--short", "772", "--time", "1:2", "--prop", big},
       {"bytes 10: 00000001 00000002 0304", "772"},
       "received ShortIn: 772",
       "big"},
      {"StringSeqIn",
       "StringSeqOut",
       {"--strings", "a b", "", "c"},
       {"strings 3", "a b", "", "c"},
       "received StringSeqIn: a b,,c"},
      {"ImageIn",
       "ImageOut",
       {"--image", smallFile},
       {"image " + summary(small)},
       "received ImageIn: 5x3 bpp 24 45 bytes"},
      // Three VGA images exceed the ORB's default message limit of 2 MB.
      {"ImagesIn",
       "ImagesOut",
       {"--images", largeFile, smallFile, largeFile},
       {"images 3: " + summary(large) + ", " + summary(small) + ", " + summary(large)},
       "received ImagesIn: 3 images"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in + " " + c.endian);
    const std::string saveDir = dir + "/saved-" + c.out;
    // The expected output decides the option: a case whose first line is a byte dump is printed
    // with --hex.
    bool hex = c.printed[0].compare(0, 6, "bytes ") == 0;
    std::vector<std::string> options = {"--count", "1", "--timeout", "30", "--save", saveDir};
    if (hex) options.push_back("--hex");
    // The inject arguments of the big-endian case carry the property themselves; here the print
    // connection gets it as well.
    if (c.endian == "big") options.insert(options.end(), {"--prop", big});
    // The reader must be connected before the value is injected, as the probe passes the value on
    // as soon as it has read it.
    auto print = startPrint(c.out, options);
    std::vector<std::string> inject = {"inject", probePort(c.in)};
    inject.insert(inject.end(), c.inject.begin(), c.inject.end());
    expectRtctl(inject);
    EXPECT_TRUE(probe_->waitForLine(c.probeLine)) << probe_->transcript();
    ASSERT_TRUE(print->waitForExit(30)) << print->transcript();
    EXPECT_EQ(print->stop(), 0) << print->transcript();
    // Compares the whole output, so an extra or missing line fails as well as a wrong one.
    EXPECT_EQ(print->outLines(), c.printed);
    // The next case may use the same port, as the two ShortOut cases do, and its startPrint()
    // waits for exactly one connection. A connection left over would make that count wrong.
    EXPECT_TRUE(waitForConnections(c.out, 0)) << "print left its connection behind";
  }
  // Saved images sort by arrival and index and keep every byte.
  EXPECT_EQ(cv::norm(cv::imread(dir + "/saved-ImageOut/0001_0.png"), small, cv::NORM_INF), 0);
  // The second number counts from 0 within the sequence large, small, large, so _1 is the small
  // image and _2 the last large one. A maximum norm of 0 means that no channel of any pixel
  // differs.
  EXPECT_EQ(cv::norm(cv::imread(dir + "/saved-ImagesOut/0001_1.png"), small, cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(cv::imread(dir + "/saved-ImagesOut/0001_2.png"), large, cv::NORM_INF), 0);
}

TEST_F(RuntimeProcessTest, ComponentsExchangeValuesOverEveryKindOfConnection) {
  startProbe();
  const std::string peerDir = makeTempDir("runtime-test-peer");
  // Both programs run the same component and would bind the same name. The extra "_peer" in the
  // format gives the second one a name of its own, RtmProbe0_peer.rtc.
  writeRtcConf(peerDir, ns, {{"naming.formats", "%h.host_cxt/%n_peer.rtc"}});
  Program peer(programPath("rtm_probe"), peerDir);
  expectRtctl({"wait", "RtmProbe0_peer.rtc", "--state", "inactive", "--timeout", "20"});
  // Both sides have to be active: the probe to pass the injected value on, the peer to read what
  // arrives.
  expectRtctl({"act", kProbe});
  expectRtctl({"act", "RtmProbe0_peer.rtc"});

  // Each entry is the full set of properties for one round of connections. The first property also
  // labels the failures of that round.
  const std::vector<std::vector<std::string>> connections = {
      {"dataport.serializer.cdr.endian=little"},
      {"dataport.serializer.cdr.endian=big"},
      {"dataport.subscription_type=new"},
      {"dataport.subscription_type=periodic", "dataport.publisher.push_rate=50"},
  };
  for (size_t i = 0; i < connections.size(); ++i) {
    SCOPED_TRACE(connections[i][0]);
    // Every round sends different values, "run0" with -100, then "run1" with -101 and so on. A
    // line the peer printed in an earlier round can therefore not satisfy the wait of a later one.
    const std::string tag = "run" + std::to_string(i);
    for (const std::string port : {"ShortOut", "StringSeqOut"}) {
      // Derives the peer's in port from the out port by replacing the last three letters:
      // "ShortOut" becomes "Short" and then "ShortIn".
      std::vector<std::string> con = {
          "con", probePort(port), "RtmProbe0_peer.rtc:" + port.substr(0, port.size() - 3) + "In"};
      for (const auto& prop : connections[i]) con.insert(con.end(), {"--prop", prop});
      expectRtctl(con);
    }
    expectRtctl({"inject", probePort("ShortIn"), "--short", std::to_string(-100 - int(i))});
    expectRtctl({"inject", probePort("StringSeqIn"), "--strings", tag, "x"});
    // The sender's write() took the value (no "write failed" line); it must reach the peer.
    EXPECT_TRUE(peer.waitForLine("received ShortIn: " + std::to_string(-100 - int(i))))
        << "a value written over this connection never reached the peer's in port\n"
        << peer.transcript();
    EXPECT_TRUE(peer.waitForLine("received StringSeqIn: " + tag + ",x"))
        << "a value written over this connection never reached the peer's in port\n"
        << peer.transcript();
    EXPECT_EQ(probe_->countLine("write failed: ShortOut"), 0) << probe_->transcript();
    // Both connections go before the next round; otherwise the old connection could deliver the
    // value and hide a fault in the new one.
    expectRtctl({"discon", probePort("ShortOut")});
    expectRtctl({"discon", probePort("StringSeqOut")});
  }
}

TEST_F(RuntimeProcessTest, WriteWithoutConnectionFails) {
  startProbe();
  expectRtctl({"act", kProbe});
  // The probe writes each short it receives to ShortOut, which has no reader at this point.
  expectRtctl({"inject", probePort("ShortIn"), "--short", "1"});
  EXPECT_TRUE(probe_->waitForLine("write failed: ShortOut")) << probe_->transcript();

  // Once connected, the write succeeds; after print has gone it fails again.
  auto print = startPrint("ShortOut", {"--count", "1", "--timeout", "30"});
  expectRtctl({"inject", probePort("ShortIn"), "--short", "2"});
  ASSERT_TRUE(print->waitForExit(30)) << print->transcript();
  // Only 2 arrives: the value 1 that failed to be written is not kept for a later reader.
  EXPECT_EQ(print->outLines(), std::vector<std::string>{"2"});
  // Without this wait, 3 could still be written to the connection of the print that is ending, and
  // the write would not fail.
  ASSERT_TRUE(waitForConnections("ShortOut", 0));
  expectRtctl({"inject", probePort("ShortIn"), "--short", "3"});
  EXPECT_TRUE(probe_->waitForLine("received ShortIn: 3"));
  // The two failures belong to the values 1 and 3; the write of 2 had a reader.
  EXPECT_EQ(probe_->countLine("write failed: ShortOut"), 2);
}

TEST_F(RuntimeProcessTest, FullBufferKeepsTheNewestValues) {
  startProbe();
  // While hold is set, the active probe leaves its values in the in port, so they pile up in the
  // buffer.
  expectRtctl({"conf", kProbe, "set", "hold", "1"});
  expectRtctl({"act", kProbe});
  // With 70 values for 64 places, the last 6 inserts each push out the oldest value.
  const int sent = 70, capacity = 64;
  for (int i = 1; i <= sent; ++i) {
    CommandResult result = run({"inject", probePort("ShortIn"), "--short", std::to_string(i)});
    if (i <= capacity) {
      EXPECT_EQ(result.exitCode, 0) << i << ": " << result.err;
    } else {  // still stored, over the oldest, and said so
      EXPECT_NE(result.exitCode, 0) << i;
      EXPECT_TRUE(contains(result.err, "BUFFER_FULL")) << i << ": " << result.err;
    }
  }
  // The reader connects while the values are still held. Clearing hold first would let the probe
  // write them to a port without a connection.
  auto print = startPrint("ShortOut", {"--count", std::to_string(capacity), "--timeout", "30"});
  expectRtctl({"conf", kProbe, "set", "hold", "0"});
  ASSERT_TRUE(print->waitForExit(30)) << print->transcript();
  std::vector<std::string> expected;
  // The values left are 70 - 64 + 1 = 7 up to 70, in the order they were sent.
  for (int i = sent - capacity + 1; i <= sent; ++i) expected.push_back(std::to_string(i));
  EXPECT_EQ(print->outLines(), expected);
  // 6 is the newest of the overwritten values, so it marks the edge between what is lost and what
  // is kept.
  EXPECT_EQ(probe_->countLine("received ShortIn: 6"), 0);
}

TEST_F(RuntimeProcessTest, ServicePortCallReachesTheProvider) {
  startProbe();
  expectRtctl({"act", kProbe});
  // A string that starts with "call:" makes the probe call the service with the rest of the text,
  // here before the service port is connected.
  expectRtctl({"inject", probePort("StringIn"), "--string", "call:before"});
  EXPECT_TRUE(probe_->waitForLine("service not connected")) << probe_->transcript();

  expectRtctl({"con", probePort("EchoUser"), probePort("EchoService")});
  expectRtctl({"inject", probePort("StringIn"), "--string", "call:hi"});
  EXPECT_TRUE(probe_->waitForLine("service answered: echo hi")) << probe_->transcript();

  expectRtctl({"discon", probePort("EchoUser"), probePort("EchoService")});
  expectRtctl({"inject", probePort("StringIn"), "--string", "call:after"});
  EXPECT_TRUE(probe_->waitForLine("received StringIn: call:after"));
  // One line comes from the call before connecting and one from the call after disconnecting, so
  // the reference to the provider was really dropped.
  EXPECT_EQ(probe_->countLine("service not connected"), 2) << probe_->transcript();
}

TEST_F(RuntimeProcessTest, ConfigurationChangeReachesTheBoundVariable) {
  startProbe();
  expectRtctl({"act", kProbe});
  EXPECT_TRUE(probe_->waitForLine("message: hello"));
  // The space checks that the value stays one argument from the command line to the bound
  // variable.
  expectRtctl({"conf", kProbe, "set", "message", "two words"});
  EXPECT_TRUE(probe_->waitForLine("message: two words")) << probe_->transcript();
  CommandResult get = run({"conf", kProbe, "get", "message"});
  EXPECT_EQ(get.out, "two words\n");
  CommandResult list = run({"conf", kProbe});
  EXPECT_TRUE(contains(list.out, "configuration set default (active)\n  message = two words\n"))
      << list.out;
}

TEST_F(RuntimeProcessTest, RtcConfKeysUsersRelyOn) {
  // The file must exist before the probe starts. The stream is a temporary, so it is closed and
  // its text written out at the end of this statement.
  std::ofstream(dir + "/probe.conf") << "conf.fast.message: quick\n"
                                        "conf.fast.fail_activation: 0\n"
                                        "configuration.active_config: fast\n";
  startProbe({{"Test.RtmProbe.config_file", "probe.conf"},
              {"exec_cxt.periodic.rate", "20"},
              {"manager.components.preactivation", "RtmProbe0"}},
             "active");
  EXPECT_TRUE(probe_->waitForLine("message: quick")) << probe_->transcript();
  CommandResult cat = run({"cat", kProbe});
  EXPECT_TRUE(contains(cat.out, "execution context 0: PERIODIC, 20 Hz, running")) << cat.out;
  EXPECT_TRUE(contains(cat.out, "configuration set fast (active)")) << cat.out;

  expectRtctl({"conf", kProbe, "--set", "default"});
  EXPECT_TRUE(probe_->waitForLine("message: hello")) << probe_->transcript();
  // The active set is "default" by now; naming "fast" reads that set's value, which the switch has
  // left unchanged.
  EXPECT_EQ(run({"conf", kProbe, "--set", "fast", "get", "message"}).out, "quick\n");
}

// A reader that cannot be reached is gone once that lasts the lost-peer time (here none).
TEST_F(RuntimeProcessTest, ConnectionOfADeadReaderIsDropped) {
  startProbe({{"dataport.lost_peer_timeout", "0"}});
  expectRtctl({"act", kProbe});
  // Without --count the print keeps reading, so it is still connected when it is killed.
  auto print = startPrint("StringOut", {"--timeout", "60"});
  // SIGKILL leaves the print no chance to disconnect, so the probe still holds the connection and
  // finds out only when it writes.
  kill(print->pid(), SIGKILL);
  ASSERT_TRUE(print->waitForExit(10));
  expectRtctl({"inject", probePort("StringIn"), "--string", "nobody listens"});
  EXPECT_TRUE(probe_->waitForLine("write failed: StringOut")) << probe_->transcript();
  EXPECT_TRUE(waitForConnections("StringOut", 0));
}

// A peer that stops answering (frozen, or its machine gone from the network) must not
// keep the component from ending: its calls to the peer give up.
TEST_F(RuntimeProcessTest, EndsWhileAConnectedPeerIsFrozen) {
  startProbe();
  const std::string peerDir = makeTempDir("runtime-test-peer");
  writeRtcConf(peerDir, ns, {{"naming.formats", "%h.host_cxt/%n_peer.rtc"}});
  Program peer(programPath("rtm_probe"), peerDir);
  expectRtctl({"wait", "RtmProbe0_peer.rtc", "--state", "inactive", "--timeout", "20"});
  expectRtctl({"con", probePort("StringOut"), "RtmProbe0_peer.rtc:StringIn"});
  // A stopped process keeps its sockets open but answers nothing, so calls to it wait instead of
  // failing at once as they would with a dead one.
  kill(peer.pid(), SIGSTOP);
  kill(probe_->pid(), SIGTERM);
  bool ended = probe_->waitForExit(60);
  // The peer is resumed before the assertion, which may leave the test at once: a stopped process
  // does not act on SIGTERM until it is continued.
  kill(peer.pid(), SIGCONT);
  ASSERT_TRUE(ended) << "the component hung on its frozen peer\n" << probe_->transcript();
  EXPECT_EQ(probe_->stop(), 0) << probe_->transcript();
}

TEST_F(RuntimeProcessTest, RtctlRefusesWhatCannotWork) {
  startProbe();
  struct Case {
    std::vector<std::string> args;
    std::string words;
  };
  // All rows run against one inactive probe, and the last row relies on that state. A row that
  // changed the state would break the rows after it.
  const std::vector<Case> cases = {
      {{"act", "NoSuch0.rtc"}, "NoSuch0.rtc is not in the naming service"},
      {{"inject", probePort("NoPort"), "--short", "1"}, "has no port 'NoPort'"},
      {{"inject", probePort("ShortIn"), "--string", "x"}, "takes IDL:RTC/TimedShort:1.0"},
      {{"inject", probePort("ShortOut"), "--short", "1"}, "not a DataInPort"},
      {{"inject", probePort("ImageIn"), "--image", "/nonexistent.png"}, "cannot read image"},
      {{"print", probePort("StringIn"), "--count", "1"}, "not a DataOutPort"},
      {{"con", probePort("StringOut"), probePort("ShortIn")}, "data types differ"},
      {{"con", probePort("StringOut"), probePort("StringSeqOut")}, "both DataOutPorts"},
      {{"con", probePort("EchoUser"), probePort("StringIn")}, "cannot be connected"},
      {{"con", probePort("StringOut"), probePort("StringOut")}, "cannot be connected to itself"},
      {{"con", probePort("EchoUser"), probePort("EchoUser")}, "cannot be connected to itself"},
      {{"con", probePort("EchoService"), probePort("EchoService")},
       "cannot be connected to itself"},
      // Properties the port cannot serve: the component answers an error code.
      {{"con", probePort("StringOut"), probePort("StringIn"), "--prop",
        "dataport.interface_type=shared_memory"},
       "refused the connection"},
      {{"conf", kProbe, "set", "no_such_key", "1"}, "has no parameter 'no_such_key'"},
      // A change the component answers as done but does not hold.
      {{"conf", kProbe, "set", "pinned", "moved"},
       "pinned did not take \"moved\": set default holds \"fixed\""},
      {{"conf", kProbe, "--set", "no_such_set"}, "has no configuration set 'no_such_set'"},
      {{"discon", probePort("StringOut"), probePort("StringIn")}, "are not connected"},
      {{"wait", kProbe, "--state", "active", "--timeout", "0.2"}, "is Inactive, not Active"},
  };
  for (const auto& c : cases) expectRefusal(c.args, c.words);
  // Refusing all these requests must not have ended the component.
  EXPECT_TRUE(probe_->running()) << probe_->transcript();
  expectRtctl({"con", probePort("StringOut"), probePort("StringIn")});  // the port still connects
}

TEST_F(RuntimeProcessTest, LeavingUnbindsTheName) {
  // Two ways to end, one through the component's own interface and one by signal; both must leave
  // the same traces.
  const std::vector<std::string> ways = {"rtctl exit", "SIGTERM"};
  for (const auto& way : ways) {
    SCOPED_TRACE(way);
    startProbe();
    expectRtctl({"act", kProbe});
    auto print = startPrint("StringOut", {"--timeout", "60"});
    if (way == "rtctl exit") {
      expectRtctl({"exit", kProbe});
      EXPECT_TRUE(probe_->waitForExit(20)) << probe_->transcript();
    }
    // After "rtctl exit" the process has already ended and this only gives its exit code; in the
    // other round this call is what ends it.
    EXPECT_EQ(probe_->stop(), 0) << probe_->transcript();
    EXPECT_EQ(probe_->countLine("onFinalize execution"), 1) << probe_->transcript();
    CommandResult ls = run({"ls"});
    // An empty listing is a success, so the name is missing because it was unbound and not because
    // ls failed.
    EXPECT_EQ(ls.exitCode, 0) << ls.err;
    EXPECT_FALSE(contains(ls.out, "RtmProbe0.rtc")) << ls.out;
    // A reader of one of its ports learns that it has gone.
    ASSERT_TRUE(print->waitForExit(20)) << print->transcript();
    EXPECT_NE(print->stop(), 0);
    EXPECT_TRUE(
        contains(print->transcript(), "rtctl: print: RtmProbe0.rtc:StringOut: the component"))
        << print->transcript();
  }
}

TEST_F(RuntimeProcessTest, KilledComponentLeavesANameRtctlReportsClearly) {
  startProbe();
  // The process gets no chance to unbind, so its name stays in the naming service and leads
  // nowhere.
  kill(probe_->pid(), SIGKILL);
  ASSERT_TRUE(probe_->waitForExit(10));
  CommandResult ls = run({"ls"});
  EXPECT_TRUE(contains(ls.out, "/RtmProbe0.rtc  Unreachable")) << ls.out << ls.err;
  expectRefusal({"act", kProbe}, "RtmProbe0.rtc does not answer");
  expectRefusal({"print", probePort("StringOut"), "--count", "1"}, "RtmProbe0.rtc does not answer");
}

TEST_F(RuntimeProcessTest, RebindsAfterTheNamingServiceRestarts) {
  startProbe();
  ns.restart();  // every binding is lost
  // Shows that the name was lost with the restart, so the wait that follows can only succeed
  // through a new binding.
  EXPECT_FALSE(contains(run({"ls"}).out, "RtmProbe0.rtc"));
  // The component checks its bindings every 10 s.
  expectRtctl({"wait", kProbe, "--state", "inactive", "--timeout", "25"});
  expectRtctl({"act", kProbe});
  EXPECT_TRUE(probe_->waitForLine("onActivated execution"));
}

}  // namespace

// The lines an operator reads at start: where the program listens, under which name it is
// registered, and a name that another live copy holds.
class RegistrationTest : public RuntimeProcessTest {
 protected:
  static std::string hostName() {
    char name[256] = {0};
    // A name that is cut off may come without an ending zero. The cleared buffer and the size
    // reduced by one make sure there is one.
    gethostname(name, sizeof(name) - 1);
    return name;
  }
  std::string registeredLine(const std::string& nsAddress) const {
    return "rtm: RtmProbe0 registered as " + hostName() +
           ".host_cxt/RtmProbe0.rtc in the naming service " + nsAddress;
  }
  std::string takenLine() const {
    return "rtm: the name " + hostName() + ".host_cxt/RtmProbe0.rtc in the naming service " +
           ns.address() +
           " belongs to another live component: RtmProbe0 is not registered under it until that "
           "one has gone";
  }
  // A probe of its own directory (the naming service of the fixture, names rechecked every second).
  Program& startCopy(const std::string& name) {
    // Each copy gets its own directory, so their configurations do not overwrite each other. The
    // fixture's start() is used without waiting for the name, as a copy may be unable to bind it.
    return start(programPath("rtm_probe"), dir + "/" + name, {{"naming.update.interval", "1"}});
  }
  // The probe bound under the name: the one that prints the activation.
  void expectNameReaches(Program& copy) {
    // The call goes through the name, so only the copy bound there can print the line. It is
    // deactivated afterwards to leave it as it was found. Each copy is checked once per test, so
    // the line cannot come from an earlier activation.
    expectRtctl({"act", kProbe});
    EXPECT_TRUE(copy.waitForLine("onActivated execution")) << copy.transcript();
    expectRtctl({"deact", kProbe});
  }
};

TEST_F(RegistrationTest, StartLinesNameTheAddressAndTheRegistration) {
  startProbe();
  // Waiting for the registration line first makes sure the lines printed before it can be read
  // below.
  ASSERT_TRUE(probe_->waitForErrLine(registeredLine(ns.address()))) << probe_->transcript();
  const std::vector<std::string> err = probe_->errLines();
  ASSERT_FALSE(err.empty());
  // rfind with position 0 looks only at the start of the line, so this checks the prefix.
  EXPECT_EQ(err[0].rfind("rtm: listening on 127.0.0.1:", 0), 0u) << err[0];
  // atoi gives 0 when no number follows the prefix, which the check below rejects.
  const int port =
      std::atoi(err[0].substr(std::string("rtm: listening on 127.0.0.1:").size()).c_str());
  EXPECT_GT(port, 0);
}

TEST_F(RegistrationTest, LateNamingServiceIsAnnouncedWhenItAnswers) {
  ns.stop();
  // startProbe() would not do here: it waits for the name, which cannot be bound while the naming
  // service is down.
  Program& probe = startCopy("late");
  ASSERT_TRUE(probe.waitForErrLine("rtm: naming service " + ns.address() +
                                   " cannot be reached (TRANSIENT)"))
      << probe.transcript();
  EXPECT_EQ(probe.countLine(registeredLine(ns.address())), 0);
  ns.restart();
  ASSERT_TRUE(probe.waitForErrLine(registeredLine(ns.address()), 15)) << probe.transcript();
  expectNameReaches(probe);
}

TEST_F(RegistrationTest, SecondCopyLeavesTheNameToTheFirstAndTakesItOnceTheFirstHasGone) {
  Program& first = startCopy("first");
  ASSERT_TRUE(first.waitForErrLine(registeredLine(ns.address()))) << first.transcript();
  Program& second = startCopy("second");
  ASSERT_TRUE(second.waitForErrLine(takenLine())) << second.transcript();
  // The second copy ends: the name still leads to the first.
  EXPECT_EQ(second.stop(), 0) << second.transcript();
  // The two lines are the listening address and the registration. The second copy's attempt and
  // its end must add nothing here.
  EXPECT_EQ(first.errLines().size(), 2u) << first.transcript();  // reported once, nothing more
  expectNameReaches(first);

  // A copy waiting beside the first takes the name once the first has died.
  Program& third = startCopy("third");
  ASSERT_TRUE(third.waitForErrLine(takenLine())) << third.transcript();
  // A killed copy leaves its binding behind, so the third has to notice that the holder is dead
  // before it takes the name.
  kill(first.pid(), SIGKILL);
  ASSERT_TRUE(first.waitForExit(10));
  ASSERT_TRUE(third.waitForErrLine(registeredLine(ns.address()), 15)) << third.transcript();
  expectNameReaches(third);
  const std::vector<std::string> lines = third.errLines();
  // The name is checked again every second, yet the waiting copy reports it as taken only once.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), takenLine()), 1) << third.transcript();
}

// SIGTERM and SIGINT keep coming while the program shuts down and runs its exit-time
// destructors, after a signal or after its last component exited: the manager must not be
// reached after it has gone.
TEST_F(RuntimeProcessTest, BurstOfSignalsDuringExit) {
  for (int round = 0; round < 6; ++round) {
    // Rounds 1, 3 and 5 start with rtctl exit, the others use signals alone.
    const bool exitFirst = round % 2 == 1;
    SCOPED_TRACE(exitFirst ? "during rtctl exit" : "signals only");
    startProbe();
    expectRtctl({"act", kProbe});
    std::unique_ptr<Program> exitCall;
    if (exitFirst) {
      // Runs in the background, because the signals have to arrive while the exit is still in
      // progress.
      exitCall = std::make_unique<Program>(
          programPath("rtctl"), dir, std::vector<std::string>{"-n", ns.address(), "exit", kProbe});
      // The delays of 10, 30 and 50 ms let the signals begin at different stages of the shutdown.
      std::this_thread::sleep_for(std::chrono::milliseconds(10 * round));
    }
    const int pid = probe_->pid();
    int sent = 0;
    // Bounds the loop, so a probe that hangs fails the test instead of blocking it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // running() alone reaps the process, so a pid that is signalled is never a reused one.
    while (probe_->running() && std::chrono::steady_clock::now() < deadline) {
      // Alternates the two signals, starting with SIGTERM.
      kill(pid, sent % 2 ? SIGINT : SIGTERM);
      ++sent;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // After rtctl exit the probe may be gone before the first signal, so only the rounds with
    // signals alone require one.
    if (!exitFirst) {
      EXPECT_GE(sent, 1);  // how many more land before it ends depends on the machine's load
    }
    // Its exit code is not checked, since the component may end in the middle of the call.
    if (exitCall) exitCall->stop();
    EXPECT_EQ(probe_->stop(), 0) << probe_->transcript();
    EXPECT_EQ(probe_->countLine("onFinalize execution"), 1) << probe_->transcript();
    // Each line on standard error must come from the runtime's own reports; text printed by a
    // crashing library would lack the prefix.
    for (const std::string& line : probe_->errLines()) {
      EXPECT_EQ(line.rfind("rtm: ", 0), 0u) << line;
      EXPECT_FALSE(contains(line, "used after")) << line;
    }
  }
}

// Values sent while a component is inactive wait for its next activation; flush drops
// them, from one port or from every in port of the component.
TEST_F(RuntimeProcessTest, FlushEmptiesWhatWaitsInInPorts) {
  startProbe({{"exec_cxt.periodic.rate", "50"}});
  expectRtctl({"inject", probePort("StringIn"), "--string", "stale one"});
  expectRtctl({"inject", probePort("StringIn"), "--string", "stale two"});
  expectRtctl({"inject", probePort("ShortIn"), "--short", "7"});
  CommandResult one = run({"flush", probePort("StringIn")});
  EXPECT_EQ(one.exitCode, 0) << one.err;
  EXPECT_EQ(one.out, "RtmProbe0.StringIn: 2 values dropped\n");
  // Without a port the command covers all five in ports. StringIn was emptied just before, so it
  // reports 0, and only the 7 in ShortIn is left to drop.
  CommandResult all = run({"flush", kProbe});
  EXPECT_EQ(all.exitCode, 0) << all.err;
  EXPECT_EQ(all.out,
            "RtmProbe0.StringIn: 0 values dropped\nRtmProbe0.StringSeqIn: 0 values dropped\n"
            "RtmProbe0.ShortIn: 1 value dropped\nRtmProbe0.ImageIn: 0 values dropped\n"
            "RtmProbe0.ImagesIn: 0 values dropped\n");
  // The flush connections are gone again, and nothing stale reaches the component.
  EXPECT_TRUE(waitForConnections("StringIn", 0));
  expectRtctl({"act", kProbe});
  ASSERT_TRUE(probe_->waitForLine("onActivated execution")) << probe_->transcript();
  // A new value shows that the port still delivers after the flush. A stale string would have been
  // ahead of it in the buffer, so once "fresh" is read the output can be searched.
  expectRtctl({"inject", probePort("StringIn"), "--string", "fresh"});
  ASSERT_TRUE(probe_->waitForLine("received StringIn: fresh")) << probe_->transcript();
  for (const std::string& line : probe_->outLines()) {
    EXPECT_FALSE(contains(line, "stale") || contains(line, "received ShortIn")) << line;
  }
  expectRefusal({"flush", probePort("StringOut")}, "only in ports hold values");
}
