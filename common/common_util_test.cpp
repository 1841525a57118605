#include <gtest/gtest.h>

#include "PathSplit.h"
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
