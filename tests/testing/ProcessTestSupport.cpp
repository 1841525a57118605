/*
 * Starts child processes, collects their output, and builds a private naming service and command
 * runs on top. Program forks, and a reader thread moves both pipes into line lists under mutex_;
 * the wait functions sleep on changed_ until a condition on those lists holds. NamingService
 * counts as started only when a locate request is answered and /proc shows that very process
 * listening. The exit state of a Program is kept without the mutex, so stopping and exit checks
 * belong to one thread.
 */
#include "tests/testing/ProcessTestSupport.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadlineAfter(double seconds) {
  return Clock::now() +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

void sleepMilliseconds(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Socket connected to 127.0.0.1:port, or -1.
int connectLoopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  // Without these limits a server that accepts but never answers would block nameServiceHere()
  // forever; now each read or write gives up after 2 seconds.
  timeval tv{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  return fd;
}

bool readFully(int fd, uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = read(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void putUlongLittle(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The bytes 00 00 00 01 give 1 when little is false and 16777216 when it is true.
uint32_t getUlong(const uint8_t* p, bool little) {
  return little
             ? (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24)
             : (uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24);
}

// Asks the server on the port, in GIOP 1.0, whether it holds the object "NameService".
// Needs no ORB in the test process.
bool nameServiceHere(int port) {
  int fd = connectLoopback(port);
  if (fd < 0) return false;
  const std::string key = "NameService";
  std::vector<uint8_t> body;
  putUlongLittle(body, 1);  // request id
  putUlongLittle(body, static_cast<uint32_t>(key.size()));
  body.insert(body.end(), key.begin(), key.end());
  std::vector<uint8_t> message = {'G', 'I', 'O', 'P', 1, 0, 1 /* little endian */,
                                  3 /* LocateRequest */};
  // The length covers only the body: 4 + 4 + 11 = 19 bytes, behind a 12-byte header, so 31 bytes
  // are sent.
  putUlongLittle(message, static_cast<uint32_t>(body.size()));
  message.insert(message.end(), body.begin(), body.end());
  bool here = false;
  if (write(fd, message.data(), message.size()) == static_cast<ssize_t>(message.size())) {
    std::array<uint8_t, 12> header{};
    if (readFully(fd, header.data(), header.size()) && std::memcmp(header.data(), "GIOP", 4) == 0 &&
        header[7] == 4 /* LocateReply */) {
      // The server answers in the byte order it chooses, told by the lowest bit of the flags byte,
      // so both length and status are read with it.
      bool little = (header[6] & 1) != 0;
      std::vector<uint8_t> reply(getUlong(&header[8], little));
      // The status follows the 4-byte request id, so a body shorter than 8 bytes holds none.
      if (reply.size() >= 8 && readFully(fd, reply.data(), reply.size()))
        here = getUlong(&reply[4], little) == 1;  // OBJECT_HERE
    }
  }
  close(fd);
  return here;
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// A TCP socket bound to a port of 127.0.0.1 that the system chose; throws when none is free.
int bindLoopbackSocket(int* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket: " + std::string(std::strerror(errno)));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = 0;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    close(fd);
    throw std::runtime_error("cannot bind a free port: " + std::string(std::strerror(errno)));
  }
  *port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

// Collects the inodes of sockets listening on the address, then looks for one among the process's
// open descriptors. Descriptors that cannot be listed give false.
bool listensOn(int pid, int port) {
  char local[16];
  // The kernel prints the address as a hexadecimal number in host byte order, here little endian,
  // and the port as four digits: port 2809 becomes 0100007F:0AF9.
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  std::set<std::string> sockets;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, address, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> address >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode;
    if (address == local && state == "0A" /* LISTEN */) sockets.insert("socket:[" + inode + "]");
  }
  const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* fds = opendir(fdDir.c_str());
  if (fds == nullptr) return false;
  bool found = false;
  while (dirent* entry = readdir(fds)) {
    char target[64] = {};
    const std::string path = fdDir + "/" + entry->d_name;
    // readlink() adds no terminating zero; the zeroed buffer and the size less one supply it.
    // Entries that are no links, such as ".", fail here and are passed over.
    if (readlink(path.c_str(), target, sizeof target - 1) > 0 && sockets.count(target) != 0) {
      found = true;
      break;
    }
  }
  closedir(fds);
  return found;
}

int freeLoopbackPort() {
  int port = 0;
  close(bindLoopbackSocket(&port));
  return port;
}

// port_ is declared before fd_, so its initial 0 is set before bindLoopbackSocket() writes the
// port; the other order would overwrite it.
RefusingLoopbackPort::RefusingLoopbackPort() : fd_(bindLoopbackSocket(&port_)) {}

RefusingLoopbackPort::~RefusingLoopbackPort() { close(fd_); }

// ---------------------------------------------------------------------------- Program

Program::Program(const std::string& executable, const std::string& workDir,
                 const std::vector<std::string>& args) {
  // Built before fork() because allocating in the child is not async-signal-safe. argv points into
  // these strings, so the vector must not change after the pointers are taken.
  std::vector<std::string> argvStrings;
  argvStrings.push_back(executable);
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : argvStrings) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int outPipe[2], errPipe[2];
  // Close-on-exec keeps the pipe ends out of other programs started meanwhile; a write end held
  // there would delay end of file. The dup2() copies below lose the flag and survive exec.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
  if (pid_ == 0) {
    // Only async-signal-safe calls between fork and exec.
    int devNull = open("/dev/null", O_RDONLY);
    if (devNull >= 0) dup2(devNull, 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    if (chdir(workDir.c_str()) != 0) {
      const char message[] = "cannot enter the working directory\n";
      (void)!write(2, message, sizeof message - 1);
      // _exit() skips the exit handlers and stdio buffers copied from the test process. The
      // message reaches the parent as a line of standard error.
      _exit(127);
    }
    execv(executable.c_str(), argv.data());
    const char message[] = "cannot execute the program\n";
    (void)!write(2, message, sizeof message - 1);
    _exit(127);
  }
  // The reader sees end of file only when every write end is closed, the parent's own included.
  close(outPipe[1]);
  close(errPipe[1]);
  reader_ = std::thread([this, out = outPipe[0], err = errPipe[0]] { readOutput(out, err); });
}

// stop() comes first so that the last output is still collected. The flag matters when a
// descendant keeps a pipe open: no end of file comes then, and join() would wait for it.
Program::~Program() {
  stop();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopReader_ = true;
  }
  reader_.join();
}

void Program::readOutput(int outFd, int errFd) {
  std::string partial[2];
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  int openCount = 2;
  char buffer[4096];
  while (openCount > 0) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopReader_) break;
    }
    // The 100 ms limit makes a silent program's reader look at stopReader_ again.
    if (poll(fds, 2, 100) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      std::lock_guard<std::mutex> lock(mutex_);
      auto& lines = i == 0 ? out_ : err_;
      if (n <= 0) {
        if (!partial[i].empty()) lines.push_back(partial[i]);
        partial[i].clear();
        close(fds[i].fd);
        fds[i].fd = -1;
        --openCount;
      } else {
        partial[i].append(buffer, static_cast<size_t>(n));
        size_t end;
        // With "ab\ncd" read, "ab" becomes a line and "cd" waits for more bytes or the end of the
        // stream.
        while ((end = partial[i].find('\n')) != std::string::npos) {
          lines.push_back(partial[i].substr(0, end));
          partial[i].erase(0, end + 1);
        }
      }
      changed_.notify_all();
    }
  }
  for (auto& fd : fds)
    if (fd.fd >= 0) close(fd.fd);
  std::lock_guard<std::mutex> lock(mutex_);
  readerDone_ = true;
  changed_.notify_all();
}

bool Program::waitFor(double timeoutSeconds, const std::function<bool()>& done) {
  std::unique_lock<std::mutex> lock(mutex_);
  // done runs with mutex_ held, so it reads the lists directly and must not call outLines(),
  // countLine() or others that lock. It is tested before the first wait, so a condition already
  // met returns at once.
  return changed_.wait_until(lock, deadlineAfter(timeoutSeconds), done);
}

bool Program::waitForLine(const std::string& line, double timeoutSeconds) {
  return waitForLineCount(line, 1, timeoutSeconds);
}

bool Program::waitForLineCount(const std::string& line, int count, double timeoutSeconds) {
  return waitFor(timeoutSeconds, [&] {
    int seen = 0;
    for (const auto& l : out_) seen += l == line;
    return seen >= count;
  });
}

bool Program::waitForErrLine(const std::string& line, double timeoutSeconds) {
  return waitFor(timeoutSeconds, [&] {
    for (const auto& l : err_)
      if (l == line) return true;
    return false;
  });
}

bool Program::waitForOutput(const std::string& substring, double timeoutSeconds) {
  return waitFor(timeoutSeconds, [&] {
    for (const auto& l : out_)
      if (l.find(substring) != std::string::npos) return true;
    return false;
  });
}

std::vector<std::string> Program::outLines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return out_;
}

std::vector<std::string> Program::errLines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return err_;
}

int Program::countLine(const std::string& line) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int seen = 0;
  for (const auto& l : out_) seen += l == line;
  return seen;
}

std::string Program::transcript() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return "--- stdout\n" + joinLines(out_) + "--- stderr\n" + joinLines(err_);
}

// Collects the exit status at most once. Afterwards the system may give the pid to another
// process, so the kill() calls run only while exited_ is false.
bool Program::reap(bool block) {
  if (exited_) return true;
  int status = 0;
  pid_t r = waitpid(pid_, &status, block ? 0 : WNOHANG);
  if (r != pid_) return false;
  exited_ = true;
  // A program ended by SIGKILL, signal 9, gives 137.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // The program is gone; give the reader a moment to take the last bytes of the pipes.
  waitFor(5, [this] { return readerDone_; });
  return true;
}

bool Program::running() { return !reap(false); }

bool Program::waitForExit(double timeoutSeconds) {
  auto deadline = deadlineAfter(timeoutSeconds);
  // Checked before the clock, so even a timeout of 0 notices a program that has already ended.
  while (!reap(false)) {
    if (Clock::now() >= deadline) return false;
    sleepMilliseconds(20);
  }
  return true;
}

void Program::requestStop() {
  if (!exited_ && pid_ > 0) kill(pid_, SIGTERM);
}

int Program::stop() {
  if (!exited_ && pid_ > 0) {
    kill(pid_, SIGTERM);
    if (!waitForExit(10)) {
      kill(pid_, SIGKILL);
      reap(true);
    }
  }
  return status_;
}

// ---------------------------------------------------------------------------- NamingService

NamingService::NamingService() {
  // Another process can take a port between its choice and the bind, so each attempt chooses a new
  // one.
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = freeLoopbackPort();
    if (start()) return;
  }
  throw std::runtime_error("omniNames did not start on a free port of 127.0.0.1");
}

NamingService::~NamingService() { stop(); }

std::string NamingService::address() const { return "127.0.0.1:" + std::to_string(port_); }

bool NamingService::answers() const { return nameServiceHere(port_); }

bool NamingService::start() {
  std::string dataDir = makeTempDir("omninames");
  std::string port = std::to_string(port_);
  process_ = std::make_unique<Program>(
      "/usr/bin/omniNames", dataDir,
      std::vector<std::string>{"-start", port, "-always", "-datadir", dataDir, "-ORBendPoint",
                               "giop:tcp:127.0.0.1:" + port});
  auto deadline = deadlineAfter(15);
  while (Clock::now() < deadline) {
    // A service that ended, for instance because the port was taken, ends the attempt without
    // using up the 15 seconds.
    if (!process_->running()) break;
    if (answers() && listensOn(process_->pid(), port_)) return true;
    sleepMilliseconds(50);
  }
  process_.reset();
  return false;
}

void NamingService::stop() { process_.reset(); }

// port_ is kept, so an rtc.conf written earlier still points at the service.
void NamingService::restart() {
  stop();
  // The port may linger a moment after the old process is gone.
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (start()) return;
    sleepMilliseconds(500);
  }
  throw std::runtime_error("omniNames did not start again on " + address());
}

// ---------------------------------------------------------------------------- rtc.conf, commands

std::string writeRtcConf(const std::string& dir, const NamingService& ns,
                         const std::map<std::string, std::string>& extra) {
  std::vector<std::pair<std::string, std::string>> keys = {
      {"corba.nameservers", ns.address()},
      {"corba.endpoints", "127.0.0.1"},
      {"naming.formats", "%h.host_cxt/%n.rtc"},
      {"logger.enable", "NO"},
      // As the shipped rtc.conf files: image sets are larger than the ORB's 2 MB default.
      {"corba.args", "-ORBgiopMaxMsgSize 268435456"},
  };
  // A given key replaces the whole default value in its place: a test's own corba.args drops the
  // message size above unless it repeats it. Other keys go to the end, in the map's order.
  for (const auto& [key, value] : extra) {
    bool replaced = false;
    for (auto& entry : keys)
      if (entry.first == key) {
        entry.second = value;
        replaced = true;
      }
    if (!replaced) keys.emplace_back(key, value);
  }
  std::string path = dir + "/rtc.conf";
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  for (const auto& [key, value] : keys) file << key << ": " << value << "\n";
  // Flushing here reports a failed write; the destructor would close the file without a word.
  if (!file.flush()) throw std::runtime_error("cannot write " + path);
  return path;
}

CommandResult runCommand(const std::string& executable, const std::vector<std::string>& args,
                         const std::string& workDir, double timeout) {
  Program program(executable, workDir, args);
  CommandResult result{-1, "", ""};
  bool ended = program.waitForExit(timeout);
  // After a timeout this ends the program, and its status, such as 143 for SIGTERM, is not used,
  // so exitCode stays -1. The output is read afterwards because reap() gives the reader time to
  // finish.
  int status = program.stop();
  if (ended) result.exitCode = status;
  result.out = joinLines(program.outLines());
  result.err = joinLines(program.errLines());
  return result;
}

CommandResult rtctl(const NamingService& ns, const std::vector<std::string>& args, double timeout) {
  std::vector<std::string> all = {"-n", ns.address()};
  all.insert(all.end(), args.begin(), args.end());
  return runCommand(programPath("rtctl"), all, ".", timeout);
}

std::string programPath(const std::string& name) {
  return std::string(PROJECT_BIN_DIR) + "/" + name;
}

}  // namespace testsupport
