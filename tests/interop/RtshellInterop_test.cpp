// The middleware's own command-line tools (rtshell, rtctree and rtsprofile of the kit beside
// the sources) against the nine programs and the system's profiles, both ways: the live
// tools see and wire the programs, profiles the tools write load in rtctl, and profiles
// rtctl writes restore, start and stop through the tools. The nine programs start once,
// beside a private naming service, and every case begins with the system wired as its
// shipped profile says.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "testing/VirtualScreen.h"
#include "tests/testing/ProcessTestSupport.h"
#include "tests/testing/TestFiles.h"

namespace fs = std::filesystem;
using testsupport::CommandResult;
using testsupport::Program;

namespace {

const std::string kKit = RTSHELL_KIT_DIR;
const std::string kShipped = std::string(PROJECT_SOURCE_DIR) + "/systems/ThreeViewShapes.xml";

// Program, its component, and its folder of configuration files in the sources.
struct SystemProgram {
  const char* program;
  const char* component;
  const char* folder;
};
const SystemProgram kPrograms[] = {
    {"surfacedisplay", "SurfaceDisplay0", "surfacedisplay"},
    {"surfacebuilder", "SurfaceBuilder0", "surfacebuilder"},
    {"shaperecovery", "ShapeRecovery0", "shaperecovery"},
    {"pairmatcher", "PairMatcher0", "pairmatcher"},
    {"pairmatcher2", "PairMatcher20", "pairmatcher/pairmatcher2"},
    {"capturedirector", "CaptureDirector0", "capturedirector"},
    {"gridexporter", "GridExporter0", "gridexporter"},
    {"warpfitter", "WarpFitter0", "warpfitter"},
    {"pointpairer", "PointPairer0", "pointpairer"},
};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

int countOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::string readFile(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string thisHost() {
  char name[256] = {};
  return gethostname(name, sizeof name - 1) == 0 ? name : "localhost";
}

class RtshellInterop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::string(testsupport::makeTempDir("rtshell-interop"));
    // The kit is read-only; its tools stay on loopback like the programs.
    setenv("PYTHONDONTWRITEBYTECODE", "1", 1);
    setenv("RTCTREE_ORB_ARGS", "-ORBendPoint;giop:tcp:127.0.0.1:", 1);
    screen_ = new sdtest::VirtualScreen();
    if (screen_->started()) setenv("DISPLAY", screen_->display().c_str(), 1);
    ns_ = new testsupport::NamingService();
    programs_ = new std::vector<std::unique_ptr<Program>>();
    for (const auto& entry : kPrograms) {
      const std::string workDir = *dir_ + "/" + entry.program;
      fs::create_directories(workDir);
      for (const auto& file : fs::directory_iterator(fs::path(PROJECT_SOURCE_DIR) / entry.folder))
        if (file.path().extension() == ".conf")
          fs::copy_file(file.path(), fs::path(workDir) / file.path().filename(),
                        fs::copy_options::overwrite_existing);
      programs_->push_back(std::make_unique<Program>(
          testsupport::programPath(entry.program), workDir,
          std::vector<std::string>{"-o", "corba.nameservers:" + ns_->address(), "-o",
                                   "corba.endpoints:127.0.0.1"}));
    }
    for (const auto& entry : kPrograms)
      testsupport::rtctl(*ns_, {"wait", entry.component, "--state", "inactive", "--timeout", "30"});
  }

  static void TearDownTestSuite() {
    delete programs_;  // each stopped by its pid
    delete ns_;
    delete screen_;
    delete dir_;
  }

  void SetUp() override {
    ASSERT_EQ(programs_->size(), std::size(kPrograms));
    CommandResult wired = rtctl({"load", kShipped, "--prune"});
    ASSERT_EQ(wired.exitCode, 0) << wired.err << transcripts();
  }

  static std::string transcripts() {
    std::string text;
    for (const auto& program : *programs_) text += program->transcript();
    return text;
  }
  // What the programs that have ended printed, and how they ended.
  static std::string endedPrograms() {
    std::string text;
    for (const auto& program : *programs_) {
      if (program->running()) continue;
      text += "program " + std::to_string(program->pid()) + " ended with status " +
              std::to_string(program->stop()) + ":\n" + program->transcript();
    }
    return text;
  }

  static CommandResult rtctl(const std::vector<std::string>& args) {
    return testsupport::rtctl(*ns_, args);
  }
  // An rtshell tool of the kit, run in the test's folder.
  static CommandResult kit(const std::string& tool, const std::vector<std::string>& args) {
    return testsupport::runCommand(kKit + "/bin/" + tool, args, *dir_, 90);
  }
  // "/127.0.0.1:PORT/<host>.host_cxt/" and a component's full path below it.
  static std::string context() { return "/" + ns_->address() + "/" + thisHost() + ".host_cxt/"; }
  static std::string path(const std::string& component) { return context() + component + ".rtc"; }
  static std::string file(const std::string& name) { return *dir_ + "/" + name; }

  // This machine's copy of the shipped profile, for tools that find components by path.
  static std::string localCopy() {
    const std::string copy = file("mine.xml");
    CommandResult saved = rtctl({"save", copy, "--from", kShipped});
    EXPECT_EQ(saved.exitCode, 0) << saved.err;
    return copy;
  }

  static void expectMatches(const std::string& profile,
                            const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"check", profile};
    args.insert(args.end(), extra.begin(), extra.end());
    CommandResult check = rtctl(args);
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err << endedPrograms();
  }

  static std::string* dir_;
  static sdtest::VirtualScreen* screen_;
  static testsupport::NamingService* ns_;
  static std::vector<std::unique_ptr<Program>>* programs_;
};

std::string* RtshellInterop::dir_ = nullptr;
sdtest::VirtualScreen* RtshellInterop::screen_ = nullptr;
testsupport::NamingService* RtshellInterop::ns_ = nullptr;
std::vector<std::unique_ptr<Program>>* RtshellInterop::programs_ = nullptr;

TEST_F(RtshellInterop, LiveToolsListDescribeAndConnectTheNinePrograms) {
  CommandResult listed = kit("rtls", {"-l", context()});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  for (const auto& entry : kPrograms)
    EXPECT_TRUE(contains(listed.out, std::string(entry.component) + ".rtc")) << listed.out;

  // Every port the shipped profile names, as the component describes it.
  CommandResult profiled =
      kit("kit-python",
          {std::string(PROJECT_SOURCE_DIR) + "/tests/interop/profile_ports.py", kShipped});
  ASSERT_EQ(profiled.exitCode, 0) << profiled.err;
  std::istringstream lines(profiled.out);
  std::string line;
  int ports = 0;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string component, port;
    words >> component;
    CommandResult described = kit("rtcat", {"-l", path(component)});
    while (words >> port) {
      EXPECT_TRUE(contains(described.out, ": " + port + "\n")) << port << "\n" << described.out;
      ++ports;
    }
  }
  EXPECT_GE(ports, 40);

  // Connections the profile does not have: one made by rtcon, a second one of profile ports;
  // seen by rtctl check, kept by load, removed by load --prune.
  CommandResult connected = kit(
      "rtcon", {path("ShapeRecovery0") + ":TrajectPath", path("PointPairer0") + ":TrajectPath"});
  ASSERT_EQ(connected.exitCode, 0) << connected.err;
  ASSERT_EQ(rtctl({"con", "PairMatcher0:Result_2dcdp", "ShapeRecovery0:Result_2dcdp", "--force"})
                .exitCode,
            0);
  CommandResult drift = rtctl({"check", kShipped});
  EXPECT_EQ(drift.out,
            "doubled connection PairMatcher0.Result_2dcdp - ShapeRecovery0.Result_2dcdp "
            "(2 connections)\n"
            "extra connection PointPairer0.TrajectPath - ShapeRecovery0.TrajectPath\n");
  EXPECT_EQ(rtctl({"load", kShipped}).out, "") << "load without --prune keeps what it lacks";
  CommandResult pruned = rtctl({"load", kShipped, "--prune"});
  EXPECT_EQ(countOf(pruned.out,
                    "disconnected PairMatcher0.Result_2dcdp - "
                    "ShapeRecovery0.Result_2dcdp (connector "),
            1)
      << pruned.out;
  EXPECT_EQ(countOf(pruned.out,
                    "disconnected PointPairer0.TrajectPath - "
                    "ShapeRecovery0.TrajectPath (connector "),
            1)
      << pruned.out;
  expectMatches(kShipped);  // the profile's own connection of the doubled pair stayed
}

// Configuration as the tools show it, description sets apart.
TEST_F(RtshellInterop, ConfigurationSetsAsTheToolsShowThem) {
  CommandResult configuration = kit("rtconf", {"-a", path("PairMatcher20"), "list", "-l"});
  ASSERT_EQ(configuration.exitCode, 0) << configuration.err;
  EXPECT_TRUE(contains(configuration.out, "Identifying_id  1")) << configuration.out;
  EXPECT_TRUE(contains(configuration.out, "__widget__")) << configuration.out;
  EXPECT_TRUE(contains(configuration.out, "__constraints__")) << configuration.out;
}

TEST_F(RtshellInterop, CryoProfileLoadsAndChecksInRtctlUnderItsConnectorIds) {
  const std::string cryo = file("cryo.xml");
  CommandResult frozen = kit("rtcryo", {ns_->address(), "-n", "Frozen", "-o", cryo});
  ASSERT_EQ(frozen.exitCode, 0) << frozen.err;
  expectMatches(cryo);

  CommandResult removed = rtctl({"teardown", cryo});
  EXPECT_EQ(removed.exitCode, 0) << removed.err;
  EXPECT_EQ(countOf(removed.out, "disconnected "), 11) << removed.out;
  CommandResult bare = rtctl({"check", cryo});
  EXPECT_EQ(bare.exitCode, 1);
  EXPECT_EQ(countOf(bare.out, "missing connection "), 11) << bare.out;

  CommandResult loaded = rtctl({"load", cryo});
  EXPECT_EQ(loaded.exitCode, 0) << loaded.err;
  EXPECT_EQ(countOf(loaded.out, "connected "), 11) << loaded.out;
  EXPECT_EQ(rtctl({"load", cryo}).out, "") << "a second load changed something";
  expectMatches(cryo);
  // The tool kept the shipped ids, and so did the load.
  expectMatches(kShipped);
}

// Replaces the first `from` after `after` in text.
std::string replacedAfter(std::string text, const std::string& after, const std::string& from,
                          const std::string& to) {
  size_t at = text.find(from, text.find(after));
  EXPECT_NE(at, std::string::npos) << from << " after " << after;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST_F(RtshellInterop, RatesNamesAndConnectionSettingsAreComparedAndLoadedAsTheToolsSeeThem) {
  // The shipped system with GridExporter at 4 Hz, ShapeRecovery's image connection
  // subscribed "new" and SurfaceBuilder's image connection under another name.
  std::string text = readFile(kShipped);
  text = replacedAfter(text, "rts:instanceName=\"GridExporter0\"", "rts:rate=\"10.0\"",
                       "rts:rate=\"4.0\"");
  const std::string images = "rts:name=\"ShapeRecovery0.ImgOut_SurfaceBuilder0.ImgIn\"";
  text =
      replacedAfter(text, images, "rts:subscriptionType=\"flush\"", "rts:subscriptionType=\"new\"");
  text = replacedAfter(text, images, "rtsExt:value=\"flush\"", "rtsExt:value=\"new\"");
  text = replacedAfter(text, "", "rts:name=\"SurfaceBuilder0.ImgOut_SurfaceDisplay0.ImgIn\"",
                       "rts:name=\"preview\"");
  const std::string changed = file("changed.xml");
  std::ofstream(changed, std::ios::trunc) << text;

  CommandResult drift = rtctl({"check", changed});
  EXPECT_EQ(drift.exitCode, 1);
  EXPECT_EQ(drift.out,
            "rate of GridExporter0 execution context 0: 10 Hz (profile: 4 Hz)\n"
            "connection ShapeRecovery0.ImgOut -> SurfaceBuilder0.ImgIn: "
            "dataport.subscription_type flush (profile: new)\n"
            "connection SurfaceBuilder0.ImgOut -> SurfaceDisplay0.ImgIn: "
            "name SurfaceBuilder0.ImgOut_SurfaceDisplay0.ImgIn (profile: preview)\n");
  CommandResult loaded = rtctl({"load", changed});
  EXPECT_EQ(loaded.exitCode, 0) << loaded.err;
  EXPECT_EQ(loaded.out,
            "reconnected ShapeRecovery0.ImgOut to SurfaceBuilder0.ImgIn: "
            "dataport.subscription_type flush (profile: new)\n"
            "reconnected SurfaceBuilder0.ImgOut to SurfaceDisplay0.ImgIn: "
            "name SurfaceBuilder0.ImgOut_SurfaceDisplay0.ImgIn (profile: preview)\n"
            "set the rate of GridExporter0 execution context 0 to 4 Hz\n");
  expectMatches(changed);
  EXPECT_EQ(rtctl({"load", changed}).out, "");

  // What the middleware's tools read on the wire: the profile's id, name and setting.
  CommandResult described = kit("rtcat", {"-ll", path("SurfaceBuilder0")});
  EXPECT_TRUE(contains(described.out, "899f53f4-3a2a-4962-8337-4c81c550e885")) << described.out;
  EXPECT_TRUE(contains(described.out, "Name                            preview")) << described.out;
  EXPECT_EQ(countOf(described.out, "dataport.subscription_type      new"), 1) << described.out;
  EXPECT_TRUE(contains(kit("rtcat", {"-l", path("GridExporter0")}).out, "Rate   4.0"));

  rtctl({"load", kShipped});
  expectMatches(kShipped);
}

TEST_F(RtshellInterop, SavedProfileParsesAndResurrectRestoresARemovedConnectionOnly) {
  const std::string saved = file("saved.xml");
  ASSERT_EQ(rtctl({"save", saved, "--name", "ThreeViewShapes"}).exitCode, 0);
  CommandResult parsed =
      kit("kit-python",
          {std::string(PROJECT_SOURCE_DIR) + "/tests/interop/profile_ports.py", "--counts", saved});
  ASSERT_EQ(parsed.exitCode, 0) << parsed.err;
  EXPECT_EQ(parsed.out, "9 components 10 data-port 1 service-port connectors\n");

  ASSERT_EQ(rtctl({"discon", "PairMatcher20:ImgOut_2dcdp2"}).exitCode, 0);
  CommandResult restored = kit("rtresurrect", {saved});
  EXPECT_EQ(restored.exitCode, 0) << restored.err;
  expectMatches(saved);  // not doubled, not missing
  CommandResult again = kit("rtresurrect", {saved});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  expectMatches(saved);

  // rtcheck stops at service-port connections: it checks the part without one.
  const std::string part = file("part.xml");
  ASSERT_EQ(rtctl({"save", part, "Pair*", "Shape*"}).exitCode, 0);
  CommandResult checked = kit("rtcheck", {"-s", "Inactive", part});
  EXPECT_EQ(checked.exitCode, 0) << checked.err;
  ASSERT_EQ(rtctl({"discon", "PairMatcher0:Result_2dcdp"}).exitCode, 0);
  EXPECT_EQ(kit("rtcheck", {"-s", "Inactive", part}).exitCode, 1);
}

TEST_F(RtshellInterop, ThisMachinesCopyOfTheShippedProfileResurrectsStartsStopsAndTearsDown) {
  const std::string copy = localCopy();
  const std::string text = readFile(copy);
  EXPECT_EQ(countOf(text, "rts:pathUri=\"" + ns_->address() + "/" + thisHost() + ".host_cxt/"), 9)
      << text;
  EXPECT_FALSE(contains(text, "localhost.host_cxt"));

  // rtctl load (in SetUp), then rtresurrect of the same profile: every connection once.
  CommandResult resurrected = kit("rtresurrect", {copy});
  EXPECT_EQ(resurrected.exitCode, 0) << resurrected.err;
  expectMatches(copy);

  CommandResult started = kit("rtstart", {copy});
  EXPECT_EQ(started.exitCode, 0) << started.err;
  // The components are activated in the order they are listed, receivers first.
  EXPECT_LT(started.err.find("SurfaceBuilder0.rtc"), started.err.find("ShapeRecovery0.rtc"));
  EXPECT_LT(started.err.find("ShapeRecovery0.rtc"), started.err.find("CaptureDirector0.rtc"));
  for (const auto& entry : kPrograms) {
    // Without a screen the viewer cannot open its windows and goes to Error.
    const char* state = screen_->started() || std::string(entry.component) != "SurfaceDisplay0"
                            ? "active"
                            : "error";
    CommandResult reached = rtctl({"wait", entry.component, "--state", state, "--timeout", "20"});
    EXPECT_EQ(reached.exitCode, 0) << entry.component << ": " << reached.err;
  }
  if (screen_->started()) expectMatches(copy, {"--state", "active"});

  CommandResult stopped = kit("rtstop", {copy});
  EXPECT_EQ(stopped.exitCode, 0) << stopped.err;
  if (!screen_->started()) rtctl({"reset", "SurfaceDisplay0"});
  expectMatches(copy, {"--state", "inactive"});

  CommandResult teardown = kit("rtteardown", {copy});
  EXPECT_EQ(teardown.exitCode, 0) << teardown.err;
  CommandResult bare = rtctl({"check", copy});
  EXPECT_EQ(countOf(bare.out, "missing connection "), 11) << bare.out;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!fs::exists(kKit + "/bin/rtresurrect")) {
    std::printf("skipped: no rtshell kit at %s\n", kKit.c_str());
    return 77;
  }
  return RUN_ALL_TESTS();
}
