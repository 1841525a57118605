/*
 * Runs real programs and naming services and checks what the test helpers report about them:
 * captured output and exit codes, ports that answer or stay silent, and the configuration text
 * written for a service. The tests need /bin/sh and /bin/sleep, sockets on loopback and room for
 * directories under /tmp. Each test builds its own objects and shares none with the others.
 */
#include "tests/testing/ProcessTestSupport.h"
#include "tests/testing/TestFiles.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

using namespace testsupport;

namespace {}  // namespace

TEST(ProgramTest, CollectsBothStreamsAndTheExitCode) {
  std::string dir = makeTempDir("support-test");
  Program program("/bin/sh", dir, {"-c", "pwd; echo one; echo two >&2; printf tail; exit 3"});
  EXPECT_TRUE(program.waitForLine(dir));  // runs in its working directory
  EXPECT_TRUE(program.waitForErrLine("two"));
  // Part of a line is enough here: "ne" is just the end of "one".
  EXPECT_TRUE(program.waitForOutput("ne"));
  EXPECT_TRUE(program.waitForExit(10));
  EXPECT_EQ(program.stop(), 3);
  // printf writes no newline, yet the unfinished "tail" still counts as a line.
  EXPECT_EQ(program.outLines(), (std::vector<std::string>{dir, "one", "tail"}));
  EXPECT_EQ(program.countLine("one"), 1);
  EXPECT_FALSE(program.waitForLine("never", 0.1));
}

TEST(ProgramTest, StopEndsARunningProgramBySignal) {
  Program program("/bin/sleep", "/tmp", {"600"});
  EXPECT_TRUE(program.running());
  // A program ended by a signal reports 128 plus the signal number, as a shell does: 128 + 15 =
  // 143 for SIGTERM.
  EXPECT_EQ(program.stop(), 128 + SIGTERM);
  EXPECT_FALSE(program.running());
}

TEST(ProgramTest, CommandThatHangsIsKilledAfterTheTimeout) {
  CommandResult hung = runCommand("/bin/sleep", {"600"}, "/tmp", 0.2);
  EXPECT_EQ(hung.exitCode, -1);
  CommandResult missing = runCommand("/nonexistent/program", {}, "/tmp", 10);
  EXPECT_EQ(missing.exitCode, 127);
  EXPECT_NE(missing.err.find("cannot execute"), std::string::npos);
}

TEST(NamingServiceTest, AnswersOnLoopbackAndAgainAfterRestart) {
  NamingService ns;
  EXPECT_EQ(ns.address(), "127.0.0.1:" + std::to_string(ns.port()));
  EXPECT_TRUE(ns.answers());
  // Kept from before the restart, so that a service coming back on another port is noticed.
  int port = ns.port();
  ns.restart();
  EXPECT_EQ(ns.port(), port);
  EXPECT_TRUE(ns.answers());
  ns.stop();
  EXPECT_FALSE(ns.answers());
}

// A started service is the test's own only when its own process listens on the port: not
// when another process listens there, nor when the port is only bound.
TEST(NamingServiceTest, AListenerIsKnownByItsProcess) {
  NamingService ns;
  std::string dir = makeTempDir("support-test");
  // Started before the socket below is opened, so this child cannot inherit the descriptor and
  // count as a listener itself.
  Program other("/bin/sleep", dir, {"30"});
  EXPECT_FALSE(listensOn(other.pid(), ns.port()));
  EXPECT_FALSE(listensOn(getpid(), ns.port()));
  RefusingLoopbackPort bound;
  EXPECT_FALSE(listensOn(getpid(), bound.port()));
  int listening = socket(AF_INET, SOCK_STREAM, 0);
  // The zero in sin_port lets the system choose a free port; getsockname later writes the chosen
  // one back into address.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listening, 1), 0);
  ASSERT_EQ(getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length), 0);
  EXPECT_TRUE(listensOn(getpid(), ntohs(address.sin_port)));
  EXPECT_FALSE(listensOn(other.pid(), ntohs(address.sin_port)));
  close(listening);
  EXPECT_FALSE(listensOn(getpid(), ntohs(address.sin_port)));
}

TEST(RtcConfTest, PointsAtTheServiceAndExtraKeysOverride) {
  NamingService ns;
  std::string dir = makeTempDir("support-test");
  std::string path =
      writeRtcConf(dir, ns, {{"logger.enable", "YES"}, {"exec_cxt.periodic.rate", "10"}});
  // The whole text is compared, so the order of the lines counts: logger.enable appears once, with
  // the given value, and the key of the second pair comes last.
  EXPECT_EQ(readFile(path), "corba.nameservers: " + ns.address() +
                                "\n"
                                "corba.endpoints: 127.0.0.1\n"
                                "naming.formats: %h.host_cxt/%n.rtc\n"
                                "logger.enable: YES\n"
                                "corba.args: -ORBgiopMaxMsgSize 268435456\n"
                                "exec_cxt.periodic.rate: 10\n");
}
