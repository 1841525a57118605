/*
 * Exercises the path helpers with both separator styles, mixed case, non-ASCII bytes and very long
 * paths. The output path cases also fix which message wins when several rules are broken at once.
 */
#include "mapchain/PathChecks.h"

#include <gtest/gtest.h>

#include "tests/testing/TestFiles.h"

namespace mapchain {
namespace {

TEST(PathChecks, ExtensionIgnoresCaseAndTakesTheLastDot) {
  EXPECT_TRUE(hasExtension("/a/TrajectData01C.ijmnxyz", ".ijmnxyz"));
  EXPECT_TRUE(hasExtension("/a/TrajectData01C.IJMNXYZ", ".ijmnxyz"));
  EXPECT_TRUE(hasExtension("C:\\a\\x.FindPoint", ".findpoint"));
  EXPECT_FALSE(hasExtension("/a/TrajectData01C.ijmnxyz.bak", ".ijmnxyz"));
  // The dot belongs to the directory, so the file itself has no extension.
  EXPECT_FALSE(hasExtension("/a.ijmnxyz/noext", ".ijmnxyz"));
  // The last two bytes are one non-ASCII letter in UTF-8, which must not be folded to a plain z.
  EXPECT_FALSE(hasExtension("/a/x.ijmnxy\xc5\xba", ".ijmnxyz"));
}

TEST(PathChecks, FileNameDropsDriveAndDirectory) {
  EXPECT_EQ(fileNameOf("C:\\runs\\TrajectData01C.ijmnxyz"), "TrajectData01C.ijmnxyz");
  EXPECT_EQ(fileNameOf("/runs/a/TrajectData02L.ijmnxyz"), "TrajectData02L.ijmnxyz");
  // A 501-character name behind a 3000-character directory shows that nothing is cut off.
  const std::string longName = std::string(400, 'n') + "." + std::string(100, 'e');
  EXPECT_EQ(fileNameOf("/" + std::string(3000, 'd') + "/" + longName), longName);
}

TEST(PathChecks, OutputPathChecksNameThenLengthThenDirectory) {
  const std::string dir = testsupport::testDirectory();
  const char* alnum = "ERROR: This file name contains something other than alphanumeric characters";
  const char* tooLong = "ERROR: Filename is too long";
  const char* noDir = "ERROR: The directory with this file name does not exist";
  // The limit is tested from both sides, with 32 letters accepted and 33 refused. The extension
  // may hold other characters, and a path with only an extension has an empty name, which is
  // accepted.
  const struct {
    std::string path;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {dir + "map01.findpoint", nullptr},
      {dir + "map01", nullptr},
      {dir + ".findpoint", nullptr},
      {dir + "map01.any_ext-ension", nullptr},
      {dir + std::string(32, 'a') + ".findpoint", nullptr},
      {dir + "map_01.findpoint", alnum},
      {dir + "map 01.findpoint", alnum},
      {dir + "m\xc3\xa4p.findpoint", alnum},
      {dir + std::string(33, 'a') + ".findpoint", tooLong},
      // The name is judged before the directory.
      {dir + "missing/map_01.findpoint", alnum},
      {dir + "missing/" + std::string(33, 'a'), tooLong},
      {dir + "missing/map01.findpoint", noDir},
      {"map01.findpoint", noDir},
      {"", noDir},
      {"/" + std::string(5000, 'd') + "/map01.findpoint", noDir},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(checkOutputPath(c.path, error), c.error == nullptr) << c.path;
    if (c.error != nullptr) {
      EXPECT_EQ(error, c.error) << c.path;
    }
  }
}

}  // namespace
}  // namespace mapchain
