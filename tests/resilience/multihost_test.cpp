// The whole system spread over three network hosts of the test's own: network namespaces
// linked by a bridge in a fourth one, with private addresses the test gives them, wired by
// loading the system profile. The naming service, CaptureDirector and the operator tool
// run on the first host, both matchers and the map chain on the second, ShapeRecovery,
// SurfaceBuilder and the viewer (on a private X server of this machine) on the third; the
// files are on the one file system they share. The second host's link is cut for a while
// and restored. Nothing of this machine's own network is touched, and no address but those
// of the namespaces is ever a target.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "surfacedisplay/testing/VirtualScreen.h"
#include "tests/resilience/LiveChain.h"
#include "tests/testing/ProcessTestSupport.h"

using resilience::LiveChain;
using resilience::Place;
using testsupport::CommandResult;
using testsupport::Program;
using testsupport::readFile;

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
  // Takes host k off the bridge, or puts it back: its packets are lost meanwhile, as when
  // a cable is pulled.
  bool cut(int k) { return ip({"-n", switch_, "link", "set", "port" + std::to_string(k), "down"}); }
  bool restore(int k) { return ip({"-n", switch_, "link", "set", "port" + std::to_string(k), "up"}); }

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

// The files of reconstruction k that ShapeRecovery keeps, by name, with their sizes and
// digests.
std::map<std::string, std::string> reconstructionFiles(const LiveChain& chain, int k) {
  char number[8];
  std::snprintf(number, sizeof number, "%02d", k);
  std::map<std::string, std::string> files;
  for (const std::string& name :
       {std::string("TrajectData") + number + "L.ijmnxyz",
        std::string("TrajectData") + number + "C.ijmnxyz",
        std::string("TrajectData") + number + "R.ijmnxyz",
        std::string("factorization") + number + ".obj"}) {
    const std::string content = readFile(chain.dirOf("shaperecovery") + "/" + name);
    files[name] = content.empty() ? std::string()
                                  : std::to_string(content.size()) + " bytes, digest " +
                                        std::to_string(std::hash<std::string>()(content));
  }
  return files;
}

// Reconstruction k under its own file number: "" when it went through, else what failed.
std::string reconstruct(LiveChain& chain, int k) {
  // ShapeRecovery reads the number when its run begins: the connection is held until then.
  auto number = chain.startTool({"inject", "ShapeRecovery0.rtc:Traject_FileNo", "--short",
                                 std::to_string(k), "--hold", "5"});
  const std::string missing = chain.sendSetThrough(k);
  if (!missing.empty()) return missing;
  if (!number->waitForExit(30) || number->stop() != 0)
    return "the file number was not sent\n" + number->transcript();
  for (const auto& [name, content] : reconstructionFiles(chain, k))
    if (content.empty()) return name + " is missing or empty";
  return "";
}

// The map chain on the second host joins reconstructions 0 and 1 in dir/map.
void expectMapJoined(LiveChain& chain, const std::string& dir) {
  const std::string run = chain.dirOf("shaperecovery") + "/";
  const std::string map = dir + "/map";
  std::filesystem::create_directories(map);
  chain.tool({"inject", "PointPairer0.rtc:SaveFilePath", "--string", map + "/map.findpoint"});
  chain.tool({"inject", "PointPairer0.rtc:TrajectPath", "--strings", run + "TrajectData00C.ijmnxyz",
              run + "TrajectData00R.ijmnxyz", run + "TrajectData01L.ijmnxyz",
              run + "TrajectData01C.ijmnxyz"});
  EXPECT_TRUE(chain.program("pointpairer").waitForLine("PointPairer RTC process was successful", 60))
      << chain.program("pointpairer").transcript();
  chain.tool({"inject", "WarpFitter0.rtc:SaveAffineFilename", "--string", map + "/map.calcresult"});
  chain.tool({"inject", "WarpFitter0.rtc:CorrespondencePointData", "--string",
              map + "/map.findpoint"});
  EXPECT_TRUE(chain.program("warpfitter").waitForLine("WarpFitter RTC process was successful", 60))
      << chain.program("warpfitter").transcript();
  chain.tool({"inject", "GridExporter0.rtc:CalcFilePath", "--strings", map + "/map.calcresult"});
  chain.tool({"inject", "GridExporter0.rtc:ObjFilePath", "--strings", run + "factorization00.obj",
              run + "factorization01.obj"});
  chain.tool({"inject", "GridExporter0.rtc:ImgFilePath", "--strings", chain.viewPath(1),
              chain.viewPath(2)});
  EXPECT_TRUE(
      chain.program("gridexporter").waitForLine("GridExporter RTC process was successful", 60))
      << chain.program("gridexporter").transcript();
}

// The programs ran in the hosts' networks, each host apart from the others and from this
// machine's.
void expectHostsApart(LiveChain& chain) {
  auto networkOf = [](int pid) {
    char target[256] = {0};
    const std::string link = "/proc/" + std::to_string(pid) + "/ns/net";
    return readlink(link.c_str(), target, sizeof target - 1) > 0 ? std::string(target)
                                                                 : std::string();
  };
  const std::string own = networkOf(getpid());
  const std::string firstHost = networkOf(chain.program("capturedirector").pid());
  const std::string secondHost = networkOf(chain.program("pairmatcher").pid());
  const std::string thirdHost = networkOf(chain.program("surfacebuilder").pid());
  EXPECT_FALSE(firstHost.empty());
  EXPECT_NE(firstHost, own);
  EXPECT_NE(firstHost, secondHost);
  EXPECT_NE(secondHost, thirdHost);
  EXPECT_NE(firstHost, thirdHost);
  for (const char* program : {"pairmatcher2", "pointpairer", "warpfitter", "gridexporter"})
    EXPECT_EQ(networkOf(chain.program(program).pid()), secondHost)
        << program << "\n" << chain.program(program).transcript();
  for (const char* program : {"shaperecovery", "surfacedisplay"})
    EXPECT_EQ(networkOf(chain.program(program).pid()), thirdHost)
        << program << "\n" << chain.program(program).transcript();
}

TEST(MultiHost, WholeSystemOverThreeHostsOutlastsACutLink) {
  NetworkHosts hosts;
  const std::string why = hosts.make(3);
  if (!why.empty())
    GTEST_SKIP() << "network namespaces cannot be made here (" << why << "); skipped";
  sdtest::VirtualScreen screen;
  if (!screen.started()) GTEST_SKIP() << "Xvfb cannot be started here; skipped";
  setenv("DISPLAY", screen.display().c_str(), 1);

  const std::string dir = testsupport::makeTempDir("multihost");
  const int port = 2809;  // the hosts' network is the test's own: no other server is there
  auto naming = startNamingService(hosts.host(0), port, dir);
  const std::string namingAddress = hosts.host(0).address + ":" + std::to_string(port);

  LiveChain chain(dir, namingAddress, 4);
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
  chain.activateIdlePrograms();

  ASSERT_EQ(reconstruct(chain, 0), "");
  const auto first = reconstructionFiles(chain, 0);
  // The viewer on the third host took the surface into its own folder.
  const std::string shown = chain.dirOf("surfacedisplay") + "/3d_shape/3d_shape.ftv";
  for (int wait = 0; wait < 100 && readFile(shown).empty(); ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(readFile(shown), readFile(chain.dirOf("surfacebuilder") + "/3d_shape/3d_shape.ftv"));

  // The matchers' host is cut off while a set is on its way: the pairs cannot be sent, which
  // CaptureDirector reports with its failure code, and no surface is made of the set.
  Program& director = chain.program("capturedirector");
  Program& builder = chain.program("surfacebuilder");
  const int surfaces = builder.countLine("3D shape RTC process was successful");
  const int failures = director.countLine("auhwRetCode:65535");
  ASSERT_TRUE(hosts.cut(1));
  chain.sendSet("", 1);
  EXPECT_TRUE(director.waitForErrLine(
      "data port is not connected. please check the connect of data port!", 60))
      << director.transcript();
  EXPECT_TRUE(director.waitForLineCount("auhwRetCode:65535", failures + 1, 30))
      << director.transcript();
  ASSERT_TRUE(hosts.restore(1));
  EXPECT_EQ(builder.countLine("3D shape RTC process was successful"), surfaces)
      << builder.transcript();
  // The middleware's out ports drop a connection whose put failed; loading the profile
  // again connects the pairs once the matchers answer (the bundled runtime keeps such
  // connections).
  if (!PROJECT_BUNDLED_RUNTIME) {
    for (const char* matcher : {"pairmatcher", "pairmatcher2"})
      chain.tool({"wait", resilience::componentOf(matcher), "--state", "active", "--timeout", "30"});
    chain.wire();
  }

  // The chain resumes once the link is back, and what was written before stays as it was.
  EXPECT_EQ(reconstruct(chain, 1), "");
  EXPECT_EQ(reconstructionFiles(chain, 0), first);

  expectMapJoined(chain, dir);
  expectHostsApart(chain);
}

}  // namespace
