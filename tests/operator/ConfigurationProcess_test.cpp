// Configuration of the system's own programs as the operator changes it: values outside the
// components' constraints or of the wrong type are refused with the reason, profiles set
// what they name and return what they leave out to the defaults, and the middleware's own
// tools see the description sets.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/testing/ProcessFixture.h"

using namespace testsupport;

namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class ConfigurationProcess : public ProcessTest {
 protected:
  CommandResult run(const std::vector<std::string>& args) { return rtctl(ns, args); }
  std::string value(const std::string& component, const std::string& key) {
    return tool({"conf", component, "get", key}).out;
  }
};

TEST_F(ConfigurationProcess, ValuesOutsideTheConstraintsOrOfAnotherTypeAreRefusedWithTheReason) {
  start("pairmatcher");
  start("capturedirector");
  start("pointpairer");
  const struct {
    const char* component;
    const char* key;
    const char* value;
    const char* reason;
    const char* kept;
    bool byTheRuntime;
  } refused[] = {
      {"PairMatcher0", "Identifying_id", "bogus",
       "rtctl: PairMatcher0.rtc: Identifying_id: \"bogus\" is not one of 0, 1\n", "0\n", false},
      {"CaptureDirector0", "Cut_Size_Adj", "1.5",
       "rtctl: CaptureDirector0.rtc: Cut_Size_Adj: \"1.5\" is greater than 1 (0.1<=x<=1.0)\n",
       "1.0\n", false},
      // No constraint: the component itself refuses what is no integer. The middleware's own
      // configuration takes such a value into the set (the variable keeps its default).
      {"PointPairer0", "max_axis_x", "bogus",
       "rtctl: PointPairer0.rtc: max_axis_x: \"bogus\" is not an integer\n", "120\n", true},
  };
  for (const auto& c : refused) {
    if (c.byTheRuntime && !PROJECT_BUNDLED_RUNTIME) continue;
    CommandResult result = run({"conf", c.component, "set", c.key, c.value});
    EXPECT_EQ(1, result.exitCode) << c.component;
    EXPECT_EQ(c.reason, result.err);
    EXPECT_EQ(c.kept, value(c.component, c.key));
  }
  tool({"conf", "CaptureDirector0", "set", "Cut_Size_Adj", "0.1"});
  EXPECT_EQ("0.1\n", value("CaptureDirector0", "Cut_Size_Adj"));
}

TEST_F(ConfigurationProcess, DefaultProfileAfterTheRefinedOneSwitchesTheRefinementOff) {
  if (!PROJECT_BUNDLED_RUNTIME)
    GTEST_SKIP() << "the middleware's component profile shows the default set as it is now, "
                    "not the component's defaults";
  start("pairmatcher");
  start("pairmatcher2");
  start("shaperecovery");
  const std::string systems = std::string(PROJECT_SOURCE_DIR) + "/systems/";
  // The other programs of the system are not running: each load names them missing.
  run({"load", systems + "ThreeViewShapes.xml"});
  CommandResult refined = run({"load", systems + "ThreeViewShapesSubpixel.xml"});
  EXPECT_TRUE(contains(refined.out, "set ShapeRecovery0 default.refinement = subpixel"))
      << refined.out << refined.err;
  EXPECT_EQ("subpixel\n", value("PairMatcher20", "refinement"));

  CommandResult drift = run({"check", systems + "ThreeViewShapes.xml"});
  EXPECT_TRUE(contains(drift.out,
                       "configuration ShapeRecovery0 default.depth_sign: camera_order (profile: "
                       "not named, its default as_computed)"))
      << drift.out;

  CommandResult back = run({"load", systems + "ThreeViewShapes.xml"});
  EXPECT_TRUE(contains(back.out, "reset PairMatcher0 default.refinement = none (its default)"))
      << back.out << back.err;
  for (const char* component : {"PairMatcher0", "PairMatcher20", "ShapeRecovery0"})
    EXPECT_EQ("none\n", value(component, "refinement")) << component;
  EXPECT_EQ("as_computed\n", value("ShapeRecovery0", "depth_sign"));
  EXPECT_EQ("1\n", value("PairMatcher20", "Identifying_id"));
  CommandResult again = run({"load", systems + "ThreeViewShapes.xml"});
  EXPECT_FALSE(contains(again.out, "set ") || contains(again.out, "reset ")) << again.out;
}

TEST_F(ConfigurationProcess, TheMiddlewaresOwnToolsListTheDescriptionSets) {
  const std::string kit = std::string(PROJECT_SOURCE_DIR) + "/../shared/rtshell-kit/bin/rtconf";
  struct stat info;
  if (stat(kit.c_str(), &info) != 0) GTEST_SKIP() << "no rtshell kit at " << kit << "; skipped";
  start("pairmatcher");
  CommandResult paths = tool({"ls"});
  const std::string path = "/" + ns.address() + "/" + paths.out.substr(0, paths.out.find(' '));
  // The kit is read-only: no byte code is written beside it.
  auto rtconf = [&](const std::vector<std::string>& args) {
    std::vector<std::string> command = {"PYTHONDONTWRITEBYTECODE=1", kit};
    command.insert(command.end(), args.begin(), args.end());
    return runCommand("/usr/bin/env", command, dir);
  };
  CommandResult all = rtconf({"-a", path, "list"});
  EXPECT_EQ(0, all.exitCode) << all.err;
  EXPECT_TRUE(contains(all.out, "+__constraints__\n+__widget__\n+default*\n")) << all.out;
  CommandResult plain = rtconf({path, "list"});
  EXPECT_EQ("+default*\n", plain.out) << plain.err;
  CommandResult widget = rtconf({"-a", "-s", "__widget__", path, "get", "Identifying_id"});
  EXPECT_EQ("radio\n", widget.out) << widget.err;
}

}  // namespace
