// The fixture of tests that start programs beside a private naming service and drive them
// with the operator tool, as an operator would.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/testing/ProcessTestSupport.h"

namespace testsupport {

class ProcessTest : public ::testing::Test {
 protected:
  ProcessTest();  // makes the test's directory
  ~ProcessTest() override;  // stops every started program, all asked at once

  // Starts the program in workDir (made when missing) with an rtc.conf pointing at the
  // naming service plus the given keys, and waits for its "onInitialize execution" line
  // (a fatal failure when it does not come). The fixture stops it at the end of the test.
  Program& start(const std::string& executable, const std::string& workDir,
                 const std::map<std::string, std::string>& conf = {});
  // The same for a program of the build, in the test's directory.
  Program& start(const std::string& program, const std::map<std::string, std::string>& conf = {});

  // Runs the operator tool; an exit status other than 0 fails the test, with the output of
  // every started program.
  CommandResult tool(const std::vector<std::string>& args);
  // Activates the component and waits for the program's next "onActivated execution" line.
  void activate(const std::string& component, Program& program);
  // Sends values to an in port: flag is "--string", "--strings", "--images", ...
  void inject(const std::string& port, const std::string& flag,
              const std::vector<std::string>& values);
  // The operator tool printing what an out port writes ("print PORT ARGS..."), returned once
  // the component reports one more connection than before.
  std::unique_ptr<Program> watch(const std::string& component, const std::string& port,
                                 const std::vector<std::string>& args);
  // Connections the component reports for all its ports.
  int connectionCount(const std::string& component);
  // Transcripts of every started program, for failure messages.
  std::string transcripts() const;

  NamingService ns;
  std::string dir;  // the test's own directory, kept after the test

 private:
  void awaitStart(Program& program);
  std::vector<std::unique_ptr<Program>> started_;
};

}  // namespace testsupport
