/*
 * Pins down what the common helpers answer, largely by tables of inputs and expected results whose
 * loops put the failing input into the message. The stage and console tests capture standard
 * output, since there the written text is the result. They also depend on state carried from one
 * step to the next: prevStage between cycles, and g_copied, which the copy function fills while it
 * is set. The order of calls inside those tests is therefore part of what they check.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Console.h"
#include "LogFile.h"
#include "PathSplit.h"
#include "ProgramOptions.h"
#include "ProgramPath.h"
#include "Stages.h"
#include "StartChecks.h"
#include "Stopwatch.h"

namespace {

// One path and the four parts expected of it. In every row below, drive, directory, name and
// extension put together give the path again, so a new row should keep to that too.
struct SplitCase {
  const char* path;
  const char* drive;
  const char* directory;
  const char* name;
  const char* extension;
};

TEST(SplitPath, SplitsBothSeparatorsDriveAndExtension) {
  // The rows cover the edges of the split: only the last dot starts the extension ("file.tar" and
  // ".gz"), a path ending in a separator has no name, and "D:file.OBJ" has a drive but an empty
  // directory.
  const SplitCase cases[] = {
      {"C:\\data\\run\\TrajectData0001L.ijmnxyz", "C:", "\\data\\run\\", "TrajectData0001L",
       ".ijmnxyz"},
      {"/tmp/a/b.findpoint", "", "/tmp/a/", "b", ".findpoint"},
      {"mixed\\dir/file.tar.gz", "", "mixed\\dir/", "file.tar", ".gz"},
      {"noext", "", "", "noext", ""},
      {"dir/", "", "dir/", "", ""},
      {"D:file.OBJ", "D:", "", "file", ".OBJ"},
      {"", "", "", "", ""},
  };
  for (const SplitCase& c : cases) {
    const common::PathParts parts = common::splitPath(c.path);
    EXPECT_EQ(parts.drive, c.drive) << c.path;
    EXPECT_EQ(parts.directory, c.directory) << c.path;
    EXPECT_EQ(parts.name, c.name) << c.path;
    EXPECT_EQ(parts.extension, c.extension) << c.path;
  }
}

TEST(SplitPath, KeepsPathsLongerThanAnyFixedBuffer) {
  const std::string longDirectory = "/" + std::string(3000, 'd') + "/";
  const common::PathParts parts = common::splitPath(longDirectory + "x.obj");
  EXPECT_EQ(parts.directory, longDirectory);
  EXPECT_EQ(parts.name, "x");
}

TEST(ProgramPath, DirectoryOfTheTestBinaryEndsWithSeparator) {
  const std::string directory = common::programDirectory();
  ASSERT_FALSE(directory.empty());
  EXPECT_EQ(directory.back(), '/');
  // rfind from position 0 can match only at the very beginning, so this asks whether the
  // executable's path starts with the directory.
  EXPECT_EQ(common::executablePath().rfind(directory, 0), 0u);
}

// Runs one cycle per stage value in turn and names what each cycle did.
std::vector<std::string> stageCycles(const std::vector<uint8_t>& stages,
                                     common::WrongStageReport report) {
  // Both variables outlive the single cycles, because runStages tells an entry into a stage from a
  // stay by comparing them.
  uint8_t stage = 0;
  uint8_t prevStage = 0;
  std::vector<std::string> done;
  for (uint8_t next : stages) {
    stage = next;
    testing::internal::CaptureStdout();
    std::string what;
    common::runStages(
        stage, prevStage, [&] { what = "wait"; }, [&] { what = "process"; },
        [&] { what = "stage 3"; }, report);
    const std::string line = testing::internal::GetCapturedStdout();
    // An empty name means that none of the three callbacks ran; the entry is then what the cycle
    // printed, which is empty for a repeated stage 3.
    done.push_back(what.empty() ? line : what);
    EXPECT_EQ(prevStage, next);
  }
  return done;
}

TEST(Stages, RunsEachStageAndStage3OnlyOnEntry) {
  const std::string wrong = "ERROR: Wrong value of the stage variable\n";
  // The second 3 in a row gives nothing, but the 3 after a 1 is a new entry and runs again. Of the
  // wrong values, the repeated 7 is silent, while 0 after 7 and 7 after 0 are both changes and are
  // reported.
  EXPECT_EQ(stageCycles({1, 2, 3, 3, 1, 3, 7, 7, 0, 7}, common::WrongStageReport::OncePerChange),
            (std::vector<std::string>{"wait", "process", "stage 3", "", "wait", "stage 3", wrong,
                                      "", wrong, wrong}));
  // With EveryCycle the second 7 is reported as well.
  EXPECT_EQ(stageCycles({3, 7, 7, 2}, common::WrongStageReport::EveryCycle),
            (std::vector<std::string>{"stage 3", wrong, wrong, "process"}));
}

TEST(Stages, FailureLineIsWrittenOnce) {
  uint8_t stage = 3;
  // Any value but 3 makes the first cycle an entry. runStages then stores 3 here, so the other two
  // cycles write nothing.
  uint8_t prevStage = 2;
  testing::internal::CaptureStdout();
  for (int cycle = 0; cycle < 3; ++cycle) {
    common::runStages(
        stage, prevStage, [] {}, [] {}, common::FailureLine("X RTC process was failed"));
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "X RTC process was failed\n");
}

TEST(Stopwatch, CountsUpInWholeMilliseconds) {
  common::Stopwatch watch;
  // Only the lower bound is checked: a steady clock cannot run backwards, but a busy machine may
  // delay the second reading by any amount.
  EXPECT_GE(watch.elapsedMilliseconds(), 0);
  EXPECT_GE(watch.elapsedSeconds(), 0.0);
}

}  // namespace

TEST(ProgramOptions, TakesTheMiddlewaresOptionsAndRefusesAnythingElse) {
  using common::ProgramOptions;
  // Each row is a command line without the program name. "--help" followed by "--bogus" still
  // gives help, so an unknown option after it does not turn the answer into a refusal, and a bare
  // "-ORB" names no option and is refused as unknown.
  const struct {
    std::vector<std::string> arguments;
    ProgramOptions::Action action;
    const char* error;
  } cases[] = {
      {{}, ProgramOptions::kRun, ""},
      {{"-f", "my.conf", "-o", "corba.nameservers:h:2809", "-o", "a=b", "-ORBendPoint",
        "giop:tcp:127.0.0.1:", "-p", "2810", "-l", "module"},
       ProgramOptions::kRun,
       ""},
      {{"-h"}, ProgramOptions::kHelp, ""},
      {{"-f", "x.conf", "--help", "--bogus"}, ProgramOptions::kHelp, ""},
      {{"--version"}, ProgramOptions::kVersion, ""},
      {{"--bogus"}, ProgramOptions::kRefused, "unknown option '--bogus'"},
      {{"-f", "x.conf", "-x"}, ProgramOptions::kRefused, "unknown option '-x'"},
      {{"extra"}, ProgramOptions::kRefused, "unknown option 'extra'"},
      {{"-ORB"}, ProgramOptions::kRefused, "unknown option '-ORB'"},
      {{"-f"}, ProgramOptions::kRefused, "option '-f' needs a value"},
      {{"-ORBendPoint"}, ProgramOptions::kRefused, "option '-ORBendPoint' needs a value"},
      {{"-o", "novalue"}, ProgramOptions::kRefused, "option -o takes KEY:VALUE, not 'novalue'"},
      // A value is never read as an option, even when it looks like one.
      {{"-f", "--help"}, ProgramOptions::kRun, ""},
  };
  for (const auto& c : cases) {
    const ProgramOptions options = common::parseProgramOptions(c.arguments);
    // The last argument labels a failure; the empty command line needs its own label because
    // back() must not be called on an empty vector.
    const std::string line = c.arguments.empty() ? "(none)" : c.arguments.back();
    EXPECT_EQ(options.action, c.action) << line;
    EXPECT_EQ(options.error, c.error) << line;
  }
}

TEST(ProgramOptions, TypeNamesOfRepositoryIds) {
  EXPECT_EQ(common::idlTypeName("IDL:RTC/TimedStringSeq:1.0"), "RTC::TimedStringSeq");
  EXPECT_EQ(common::idlTypeName("IDL:Rlt2dcdpIF/Result2dcdp:1.0"), "Rlt2dcdpIF::Result2dcdp");
  // A name without the "IDL:" prefix comes back as it is.
  EXPECT_EQ(common::idlTypeName("TimedShort"), "TimedShort");
}

// A rate is a period to wait: one too near zero (or no number) would leave a cycle that
// never waits, so the program refuses it; slow but countable rates and every fast one are
// taken.
TEST(StartChecks, RatesWhosePeriodNoClockCountsAreRefused) {
  // "1e-6" equals the limit and is taken, since only smaller rates are refused. Zero and negative
  // rates fall under the same lower limit, and "inf" and "nan" do parse as numbers, so they are
  // refused for not being finite. The limit reads "1e-06" because it is printed with %g.
  const struct {
    const char* text;
    const char* refusal;
  } cases[] = {
      {"1000", ""},
      {" 0.5 ", ""},
      {"1e-6", ""},
      {"1e6", ""},
      {"9.9e-7", "is below the lowest rate, 1e-06 Hz"},
      {"1e-300", "is below the lowest rate, 1e-06 Hz"},
      {"0", "is below the lowest rate, 1e-06 Hz"},
      {"-5", "is below the lowest rate, 1e-06 Hz"},
      {"inf", "is no finite number"},
      {"nan", "is no finite number"},
      {"abc", "is no number"},
      {"10 Hz", "is no number"},
      {"", "is no number"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(common::rateRefusal(std::string(c.text)), c.refusal) << c.text;
}

// The CORBA layer names why it did not start across several messages; the line keeps them up
// to the first error, without the layer's prefixes: what follows is its consequence.
TEST(StartChecks, TheFailureReasonEndsWithTheFirstError) {
  // The first message carries no error mark, so it is kept and the loop goes on; the second is an
  // error and ends it, so the third never appears. Line ends, blanks and full stops are trimmed
  // from the end, but the colon of "giop:tcp:bogus:" stays.
  EXPECT_EQ(common::startFailureReason(
                {"omniORB: (0) 2027-01-01 03:44:22.973046: Cannot get the address of host bogus.\n",
                 "omniORB: (0) 2027-01-01 03:44:22.973126: Error: Unable to create an endpoint of "
                 "this description: giop:tcp:bogus:\n",
                 "omniORB: (0) 2027-01-01 03:44:22.973200: Error: the application attempted to "
                 "invoke an operation on a nil pseudo-object reference.\n"}),
            "Cannot get the address of host bogus; Unable to create an endpoint of this "
            "description: giop:tcp:bogus:");
  // These messages have neither the number in brackets nor a time, both optional in the prefix.
  // "ORB_init failed: " ends the search like "Error: " but is kept in the text.
  EXPECT_EQ(common::startFailureReason({"omniORB: ORB_init failed: unknown option (-ORBbogus) in "
                                        "-ORB arguments\n",
                                        "omniORB: Error: nil pseudo-object reference\n"}),
            "ORB_init failed: unknown option (-ORBbogus) in -ORB arguments");
  EXPECT_EQ(common::startFailureReason({}), "");
}

namespace {
// Filled by collect and emptied nowhere, so another test that sets collect has to clear it first.
std::vector<std::string> g_copied;
void collect(common::Stream stream, const std::string& text) {
  g_copied.push_back((stream == common::Stream::Err ? "err " : "out ") + text);
}
}  // namespace

TEST(Console, ACopyGetsWhatEachStreamIsGivenOnlyWhileSet) {
  testing::internal::CaptureStdout();
  common::writeLine("before");
  common::setConsoleCopy(collect);
  common::writeLine("onActivated execution");
  // Goes to the error stream, so it is missing from the captured standard output below and shows
  // up only in the copy. writeText adds no line end, whereas the copy of a writeLine includes the
  // one it adds.
  common::writeText("two\nlines\n", common::Stream::Err);
  // Taking the copy away also keeps the output of later tests out of g_copied.
  common::setConsoleCopy(nullptr);
  common::writeLine("after");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "before\nonActivated execution\nafter\n");
  EXPECT_EQ(g_copied,
            (std::vector<std::string>{"out onActivated execution\n", "err two\nlines\n"}));
}

TEST(Console, LineLevelsByTheirBeginning) {
  using common::LineLevel;
  // The match is exact: "ERROR:" without the blank and lower-case "error:" are plain information,
  // while "CAUTION:" counts as a warning with no blank after it.
  const std::pair<const char*, LineLevel> cases[] = {
      {"ERROR: Wrong value of the stage variable", LineLevel::Error},
      {"WARNING: Could not get execution path.", LineLevel::Warning},
      {"CAUTION:There is no matching trajectory data", LineLevel::Warning},
      {"ERROR:no space", LineLevel::Info},
      {"error: lower case", LineLevel::Info},
      {"onActivated execution", LineLevel::Info},
      {"", LineLevel::Info},
  };
  for (const auto& [line, level] : cases) EXPECT_EQ(common::lineLevel(line), level) << line;
}

TEST(LogFile, TheFirstFileOfTheListWithItsProcessIdAndAbsolute) {
  // With process id 42, every %p in a name is replaced, and a leading "./" disappears. In the
  // fourth row the console stream is skipped despite its capitals and blanks, logs/b.log is the
  // first file, and c.log is ignored.
  const std::pair<const char*, const char*> cases[] = {
      {"rtc%p.log", "/run/fitter/rtc42.log"},
      {"./rtc%p.log", "/run/fitter/rtc42.log"},
      {"/var/log/a%p-%p.log", "/var/log/a42-42.log"},
      {" STDOUT , logs/b.log, c.log", "/run/fitter/logs/b.log"},
      {"stderr", ""},
      {"", ""},
      {" , ", ""},
  };
  for (const auto& [names, path] : cases)
    EXPECT_EQ(common::resolvedLogFile(names, 42, "/run/fitter"), path) << names;
  // The root directory already ends with the separator, so a second one must not be added.
  EXPECT_EQ(common::resolvedLogFile("x.log", 1, "/"), "/x.log");
}
