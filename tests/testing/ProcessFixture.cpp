/*
 * Runs programs against the fixture's own naming service and turns missing output lines or failed
 * commands into test failures. start() writes the configuration, launches the program and waits
 * for its line; activate() and inject() go through tool(), which runs one command to its end.
 * watch() instead leaves a printing tool running and polls connectionCount() until its connection
 * shows.
 */
#include "tests/testing/ProcessFixture.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace testsupport {

ProcessTest::ProcessTest() {
  const std::string directory = testDirectory();
  dir = directory.substr(0, directory.size() - 1);
}

// Members are destroyed afterwards in reverse order of declaration, so started_ waits for its
// programs before ns stops the naming service.
ProcessTest::~ProcessTest() {
  for (auto& program : started_) program->requestStop();
}

// Separate from start() because ASSERT_TRUE returns from its function and so needs one returning
// void.
void ProcessTest::awaitStart(Program& program) {
  ASSERT_TRUE(program.waitForLine("onInitialize execution")) << program.transcript();
}

Program& ProcessTest::start(const std::string& executable, const std::string& workDir,
                            const std::map<std::string, std::string>& conf) {
  std::filesystem::create_directories(workDir);
  writeRtcConf(workDir, ns, conf);
  // Stored before the wait, so a program that does not get ready still appears in transcripts()
  // and is stopped. The unique_ptr keeps returned references valid when the vector grows.
  started_.push_back(std::make_unique<Program>(executable, workDir));
  awaitStart(*started_.back());
  return *started_.back();
}

Program& ProcessTest::start(const std::string& program,
                            const std::map<std::string, std::string>& conf) {
  return start(programPath(program), dir, conf);
}

std::string ProcessTest::transcripts() const {
  std::string text;
  for (const auto& program : started_) text += program->transcript();
  return text;
}

CommandResult ProcessTest::tool(const std::vector<std::string>& args) {
  const CommandResult result = rtctl(ns, args);
  EXPECT_EQ(result.exitCode, 0) << args[0] << ": " << result.err << transcripts();
  return result;
}

void ProcessTest::activate(const std::string& component, Program& program) {
  // Counted before the command: after one earlier activation this is 1, and only a second line
  // satisfies the wait.
  const int before = program.countLine("onActivated execution");
  tool({"act", component});
  ASSERT_TRUE(program.waitForLineCount("onActivated execution", before + 1))
      << program.transcript();
}

void ProcessTest::inject(const std::string& port, const std::string& flag,
                         const std::vector<std::string>& values) {
  std::vector<std::string> args = {"inject", port, flag};
  args.insert(args.end(), values.begin(), values.end());
  tool(args);
}

int ProcessTest::connectionCount(const std::string& component) {
  // Not through tool(), so a failing command does not fail the test while watch() polls.
  const std::string out = rtctl(ns, {"cat", component}).out;
  int found = 0;
  for (size_t at = out.find("connected to"); at != std::string::npos;
       at = out.find("connected to", at + 1)) {
    ++found;
  }
  return found;
}

std::unique_ptr<Program> ProcessTest::watch(const std::string& component, const std::string& port,
                                            const std::vector<std::string>& args) {
  // Taken before the printer starts, or its connection could already be in the count and the loop
  // would wait for another.
  const int before = connectionCount(component);
  std::vector<std::string> command = {"-n", ns.address(), "print", port};
  command.insert(command.end(), args.begin(), args.end());
  auto printer = std::make_unique<Program>(programPath("rtctl"), dir, command);
  bool connected = false;
  for (int attempt = 0; attempt < 200 && !connected; ++attempt) {
    connected = connectionCount(component) > before;
    if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(connected) << printer->transcript();
  return printer;
}

}  // namespace testsupport
