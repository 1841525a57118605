// Files and directories for tests: whole files read and written byte for byte, fresh
// directories that are kept afterwards, so the files of a failed test can be looked at.
#pragma once

#include <string>

namespace testsupport {

// The bytes of the file; empty when it cannot be read.
std::string readFile(const std::string& path);
// Creates or truncates the file and writes the bytes; false when that fails.
bool writeFile(const std::string& path, const std::string& bytes);

// Creates a fresh directory /tmp/<prefix>-XXXXXX and returns its path (throws when it
// cannot be created).
std::string makeTempDir(const std::string& prefix);
// A fresh directory named after the running test, with a trailing "/".
std::string testDirectory();

}  // namespace testsupport
