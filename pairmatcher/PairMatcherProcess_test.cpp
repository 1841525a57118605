// The pairmatcher programs driven as an operator would: image pairs injected through the
// tool, the lines of the program and the values it sends read back through the tool.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Client.h"
#include "SDOPackage.hh"
#include "pairmatcher/CDPTestScenes.h"
#include "tests/testing/ProcessFixture.h"

using testsupport::Program;

namespace {

// Names one build as the tools see it: the program to start, the component instance to address and
// its four ports. The fixture takes one as its parameter, so each test below runs once per entry
// of kBuilds.
struct Build {
  const char* program;
  // The instance name is the component type followed by an instance number: type "PairMatcher2"
  // with number 0 gives "PairMatcher20.rtc", which is the first instance and not a twentieth.
  const char* component;
  const char* imageIn;
  const char* imageOut;
  const char* resultOut;
  const char* subpixelOut;
};

const Build kBuilds[] = {
    {"pairmatcher", "PairMatcher0.rtc", "ImgIn_2dcdp", "ImgOut_2dcdp", "Result_2dcdp",
     "Result_subpixel"},
    {"pairmatcher2", "PairMatcher20.rtc", "ImgIn_2dcdp2", "ImgOut_2dcdp2", "Result_2dcdp2",
     "Result_subpixel2"},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Build.
// It makes a failing test show the program name instead of the raw bytes of the struct.
void PrintTo(const Build& build, std::ostream* out) { *out << build.program; }

const char* kCompleted = "2DCDP RTC processing completed successfully";
const char* kReconfirm = "ERROR: Could you please reconfirm the data port connection";

// Starts the program of the parameter afresh for each test and writes two images that match. Tests
// connect the watching tools first, activate, inject pairs and then wait for lines, because a pair
// sent with an out port unconnected ends in the reconfirm error and not in kCompleted.
class PairMatcherProcess : public testsupport::ProcessTest,
                           public ::testing::WithParamInterface<Build> {
 protected:
  void SetUp() override {
    // At one cycle per second, waiting for cycles costs whole seconds; the timeouts of the waits
    // below have to leave room for that.
    program = &start(GetParam().program, {{"exec_cxt.periodic.rate", "1"}});
    const cv::Mat scene = cdpscenes::TexturedScene(640, 480, 99);
    centre = writeImage("centre.png", scene);
    // The shift of 12 full-size pixels is 12 * 120 / 640 = 2.25 pixels at the matching width, so
    // it does not fall on a whole working pixel.
    side = writeImage("side.png", cdpscenes::Shifted(scene, 12, 0));
  }

  std::string writeImage(const std::string& name, const cv::Mat& image) {
    const std::string path = dir + "/" + name;
    // EXPECT and not ASSERT, as a fatal assertion returns without a value and so compiles only in
    // functions returning void.
    EXPECT_TRUE(cv::imwrite(path, image));
    return path;
  }
  std::string port(const char* name) const {
    return std::string(GetParam().component) + ":" + name;
  }
  // The qualification is needed: this overload hides the base class function of the same name. The
  // same holds for watch below.
  void activate() { ProcessTest::activate(GetParam().component, *program); }
  // The first file is the reference and the second the input. The number of files is not checked
  // here, which lets a test send a set that is too small.
  void injectPair(const std::vector<std::string>& files) {
    inject(port(GetParam().imageIn), "--images", files);
  }
  // A tool printing what arrives on an out port, connected before this returns.
  std::unique_ptr<Program> watch(const char* outPort, int count) {
    // After `count` values the tool ends by itself, which the tests calling waitForExit rely on.
    // The count therefore has to equal the number of values expected by then.
    return ProcessTest::watch(GetParam().component, port(outPort),
                              {"--count", std::to_string(count), "--timeout", "120"});
  }
  // A new value reaches the component after the cycle running when it is set: one whole
  // waiting cycle later it holds.
  void setRefinement(const std::string& value) {
    tool({"conf", GetParam().component, "set", "refinement", value});
    awaitNewValue();
  }
  // A value outside the constraint, which rtctl refuses, as a tool that does not read the
  // constraints sends it: straight into the active set, which is activated again.
  void setRefinementUnchecked(const std::string& value) {
    // A failed ASSERT in this helper leaves only the helper: the calling test is marked as failed
    // but goes on with its next statement.
    auto client = rtcontrol::Client::open({{ns.address()}, {}});
    ASSERT_TRUE(client.ok()) << client.error().message;
    auto component = (*client)->find(GetParam().component);
    ASSERT_TRUE(component.ok()) << component.error().message;
    SDOPackage::Configuration_var configuration = component->object->get_configuration();
    SDOPackage::ConfigurationSet set;
    set.id = "default";
    set.description = "";
    set.configuration_data.length(1);
    // Only this one value is put in the set; it travels as a string, as configuration values do,
    // and the component converts it.
    set.configuration_data[0].name = "refinement";
    set.configuration_data[0].value <<= value.c_str();
    ASSERT_TRUE(configuration->set_configuration_set_values(set));
    ASSERT_TRUE(configuration->activate_configuration_set("default"));
    awaitNewValue();
  }
  void awaitNewValue() {
    const char* waiting = "STAGE1: Checks of the input image data";
    // With 5 waiting lines printed so far this waits for the 7th: the 6th cycle may take over the
    // value only at its end, the 7th starts with it. The component has to be active with no pair
    // pending, or the lines do not come; the callers activate it first.
    ASSERT_TRUE(program->waitForLineCount(waiting, program->countLine(waiting) + 2))
        << program->transcript();
  }
  // The stdout lines without the cycle-time lines and repeated waiting lines.
  std::vector<std::string> stageLines() const {
    std::vector<std::string> lines;
    for (const std::string& line : program->outLines()) {
      // rfind with position 0 can match only at the start, so this is a prefix test; the time
      // after the prefix varies.
      if (line.rfind("Execution cycle time: ", 0) == 0) continue;
      // Only a waiting line directly after another is dropped. As the cycle-time lines are skipped
      // first, waiting cycles separated by nothing else collapse into one line, while a waiting
      // line after a completed pair is kept.
      if (line == "STAGE1: Checks of the input image data" && !lines.empty() &&
          lines.back() == line) {
        continue;  // one per waiting cycle
      }
      lines.push_back(line);
    }
    return lines;
  }

  // Points to the program object that start() handed out by reference; it is not deleted here.
  Program* program = nullptr;
  std::string centre;
  std::string side;
};

TEST_P(PairMatcherProcess, MatchesAPairAndSendsImagesAndResult) {
  // Set before activation, since the identifier is read there; the first result then carries
  // rtc_id 1.
  tool({"conf", GetParam().component, "set", "Identifying_id", "1"});
  // Three values, one for each pair of this test, so that the image port keeps its receiver across
  // the deactivation as well.
  auto images = watch(GetParam().imageOut, 3);
  auto results = watch(GetParam().resultOut, 2);
  activate();
  injectPair({centre, side});
  ASSERT_TRUE(program->waitForLine(kCompleted, 60)) << program->transcript();
  ASSERT_TRUE(images->waitForOutput("images 2: ", 20)) << images->transcript();
  ASSERT_TRUE(results->waitForOutput("Result2dcdp", 20)) << results->transcript();

  const std::string imageLine = images->outLines().at(0);
  // The first image is the reference at the matching size; the second, checked below, is its 320 x
  // 240 copy.
  EXPECT_EQ(imageLine.rfind("images 2: 120x90 bpp 24 format \"bitmap\" crc32 ", 0), 0u)
      << imageLine;
  EXPECT_NE(imageLine.find(", 320x240 bpp 24 format \"bitmap\" crc32 "), std::string::npos)
      << imageLine;
  // Each length is one entry per working pixel: 120 * 90 = 10800.
  EXPECT_EQ(results->outLines().at(0),
            "Result2dcdp rtc_id 1 ref_len 10800 ref_w 120 inp_len 10800 inp_w 120 pickbuf 10800 "
            "pickup 10800");
  const std::vector<std::string> expected = {"onInitialize execution",
                                             "onActivated execution",
                                             "STAGE1: Checks of the input image data",
                                             "STAGE2: Execution of 2DCDP core logic",
                                             "2DCDP process success",
                                             "STAGE3: Creating multi-camera image data",
                                             kCompleted};
  std::vector<std::string> lines = stageLines();
  // Compares the beginning only, as the next waiting cycle may already have printed its line.
  // Taking the smaller size keeps a short list from being padded with empty strings, which would
  // blur the failure message.
  lines.resize(std::min(lines.size(), expected.size()));
  EXPECT_EQ(lines, expected) << program->transcript();
  EXPECT_GE(program->countLine("STAGE1: Checks of the input image data"), 1);
  EXPECT_TRUE(program->waitForOutput("Execution cycle time: ")) << program->transcript();

  // The identifier is taken at activation: a change while active shows only after the next.
  tool({"conf", GetParam().component, "set", "Identifying_id", "0"});
  injectPair({side, centre});
  ASSERT_TRUE(program->waitForLineCount(kCompleted, 2, 60)) << program->transcript();
  // The watcher was started for two values, so its exit shows that both have arrived and that
  // at(1) below exists.
  ASSERT_TRUE(results->waitForExit(20)) << results->transcript();
  EXPECT_EQ(results->outLines().at(1).rfind("Result2dcdp rtc_id 1 ", 0), 0u);

  tool({"deact", GetParam().component});
  ASSERT_TRUE(program->waitForLine("onDeactivated execution")) << program->transcript();
  // The first result watcher has ended after its two values; a new one has to be connected before
  // the third pair is sent.
  auto later = watch(GetParam().resultOut, 1);
  activate();
  injectPair({centre, side});
  ASSERT_TRUE(later->waitForOutput("Result2dcdp", 60)) << later->transcript();
  // The 0 set while the component was active shows only now, after the second activation.
  EXPECT_EQ(later->outLines().at(0).rfind("Result2dcdp rtc_id 0 ", 0), 0u);
}

TEST_P(PairMatcherProcess, DropsBadSetsAndKeepsWaiting) {
  // One value is enough for both watchers: the bad sets must send nothing, so the first value to
  // arrive is that of the good set at the end.
  auto images = watch(GetParam().imageOut, 1);
  auto results = watch(GetParam().resultOut, 1);
  activate();
  // One column over the largest accepted width of 640, to test the limit exactly; the next image
  // sits right on it.
  const std::string oversized = writeImage("oversized.png", cdpscenes::Noise(641, 480, 1));
  const std::string largest = writeImage("largest.png", cdpscenes::Noise(640, 480, 2));
  struct Case {
    std::vector<std::string> files;
    const char* line;
  };
  for (const Case& c :
       {Case{{oversized, centre}, "ERROR: This image data is outside the size target"},
        Case{{centre}, "ERROR: The image set holds fewer images than this program needs"}}) {
    // Remembers where the output stood, so that the search below sees only the lines of this case.
    const size_t before = program->outLines().size();
    injectPair(c.files);
    // Two more waiting lines mean that the set has been taken and dropped and that the component
    // has gone back to waiting.
    ASSERT_TRUE(program->waitForLineCount(
        "STAGE1: Checks of the input image data",
        program->countLine("STAGE1: Checks of the input image data") + 2, 20));
    const std::vector<std::string> all = program->outLines();
    const std::vector<std::string> after(all.begin() + before, all.end());
    EXPECT_NE(std::find(after.begin(), after.end(), c.line), after.end()) << program->transcript();
    // A dropped set must not get as far as the matching.
    EXPECT_EQ(std::find(after.begin(), after.end(), "STAGE2: Execution of 2DCDP core logic"),
              after.end())
        << program->transcript();
  }
  // Still waiting: a set of the largest accepted size goes through.
  injectPair({largest, centre});
  ASSERT_TRUE(program->waitForLine(kCompleted, 60)) << program->transcript();
  ASSERT_TRUE(results->waitForOutput("Result2dcdp rtc_id 0 ref_len 10800 ref_w 120", 20))
      << results->transcript();
}

// With no receivers at all, only the image port is reported: sending stops at the first port that
// fails, and the images go before the result.
TEST_P(PairMatcherProcess, ReportsEachUnconnectedOutPort) {
  activate();
  injectPair({centre, side});
  ASSERT_TRUE(program->waitForLine(kReconfirm, 60)) << program->transcript();
  EXPECT_EQ(program->countLine(
                "ERROR: Image data port is not connected. please check the connect of data port!"),
            1);
  EXPECT_EQ(program->countLine(
                "ERROR: Result data port is not connected. please check the connect of data port!"),
            0);

  // With the images taken, the result is the one left without a receiver.
  auto images = watch(GetParam().imageOut, 1);
  injectPair({centre, side});
  ASSERT_TRUE(program->waitForLineCount(kReconfirm, 2, 60)) << program->transcript();
  EXPECT_EQ(program->countLine(
                "ERROR: Result data port is not connected. please check the connect of data port!"),
            1);
  EXPECT_TRUE(images->waitForOutput("images 2: 120x90", 20)) << images->transcript();
  // The next cycle may already have begun: look just before the last reconfirm line.
  const std::vector<std::string> lines = stageLines();
  // Searches from the end, so `reconfirm + 1` is the line printed just before the last reconfirm
  // line. The wait above has made sure that there is one.
  const auto reconfirm = std::find(lines.rbegin(), lines.rend(), kReconfirm);
  ASSERT_NE(reconfirm + 1, lines.rend()) << program->transcript();
  EXPECT_EQ(*(reconfirm + 1),
            "ERROR: Result data port is not connected. please check the connect of data port!");
}

// With refinement "subpixel" the refined matches go out on their own port before each
// result; with "none" (the default) that port stays silent, and an unknown value acts as it.
TEST_P(PairMatcherProcess, SendsRefinedMatchesOnlyWithRefinementOn) {
  auto images = watch(GetParam().imageOut, 3);
  auto results = watch(GetParam().resultOut, 3);
  auto refined = watch(GetParam().subpixelOut, 1);
  activate();
  injectPair({centre, side});
  ASSERT_TRUE(program->waitForLine(kCompleted, 60)) << program->transcript();
  ASSERT_TRUE(results->waitForOutput("Result2dcdp", 20)) << results->transcript();
  // Refined matches would have gone out before the result that has just arrived, so an empty
  // output here means that none were sent.
  EXPECT_TRUE(refined->outLines().empty()) << refined->transcript();

  setRefinement("subpixel");
  injectPair({centre, side});
  ASSERT_TRUE(program->waitForLineCount(kCompleted, 2, 60)) << program->transcript();
  ASSERT_TRUE(refined->waitForExit(20)) << refined->transcript();
  // One point per working pixel, 120 * 90 = 10800: pixels that could not be refined are sent too.
  // The single line also shows that the first pair sent nothing on this port.
  EXPECT_EQ(
      refined->outLines(),
      std::vector<std::string>{"ResultSubpixel rtc_id 0 ref_len 10800 ref_w 120 points 10800"});
  int timed = 0;
  for (const std::string& line : program->errLines()) {
    int ms = -1;
    char tail[8] = {};
    // Both conversions must succeed: a number, then up to 7 characters, which with the ending null
    // fill `tail`. For "12[ms]" that gives ms = 12 and tail "[ms]"; the -1 set beforehand never
    // counts as a time.
    timed += std::sscanf(line.c_str(), "  Process Time Subpixel-> %d%7s", &ms, tail) == 2 &&
             ms >= 0 && std::string(tail) == "[ms]";
  }
  // Two pairs have been matched by now, but only the second was refined and timed.
  EXPECT_EQ(timed, 1) << program->transcript();

  // The tool checks the constraint itself, so this value does not reach the component; the
  // unchecked way below is what tests the component's own handling.
  testsupport::CommandResult refused =
      rtctl(ns, {"conf", GetParam().component, "set", "refinement", "sub-pixel"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("refinement: \"sub-pixel\" is not one of none, subpixel"),
            std::string::npos)
      << refused.err;
  setRefinementUnchecked("sub-pixel");
  injectPair({centre, side});
  ASSERT_TRUE(program->waitForLineCount(kCompleted, 3, 60)) << program->transcript();
  EXPECT_EQ(program->countLine("WARNING: Unknown refinement \"sub-pixel\"; \"none\" is used"), 1);
  ASSERT_TRUE(results->waitForExit(20)) << results->transcript();
  // The same pair was matched with refinement off and on; the printed identifier and sizes of the
  // result must not depend on it.
  EXPECT_EQ(results->outLines().at(1), results->outLines().at(0));  // the result is the same
}

// Refinement follows the matches on the full-size images, so it needs both of one size: a
// pair of two sizes is then dropped with its line like any other bad set, the component
// stays active, and the next pair goes through. Without refinement such a pair is matched.
TEST_P(PairMatcherProcess, APairOfTwoSizesIsDroppedWithRefinementOnAndMatchedWithout) {
  auto images = watch(GetParam().imageOut, 2);
  auto results = watch(GetParam().resultOut, 2);
  auto refined = watch(GetParam().subpixelOut, 1);
  activate();
  const std::string small = writeImage("small.png", cdpscenes::TexturedScene(320, 240, 7));
  const std::string low = writeImage("low.png", cdpscenes::TexturedScene(640, 240, 8));
  const std::string narrow = writeImage("narrow.png", cdpscenes::TexturedScene(320, 480, 9));
  setRefinement("subpixel");
  // The three sizes differ from 640 x 480 in both dimensions, in height only and in width only, so
  // a check of one dimension alone would fail here. Each has its own error text, so waiting for
  // the line needs no count.
  for (const auto& other : {std::make_pair(small, "320 x 240"), std::make_pair(low, "640 x 240"),
                            std::make_pair(narrow, "320 x 480")}) {
    injectPair({centre, other.first});
    ASSERT_TRUE(program->waitForLine(std::string("ERROR: The images of the pair differ in size "
                                                 "(640 x 480 and ") +
                                         other.second + "); refinement needs them alike",
                                     60))
        << program->transcript();
  }
  tool({"wait", GetParam().component, "--state", "active", "--timeout", "5"});
  injectPair({centre, side});
  ASSERT_TRUE(program->waitForLine(kCompleted, 60)) << program->transcript();
  // Four pairs were sent, but only the last, of equal sizes, may have been matched.
  EXPECT_EQ(program->countLine("2DCDP process success"), 1);

  setRefinement("none");
  injectPair({centre, small});
  ASSERT_TRUE(program->waitForLineCount(kCompleted, 2, 60)) << program->transcript();
  ASSERT_TRUE(results->waitForExit(20)) << results->transcript();
  // Still the one line from the loop above: the same two sizes passed without complaint once
  // refinement was off.
  EXPECT_EQ(program->countLine(
                "ERROR: The images of the pair differ in size (640 x 480 and 320 x 240); "
                "refinement needs them alike"),
            1);
}

INSTANTIATE_TEST_SUITE_P(BothBuilds, PairMatcherProcess, ::testing::ValuesIn(kBuilds),
                         [](const ::testing::TestParamInfo<Build>& info) {
                           // Test name suffixes may hold only letters, digits and underscores,
                           // which a new program name in kBuilds has to respect; they must also
                           // differ from each other.
                           return std::string(info.param.program);
                         });

}  // namespace
