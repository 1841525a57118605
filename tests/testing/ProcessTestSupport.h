// Helpers for tests that run programs as separate processes: a private naming service
// on a free loopback port, an rtc.conf pointing at it, started programs whose output
// lines can be awaited, and runs of the operator tool.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/testing/TestFiles.h"

namespace testsupport {

// A free TCP port of 127.0.0.1 at the time of the call.
int freeLoopbackPort();

// True when the process itself listens on the port of 127.0.0.1. A port chosen free can be
// chosen by a parallel test too, whose program may bind it first and answer in the place of
// the one a test started.
bool listensOn(int pid, int port);

// A port of 127.0.0.1 held bound but not listening while the object lives: connections to it
// are refused, and no other process of a parallel test run can take it meanwhile.
class RefusingLoopbackPort {
 public:
  RefusingLoopbackPort();
  ~RefusingLoopbackPort();
  RefusingLoopbackPort(const RefusingLoopbackPort&) = delete;
  RefusingLoopbackPort& operator=(const RefusingLoopbackPort&) = delete;
  int port() const { return port_; }

 private:
  int port_ = 0;
  int fd_ = -1;
};

// A started program whose standard output and error are collected line by line.
class Program {
 public:
  Program(const std::string& executable, const std::string& workDir,
          const std::vector<std::string>& args = {});
  ~Program();  // SIGTERM, then SIGKILL, by pid; waits for it
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool waitForLine(const std::string& line, double timeoutSeconds = 20);     // exact stdout line
  bool waitForErrLine(const std::string& line, double timeoutSeconds = 20);  // exact stderr line
  bool waitForOutput(const std::string& substring, double timeoutSeconds = 20);  // in a stdout line
  // Waits until the exact stdout line has appeared count times in all.
  bool waitForLineCount(const std::string& line, int count, double timeoutSeconds = 20);
  std::vector<std::string> outLines() const;
  std::vector<std::string> errLines() const;
  int countLine(const std::string& line) const;  // occurrences of an exact stdout line
  // Everything written so far, both streams, for failure messages.
  std::string transcript() const;

  int pid() const { return pid_; }
  // Waits for the program to end by itself; true when it did within the time.
  bool waitForExit(double timeoutSeconds);
  bool running();
  // Stops the program (SIGTERM, after 10 s SIGKILL) and returns its exit status: the exit
  // code, or 128 + signal number when a signal ended it. Later calls return the same.
  int stop();
  // Sends SIGTERM and returns at once: programs asked so one after another end side by
  // side, and stop() then only waits.
  void requestStop();

 private:
  void readOutput(int outFd, int errFd);
  bool waitFor(double timeoutSeconds, const std::function<bool()>& done);
  bool reap(bool block);

  int pid_ = -1;
  bool exited_ = false;
  int status_ = -1;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> out_;
  std::vector<std::string> err_;
  bool readerDone_ = false;
  bool stopReader_ = false;
  std::thread reader_;
};

// A private omniNames on 127.0.0.1:<free port> with its own data directory. The
// constructor returns once the service answers; the destructor stops it by pid.
class NamingService {
 public:
  NamingService();
  ~NamingService();
  NamingService(const NamingService&) = delete;
  NamingService& operator=(const NamingService&) = delete;

  int port() const { return port_; }
  std::string address() const;  // "127.0.0.1:PORT"

  // Stops the service and starts it again on the same port with an empty data directory,
  // so every binding is lost, as after a crash of the service.
  void restart();
  // Stops the service now (for tests of components that lose it).
  void stop();
  bool answers() const;  // true when the service answers a locate request now

 private:
  bool start();  // one attempt on port_; true once it answers
  int port_ = 0;
  std::unique_ptr<Program> process_;
};

// Writes <dir>/rtc.conf pointing at the naming service, binding 127.0.0.1 only, with the
// extra keys appended (they override earlier keys). Returns the file path.
std::string writeRtcConf(const std::string& dir, const NamingService& ns,
                         const std::map<std::string, std::string>& extra = {});

struct CommandResult {
  int exitCode;  // -1 when the command had to be killed after the timeout
  std::string out;
  std::string err;
};

// Runs a program to its end (killed after the timeout) and returns its output.
CommandResult runCommand(const std::string& executable, const std::vector<std::string>& args,
                         const std::string& workDir = ".", double timeout = 60);

// Runs the operator tool with "-n <naming service>" and the arguments.
CommandResult rtctl(const NamingService& ns, const std::vector<std::string>& args,
                    double timeout = 60);

// PROJECT_BIN_DIR + "/" + name
std::string programPath(const std::string& name);

}  // namespace testsupport
