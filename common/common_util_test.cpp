#include <gtest/gtest.h>

#include "PathSplit.h"
#include "ProgramOptions.h"
#include "ProgramPath.h"
#include "Stopwatch.h"

namespace {

struct SplitCase {
  const char* path;
  const char* drive;
  const char* directory;
  const char* name;
  const char* extension;
};

TEST(SplitPath, SplitsBothSeparatorsDriveAndExtension) {
  const SplitCase cases[] = {
      {"C:\\data\\run\\TrajectData0001L.ijmnxyz", "C:", "\\data\\run\\", "TrajectData0001L", ".ijmnxyz"},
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
  EXPECT_EQ(common::executablePath().rfind(directory, 0), 0u);
}

TEST(Stopwatch, CountsUpInWholeMilliseconds) {
  common::Stopwatch watch;
  EXPECT_GE(watch.elapsedMilliseconds(), 0);
  EXPECT_GE(watch.elapsedSeconds(), 0.0);
}

}  // namespace

TEST(ProgramOptions, TakesTheMiddlewaresOptionsAndRefusesAnythingElse) {
  using common::ProgramOptions;
  const struct {
    std::vector<std::string> arguments;
    ProgramOptions::Action action;
    const char* error;
  } cases[] = {
      {{}, ProgramOptions::kRun, ""},
      {{"-f", "my.conf", "-o", "corba.nameservers:h:2809", "-o", "a=b", "-ORBendPoint", "giop:tcp:127.0.0.1:",
        "-p", "2810", "-l", "module"},
       ProgramOptions::kRun, ""},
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
    const std::string line = c.arguments.empty() ? "(none)" : c.arguments.back();
    EXPECT_EQ(options.action, c.action) << line;
    EXPECT_EQ(options.error, c.error) << line;
  }
}

TEST(ProgramOptions, TypeNamesOfRepositoryIds) {
  EXPECT_EQ(common::idlTypeName("IDL:RTC/TimedStringSeq:1.0"), "RTC::TimedStringSeq");
  EXPECT_EQ(common::idlTypeName("IDL:Rlt2dcdpIF/Result2dcdp:1.0"), "Rlt2dcdpIF::Result2dcdp");
  EXPECT_EQ(common::idlTypeName("TimedShort"), "TimedShort");
}
