// The system spread over three network hosts of the test's own: network namespaces linked
// by a bridge in a fourth one, with private addresses the test gives them, wired by
// loading the system profile. The naming service, CaptureDirector and the operator tool
// run on the first host, both matchers and the map chain on the second, ShapeRecovery,
// SurfaceBuilder and the viewer on the third; the files are on the one file system they
// share. Nothing of this machine's own network is touched, and
// no address but those of the namespaces is ever a target.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/resilience/LiveChain.h"
#include "tests/testing/ProcessTestSupport.h"

using resilience::LiveChain;
using resilience::Place;
using testsupport::CommandResult;
using testsupport::Program;

namespace {

const char* const kIp = "/usr/sbin/ip";
const std::string kPrefix = "threeview";  // namespace names: prefix, test process id, host

// Three hosts on one bridge, removed with everything in them when the object goes.
class NetworkHosts {
 public:
  NetworkHosts() : prefix_(kPrefix + std::to_string(getpid())), switch_(prefix_ + "sw") {
    removeLeftovers();
  }
  ~NetworkHosts() {
    for (const auto& name : created_) ip({"netns", "del", name});
  }

  // Empty when the hosts are up, else why they could not be made.
  std::string make(int count) {
    if (geteuid() != 0) return "not running as root";
    if (access(kIp, X_OK) != 0) return std::string(kIp) + " is missing";
    if (!add(switch_)) return "ip netns add failed: " + last_;
    if (!ip({"-n", switch_, "link", "add", "br0", "type", "bridge"}) ||
        !ip({"-n", switch_, "link", "set", "br0", "up"}))
      return "cannot make the bridge: " + last_;
    for (int k = 0; k < count; ++k) {
      const std::string host = prefix_ + std::string(1, static_cast<char>('a' + k));
      const std::string port = "port" + std::to_string(k);
      const std::string address = "10.231.0." + std::to_string(k + 1);
      if (!add(host) ||
          !ip({"link", "add", "eth0", "netns", host, "type", "veth", "peer", "name", port, "netns",
               switch_}) ||
          !ip({"-n", switch_, "link", "set", port, "master", "br0"}) ||
          !ip({"-n", switch_, "link", "set", port, "up"}) ||
          !ip({"-n", host, "addr", "add", address + "/24", "dev", "eth0"}) ||
          !ip({"-n", host, "link", "set", "eth0", "up"}) ||
          !ip({"-n", host, "link", "set", "lo", "up"}))
        return "cannot make host " + host + ": " + last_;
      Place place;
      place.netns = host;
      place.address = address;
      hosts_.push_back(place);
    }
    return "";
  }
  const Place& host(int k) const { return hosts_.at(k); }

 private:
  // Namespaces of earlier runs that were killed before they could remove theirs.
  void removeLeftovers() {
    const CommandResult list = testsupport::runCommand(kIp, {"netns", "list"}, ".", 30);
    size_t start = 0;
    while (start < list.out.size()) {
      size_t end = list.out.find('\n', start);
      if (end == std::string::npos) end = list.out.size();
      const std::string name = list.out.substr(start, list.out.find_first_of(" \n", start) - start);
      start = end + 1;
      if (name.compare(0, kPrefix.size(), kPrefix) != 0) continue;
      const int pid = std::atoi(name.c_str() + kPrefix.size());
      if (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH) ip({"netns", "del", name});
    }
  }
  bool add(const std::string& name) {
    if (!ip({"netns", "add", name})) return false;
    created_.push_back(name);
    return true;
  }
  bool ip(const std::vector<std::string>& args) {
    const CommandResult result = testsupport::runCommand(kIp, args, ".", 30);
    last_ = result.err;
    return result.exitCode == 0;
  }

  std::string prefix_;
  std::string switch_;
  std::vector<std::string> created_;
  std::vector<Place> hosts_;
  std::string last_;
};

// omniNames on a host, with a data directory of its own.
std::unique_ptr<Program> startNamingService(const Place& host, int port, const std::string& dir) {
  const std::string data = testsupport::makeTempDir("multihost-naming");
  return std::make_unique<Program>(
      kIp, dir,
      std::vector<std::string>{"netns", "exec", host.netns, "/usr/bin/omniNames", "-start",
                               std::to_string(port), "-always", "-datadir", data, "-ORBendPoint",
                               "giop:tcp:" + host.address + ":" + std::to_string(port)});
}

TEST(MultiHost, LiveChainOverThreeHostsBuildsTheSurface) {
  NetworkHosts hosts;
  const std::string why = hosts.make(3);
  if (!why.empty())
    GTEST_SKIP() << "network namespaces cannot be made here (" << why << "); skipped";

  const std::string dir = testsupport::makeTempDir("multihost");
  const int port = 2809;  // the hosts' network is the test's own: no other server is there
  auto naming = startNamingService(hosts.host(0), port, dir);
  const std::string namingAddress = hosts.host(0).address + ":" + std::to_string(port);

  LiveChain chain(dir, namingAddress);
  chain.placeTool(hosts.host(0));
  bool answers = false;
  for (int attempt = 0; attempt < 100 && !answers; ++attempt) {
    answers = chain.tool({"ls"}, false).exitCode == 0;
    if (!answers) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(answers) << naming->transcript();

  chain.place("capturedirector", hosts.host(0));
  chain.place("pairmatcher", hosts.host(1));
  chain.place("pairmatcher2", hosts.host(1));
  chain.place("shaperecovery", hosts.host(2));
  chain.place("surfacebuilder", hosts.host(2));
  chain.place("surfacedisplay", hosts.host(2));
  for (const char* program : {"pointpairer", "warpfitter", "gridexporter"})
    chain.place(program, hosts.host(1));
  chain.startAll();
  chain.wire();
  chain.activateAndPlay();
  EXPECT_EQ(chain.sendSetThrough(), "");
  EXPECT_EQ(chain.sendSetThrough(), "") << "a second set";

  // The programs ran in the hosts' networks, each host apart from the others and from
  // this machine's.
  auto networkOf = [](int pid) {
    char target[256] = {0};
    const std::string link = "/proc/" + std::to_string(pid) + "/ns/net";
    return readlink(link.c_str(), target, sizeof target - 1) > 0 ? std::string(target)
                                                                 : std::string();
  };
  const std::string own = networkOf(getpid());
  const std::string first = networkOf(chain.program("capturedirector").pid());
  const std::string second = networkOf(chain.program("pairmatcher").pid());
  const std::string third = networkOf(chain.program("surfacebuilder").pid());
  EXPECT_FALSE(first.empty());
  EXPECT_NE(first, own);
  EXPECT_NE(first, second);
  EXPECT_NE(second, third);
  EXPECT_NE(first, third);
  EXPECT_EQ(networkOf(chain.program("pairmatcher2").pid()), second);
  EXPECT_EQ(networkOf(chain.program("shaperecovery").pid()), third);
}

}  // namespace
