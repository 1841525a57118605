// Every component program describes itself on --help (its options, its component's profile,
// ports with their data types and configuration parameters with their defaults), prints its
// version on --version and refuses an option it does not know, all without registering
// anything or starting its component's work.
#include <gtest/gtest.h>

#include <ostream>

#include "tests/testing/ProcessTestSupport.h"

namespace {

// One row of expected output. The tests compare these texts literally with what the program
// prints, so a change to a component's profile, ports or parameters has to be made here as well.
// The members only point to string literals, so gtest can copy a row freely.
struct ProgramCase {
  // Picks the executable to run and is also expected in the usage, version and error lines. It
  // becomes the end of the gtest case name too, so it must be unique and hold nothing but letters,
  // digits and underscores.
  const char* program;
  const char* typeName;
  // Expected twice: in the output of --version and in the component's profile within the help.
  const char* version;
  const char* description;
  // Compared for equality up to the last byte of the help, so it must include the final newline,
  // and nothing may be printed after the parameters.
  const char* portsAndParameters;  // everything from "Ports:" on
  // With nullptr the component's profile has to follow the options directly. Otherwise the text is
  // matched from its start only, so it may stop in the middle of the notes, as the imagesource row
  // does.
  const char* notes;  // what the help tells between the options and the component, if any
};

// The order of ports and parameters counts, and so does each blank: a port name is padded to 26
// characters, for example 12 for ImgIn_Camera and 14 blanks. A component without parameters is
// expected to say "none" below the heading, not to drop the heading.
const ProgramCase kPrograms[] = {
    {"capturedirector", "CaptureDirector", "1.0", "3D images-shape control",
     "Ports:\n"
     "  ImgIn_Camera              in   RTC::MultiCameraImages\n"
     "  ImgIn_Capture             in   RTC::MultiCameraImages\n"
     "  ImgIn_Cloud               in   RTC::MultiCameraImages\n"
     "  ModeIn_3DSystem           in   RTC::TimedString\n"
     "  StartIn_3DSystem          in   RTC::TimedString\n"
     "  ImgOut_2dcdp1             out  RTC::MultiCameraImages\n"
     "  ImgOut_2dcdp2             out  RTC::MultiCameraImages\n"
     "  Control3DShapeServ        service\n"
     "    requires Creation3DObjResultStatus "
     "(Creation3DObjResultStatusServ::Creation3DObjResultStatus)\n"
     "Configuration parameters (name = default):\n"
     "  Cut_Size_Adj = 1.0  (spin.0.1, 0.1<=x<=1.0)\n"
     "  cycle = fixed  (radio, (fixed,live))\n",
     nullptr},
    {"pairmatcher", "PairMatcher", "1.0", "Image processing of the 2DCDP",
     "Ports:\n"
     "  ImgIn_2dcdp               in   RTC::MultiCameraImages\n"
     "  ImgOut_2dcdp              out  RTC::MultiCameraImages\n"
     "  Result_2dcdp              out  Rlt2dcdpIF::Result2dcdp\n"
     "  Result_subpixel           out  RltSubpixelIF::ResultSubpixel\n"
     "Configuration parameters (name = default):\n"
     "  Identifying_id = 0  (radio, (0,1))\n"
     "  refinement = none  (radio, (none,subpixel))\n"
     "  cycle = fixed  (radio, (fixed,live))\n"
     "  threads = 0  (spin, 0<=x<=64)\n",
     nullptr},
    {"pairmatcher2", "PairMatcher2", "0.8", "Image processing of the 2DCDP",
     "Ports:\n"
     "  ImgIn_2dcdp2              in   RTC::MultiCameraImages\n"
     "  ImgOut_2dcdp2             out  RTC::MultiCameraImages\n"
     "  Result_2dcdp2             out  Rlt2dcdpIF::Result2dcdp\n"
     "  Result_subpixel2          out  RltSubpixelIF::ResultSubpixel\n"
     "Configuration parameters (name = default):\n"
     "  Identifying_id = 0  (radio, (0,1))\n"
     "  refinement = none  (radio, (none,subpixel))\n"
     "  cycle = fixed  (radio, (fixed,live))\n"
     "  threads = 0  (spin, 0<=x<=64)\n",
     nullptr},
    {"shaperecovery", "ShapeRecovery", "1.1", "Image processing of the factorization",
     "Ports:\n"
     "  ImgIn_2dcdp1              in   RTC::MultiCameraImages\n"
     "  ImgIn_2dcdp2              in   RTC::MultiCameraImages\n"
     "  Result_2dcdp              in   Rlt2dcdpIF::Result2dcdp\n"
     "  Traject_FileNo            in   RTC::TimedShort\n"
     "  ImgOut                    out  RTC::MultiCameraImages\n"
     "  Result_factorization      out  RltObjectIF::ResultObject\n"
     "  TrajectOut                out  RltTrajectData::ResultTrajectData\n"
     "  TrajectPath               out  RTC::TimedStringSeq\n"
     "  Result_subpixel           in   RltSubpixelIF::ResultSubpixel\n"
     "Configuration parameters (name = default):\n"
     "  refinement = none  (radio, (none,subpixel))\n"
     "  depth_sign = as_computed  (radio, (as_computed,camera_order))\n"
     "  cycle = fixed  (radio, (fixed,live))\n",
     nullptr},
    {"surfacebuilder", "SurfaceBuilder", "1.0", "Processing of three dimensional image creation",
     "Ports:\n"
     "  ImgIn                     in   RTC::MultiCameraImages\n"
     "  Result_factorization      in   RltObjectIF::ResultObject\n"
     "  ImgOut                    out  RTC::CameraImage\n"
     "  Result_3DShape            out  Rlt3DShapeIF::Result3DShape\n"
     "  Storage_dir_path          out  RTC::TimedString\n"
     "  Control3DShapeServ        service\n"
     "    provides Creation3DObjResultStatus "
     "(Creation3DObjResultStatusServ::Creation3DObjResultStatus)\n"
     "Configuration parameters (name = default):\n"
     "  cycle = fixed  (radio, (fixed,live))\n",
     nullptr},
    {"surfacedisplay", "SurfaceDisplay", "1.0", "Processing of three dimensional image Viewer",
     "Ports:\n"
     "  ImgIn                     in   RTC::CameraImage\n"
     "  opengl_file_path          in   RTC::TimedString\n"
     "  InPlay_3DSystem           in   RTC::TimedString\n"
     "  In_Z_coordinate           in   RTC::TimedString\n"
     "  In_wire_frame_mode        in   RTC::TimedString\n"
     "Configuration parameters (name = default):\n"
     "  Back_Color_Red = 0  (slider.1, 0<=x<=255)\n"
     "  Back_Color_Green = 0  (slider.1, 0<=x<=255)\n"
     "  Back_Color_Blue = 255  (slider.1, 0<=x<=255)\n"
     "  cycle = fixed  (radio, (fixed,live))\n",
     nullptr},
    {"pointpairer", "PointPairer", "1.0.0", "Process of finding the corresponding point",
     "Ports:\n"
     "  TrajectPath               in   RTC::TimedStringSeq\n"
     "  SaveFilePath              in   RTC::TimedString\n"
     "Configuration parameters (name = default):\n"
     "  max_axis_x = 120  (text)\n"
     "  max_axis_y = 90  (text)\n",
     nullptr},
    {"warpfitter", "WarpFitter", "1.0",
     "Calculating the affine coefficients from the correspondence point data",
     "Ports:\n"
     "  CorrespondencePointData   in   RTC::TimedString\n"
     "  SaveAffineFilename        in   RTC::TimedString\n"
     "Configuration parameters (name = default):\n"
     "  none\n",
     nullptr},
    {"gridexporter", "GridExporter", "1.0.0", "Process of converting an object file to VRML",
     "Ports:\n"
     "  CalcFilePath              in   RTC::TimedStringSeq\n"
     "  ObjFilePath               in   RTC::TimedStringSeq\n"
     "  ImgFilePath               in   RTC::TimedStringSeq\n"
     "Configuration parameters (name = default):\n"
     "  none\n",
     nullptr},
    {"imagesource", "ImageSource", "1.0", "Three-view image sets from cameras, videos and images",
     "Ports:\n"
     "  ImgOut                    out  RTC::MultiCameraImages\n"
     "Configuration parameters (name = default):\n"
     "  source_kind = devices  (radio, (devices,videos,side_by_side,folders,list,pipelines))\n"
     "  locations = /dev/video0|/dev/video1|/dev/video2  (text)\n"
     "  device_width = 640  (spin, 1<=x<=4096)\n"
     "  device_height = 480  (spin, 1<=x<=4096)\n"
     "  device_rate = 30  (spin, 1<=x<=240)\n"
     "  frame_rate = 0  (spin, 0<=x<=240)\n"
     "  loop = no  (radio, (no,yes))\n"
     "  start_frame = 0  (spin, 0<=x)\n"
     "  drop_policy = newest  (radio, (newest,wait))\n",
     "Sources (configuration source_kind, with locations: three separated by '|', view 0 |\n"
     "centre view 1 | view 2, or one):\n"
     "  devices       three V4L2 cameras"},
};

// gtest names a case by its program rather than by its bytes.
void PrintTo(const ProgramCase& c, std::ostream* out) { *out << c.program; }

// compare() cuts the length down to what the text has, so a text shorter than the prefix gives
// false and is not read past its end: "ab" against the prefix "abc" compares unequal.
bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// gtest builds a new fixture object for each test and program, so the folder and the naming
// service member are set up afresh for every case. ns_ is constructed before SetUp runs, which
// needs it to write the rtc.conf.
class ProgramCommandLine : public ::testing::TestWithParam<ProgramCase> {
 protected:
  void SetUp() override {
    // An rtc.conf that would bind a live naming service and change a default: --help reads neither.
    dir_ = testsupport::makeTempDir("program-options");
    // The value 1 differs from the default 0 in the rows of pairmatcher and pairmatcher2. If their
    // help took the file into account, it would print "Identifying_id = 1" and fail the comparison
    // of the parameters.
    testsupport::writeRtcConf(dir_, ns_,
                              {{"Image.PairMatcher.conf.default.Identifying_id", "1"},
                               {"Image.PairMatcher2.conf.default.Identifying_id", "1"}});
  }
  // Takes the program from the current row and hands over dir_, where SetUp put the rtc.conf, so a
  // test body supplies just the arguments.
  testsupport::CommandResult run(const std::vector<std::string>& args) {
    return testsupport::runCommand(testsupport::programPath(GetParam().program), args, dir_, 30);
  }
  // Kept for the whole test because each one ends by listing it: an empty listing shows that no
  // run left a component registered.
  testsupport::NamingService ns_;
  std::string dir_;
};

// Runs the help in both spellings and checks it from top to bottom: usage line, options, notes,
// profile, then ports and parameters. A wrong exit code ends the test at once, since comparing the
// texts would then only add noise.
TEST_P(ProgramCommandLine, HelpDescribesTheProgramAndItsComponent) {
  const ProgramCase& c = GetParam();
  for (const char* option : {"--help", "-h"}) {
    const testsupport::CommandResult help = run({option});
    ASSERT_EQ(help.exitCode, 0) << option << "\n" << help.err;
    EXPECT_EQ(help.err, "") << option;
    const std::string& out = help.out;
    EXPECT_TRUE(startsWith(out, std::string("Usage: ") + c.program +
                                    " [-f FILE] [-o KEY:VALUE]... [-ORBoption VALUE]...\n"))
        << out;
    // The newline and the two blanks tie each option to the start of its own line. Without them
    // "-f FILE" would already be found in the usage line, which contains "[-f FILE]".
    for (const char* option :
         {"\n  -f FILE ", "\n  -o KEY:VALUE ", "\n  -ORBoption VALUE ", "\n  --version "}) {
      EXPECT_NE(out.find(option), std::string::npos) << option;
    }
    // The profile is searched as one unbroken block, so a missing, added or reordered line fails.
    // Vendor, category and the lines from activity_type on are the same for every row; only the
    // names, description and version come from it.
    EXPECT_NE(
        out.find(std::string("Component ") + c.typeName + ":\n  implementation_id  " + c.typeName +
                 "\n  type_name          " + c.typeName + "\n  description        " +
                 c.description + "\n  version            " + c.version +
                 "\n  vendor             KJV\n  category           Image\n  activity_type      "
                 "PERIODIC\n"
                 "  kind               DataFlowComponent\n  max_instance       1\n"
                 "  language           C++\n  lang_type          compile\n"),
        std::string::npos)
        << out;
    // Joined to the --version line and the blank line after it, this proves what comes next: the
    // notes if the row has some, otherwise the profile with nothing in between. It also fixes
    // --version as the last option listed.
    const std::string notes = c.notes != nullptr ? std::string(c.notes) : "Component ";
    EXPECT_NE(out.find("  --version           print the version and exit\n\n" + notes),
              std::string::npos)
        << out;
    // The leading newline finds the heading only at the start of a line. Adding 1 skips that
    // newline, so the substring begins with "Ports:" just as the expected text does.
    const std::string::size_type ports = out.find("\nPorts:\n");
    ASSERT_NE(ports, std::string::npos) << out;
    EXPECT_EQ(out.substr(ports + 1), c.portsAndParameters);
    // The test takes this text as the sign that a component was initialised, which asking for help
    // must not do.
    EXPECT_EQ(out.find("onInitialize execution"), std::string::npos) << out;
  }
  EXPECT_EQ(testsupport::rtctl(ns_, {"ls"}).out, "") << "--help registered a component";
}

// Covers the ways to end before any component exists: the version on request with exit code 0, and
// a refusal of wrong arguments with exit code 2.
TEST_P(ProgramCommandLine, VersionAndRefusedOptions) {
  const ProgramCase& c = GetParam();
  const testsupport::CommandResult version = run({"--version"});
  EXPECT_EQ(version.exitCode, 0) << version.err;
  // The whole output has to match, for example "pairmatcher2 0.8" and a newline, so no banner or
  // log line may slip in.
  EXPECT_EQ(version.out, std::string(c.program) + " " + c.version + "\n");

  // Three kinds of mistake: an unknown option, a stray word after a valid -o pair, and -f without
  // its value. The second names the running naming service, so a program that started in spite of
  // the stray word could show up in the listing at the end. The last argument labels the case in a
  // failure message.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--bogus"}, {"-o", "corba.nameservers:" + ns_.address(), "stray"}, {"-f"}}) {
    const testsupport::CommandResult refused = run(args);
    // Code 2 stands for wrong usage and differs from the 1 that a failed start gives in the next
    // test.
    EXPECT_EQ(refused.exitCode, 2) << args.back();
    EXPECT_EQ(refused.out, "") << args.back();
    EXPECT_TRUE(startsWith(refused.err, std::string(c.program) + ": ")) << refused.err;
    // The reason comes first and the usage follows on a line of its own. Only the beginning of
    // that line is compared here; the help test checks it in full.
    EXPECT_NE(refused.err.find("\nUsage: " + std::string(c.program) + " [-f FILE]"),
              std::string::npos)
        << refused.err;
  }
  EXPECT_EQ(testsupport::rtctl(ns_, {"ls"}).out, "");
}

// A start option the middleware cannot work with ends the program at once with one line that
// names it, and exit code 1: never an abort, a hang or a cycle that spins without waiting.
TEST_P(ProgramCommandLine, BadStartOptionsEndTheProgramWithOneLine) {
  const ProgramCase& c = GetParam();
  // Each entry needs at least two arguments, because args[1] labels the failures below. The text
  // in named may be any part of the error line. The lowest rate of 1e-06 Hz means one cycle in
  // 1,000,000 seconds, and 1e-300 lies far below it.
  const struct {
    std::vector<std::string> args;
    const char* named;
    bool bundledOnly;  // the middleware's manager leaves -ORB options of the command line unused
  } cases[] = {
      {{"-o", "exec_cxt.periodic.rate:1e-300"},
       "exec_cxt.periodic.rate \"1e-300\" is below the lowest rate, 1e-06 Hz",
       false},
      {{"-o", "exec_cxt.periodic.rate:fast"},
       "exec_cxt.periodic.rate \"fast\" is no number",
       false},
      {{"-o", "corba.args:-ORBbogus"}, "unknown option (-ORBbogus)", false},
      {{"-ORBbogus", "1"}, "unknown option (-ORBbogus)", true},
      {{"-o", "corba.endpoints:127.0.0.1:notaport"},
       "Unable to create an endpoint of this description: giop:tcp:127.0.0.1:notaport",
       false},
  };
  for (const auto& bad : cases) {
    // The macro is used as an ordinary expression, so the build has to define it with a value.
    // Both outcomes are compiled, and the entry is skipped at run time.
    if (bad.bundledOnly && !PROJECT_BUNDLED_RUNTIME) continue;
    const testsupport::CommandResult result = run(bad.args);
    EXPECT_EQ(result.exitCode, 1) << bad.args[1] << "\n" << result.err;
    EXPECT_EQ(result.out, "") << bad.args[1];
    EXPECT_TRUE(startsWith(result.err, std::string(c.program) + ": ")) << result.err;
    EXPECT_NE(result.err.find(bad.named), std::string::npos) << result.err;
    // The first newline must also be the last character, which means exactly one line: in "x: bad"
    // plus a newline it is at index 6 of 7 characters. For an empty text both sides would be npos
    // and equal, so the prefix check above is what rules that out.
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
  }
  EXPECT_EQ(testsupport::rtctl(ns_, {"ls"}).out, "");
}

// Runs each of the three tests once per row, so a new program needs only a new row in kPrograms.
INSTANTIATE_TEST_SUITE_P(EveryProgram, ProgramCommandLine, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<ProgramCase>& info) {
                           // Replaces the numeric index gtest would append, so a case can be
                           // filtered by program, as in VersionAndRefusedOptions/pairmatcher.
                           return std::string(info.param.program);
                         });

}  // namespace
