/*
 * Runs both path checks over tables of paths and compares the result and the exact message. Files
 * are created only for the input check, in the test directory; the output check is given paths
 * that need not exist.
 */
#include "FitterPaths.h"

#include <gtest/gtest.h>

#include "tests/testing/TestFiles.h"

namespace mapchain {
namespace {

TEST(FitterPaths, InputMustExistAndBeACorrespondencePointFile) {
  const std::string dir = testsupport::testDirectory();
  // Empty files are enough, because the check looks at existence and name and not at the content.
  for (const char* name : {"map01.findpoint", "map02.FindPoint", "map03.txt"})
    testsupport::writeFile(dir + name, "");
  const char* notFound = "ERROR: Input file is not found.";
  const char* invalid =
      "ERROR: The input file name is invalid. Please confirm the input file name.";
  // A null error marks a path that must be accepted.
  const struct {
    std::string path;
    const char* error;
    const char* name;
  } cases[] = {
      {dir + "map01.findpoint", nullptr, "map01.findpoint"},
      {dir + "map02.FindPoint", nullptr, "map02.FindPoint"},
      {dir + "map03.txt", invalid, ""},
      {dir + "missing.findpoint", notFound, ""},
      {"", notFound, ""},
  };
  for (const auto& c : cases) {
    // Starting with an old name shows that a refused path empties it instead of leaving it behind.
    std::string name = "previous.findpoint";
    std::string error;
    EXPECT_EQ(checkCorrespondencePath(c.path, name, error), c.error == nullptr) << c.path;
    if (c.error != nullptr) {
      EXPECT_EQ(error, c.error) << c.path;
    }
    EXPECT_EQ(name, c.name) << c.path;
  }
}

TEST(FitterPaths, SavePathChecksNameLengthDirectoryThenExtension) {
  const std::string dir = testsupport::testDirectory();
  // Several paths break two rules at once to pin the order of the checks. "fit_01.txt" has a bad
  // character and a bad extension, and the character is reported; the 33-letter name and the
  // missing directory likewise win over ".txt".
  const struct {
    std::string path;
    const char* error;
  } cases[] = {
      {dir + "fit01.calcresult", nullptr},
      {dir + "fit01.CALCRESULT", nullptr},
      {dir + "fit01.txt",
       "ERROR: The save file name is invalid. Please confirm the save file name."},
      {dir + "fit01", "ERROR: The save file name is invalid. Please confirm the save file name."},
      {dir + "fit_01.txt",
       "ERROR: This file name contains something other than alphanumeric characters"},
      {dir + std::string(33, 'f') + ".txt", "ERROR: Filename is too long"},
      {dir + "missing/fit01.txt", "ERROR: The directory with this file name does not exist"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(checkCalcResultPath(c.path, error), c.error == nullptr) << c.path;
    if (c.error != nullptr) {
      EXPECT_EQ(error, c.error) << c.path;
    }
  }
}

}  // namespace
}  // namespace mapchain
