/*
 * Reads and writes whole files in binary mode and makes fresh directories under /tmp; nothing here
 * removes them.
 */
#include "tests/testing/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace testsupport {

std::string readFile(const std::string& path) {
  // A failed open is not reported: the iterators are at their end at once, so an unreadable file
  // looks like an empty one.
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
  // Closing writes out the buffer, so the check below covers late errors too; a failed open also
  // leaves the stream false.
  file.close();
  return static_cast<bool>(file);
}

std::string makeTempDir(const std::string& prefix) {
  std::string pattern = "/tmp/" + prefix + "-XXXXXX";
  // mkdtemp() replaces the X characters in place and needs a writable, null-terminated buffer.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) {
    throw std::runtime_error("cannot create a directory like " + pattern + ": " +
                             std::strerror(errno));
  }
  return buffer.data();
}

std::string testDirectory() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "test";
  // A slash would name a subdirectory that does not exist, so Sizes/Case.Runs/0 becomes
  // Sizes_Case.Runs_0.
  std::replace(name.begin(), name.end(), '/', '_');  // parameterised tests
  return makeTempDir(name) + "/";
}

}  // namespace testsupport
