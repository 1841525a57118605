/*
 * Runs an X server as a child process and drives it with command-line tools and direct Xlib calls.
 * The constructor learns the display number through a pipe, and the other methods use that number
 * to reach the server. Programs are launched through spawn; runTool also waits for them to end,
 * while the server keeps running until the destructor stops it.
 */
#include "testing/VirtualScreen.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>

#include <opencv2/imgcodecs.hpp>

namespace sdtest {

namespace {

// Starts args[0] from PATH with its standard streams on /dev/null, DISPLAY set when
// given and the write end keepFd left open; returns its pid or -1.
pid_t spawn(const std::vector<std::string>& args, const std::string& display, int keepFd = -1) {
  // The pointers borrow the strings in args, which must stay alive until the exec; the null entry
  // ends the list.
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // The environment is built before the fork: the child of a threaded test may only make
  // async-signal-safe calls until it execs.
  const std::string displayEntry = "DISPLAY=" + display;
  std::vector<char*> envp;
  // The inherited DISPLAY is dropped when a new one is given, so the child finds just one entry.
  // With an empty display the environment passes through unchanged.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (display.empty() || std::strncmp(*entry, "DISPLAY=", 8) != 0) envp.push_back(*entry);
  }
  if (!display.empty()) envp.push_back(const_cast<char*>(displayEntry.c_str()));
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // A test that dies without its destructors must not leave a server behind.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  const int devNull = open("/dev/null", O_RDWR);
  dup2(devNull, STDIN_FILENO);
  dup2(devNull, STDOUT_FILENO);
  dup2(devNull, STDERR_FILENO);
  // This also closes the spare /dev/null descriptor and inherited pipe ends. The default keepFd of
  // -1 matches none, so nothing is spared.
  for (int fd = 3; fd < 1024; ++fd) {
    if (fd != keepFd) close(fd);
  }
  execvpe(argv[0], argv.data(), envp.data());
  // Reached only when the exec fails, so runTool reports 127 for a program not found. _exit skips
  // the exit handlers and stdio buffers copied from the parent.
  _exit(127);
}

}  // namespace

int runTool(const std::vector<std::string>& args, const std::string& display) {
  const pid_t pid = spawn(args, display);
  if (pid < 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // A program ended by a signal has no exit status and gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

VirtualScreen::VirtualScreen(int width, int height) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return;
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  pid_ = spawn({"Xvfb", "-displayfd", std::to_string(pipeFds[1]), "-screen", "0", screen,
                "-nolisten", "tcp"},
               std::string(), pipeFds[1]);
  // The parent must drop its write end: otherwise a server that dies early would never cause end
  // of file, and the poll below would wait out its 20 seconds.
  close(pipeFds[1]);
  if (pid_ < 0) {
    close(pipeFds[0]);
    return;
  }
  // Xvfb writes the display number it chose once it accepts clients.
  std::string number;
  pollfd reader{pipeFds[0], POLLIN, 0};
  // The time limit applies to each byte, not to the whole number. Reading "42\n" gives display
  // ":42"; end of file also ends the loop.
  while (poll(&reader, 1, 20000) > 0) {
    char c = 0;
    if (read(pipeFds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(pipeFds[0]);
  if (!number.empty()) display_ = ":" + number;
}

VirtualScreen::~VirtualScreen() {
  // The check matters beyond tidiness: kill with -1 would signal every process this user may
  // signal.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  // Reaps the server so that no zombie remains.
  waitpid(pid_, &status, 0);
}

cv::Mat VirtualScreen::capture() const {
  // Process id and counter together keep file names apart between parallel test processes and
  // between threads of one process.
  static std::atomic<int> counter{0};
  const std::string path = std::filesystem::temp_directory_path().string() + "/screen_" +
                           std::to_string(getpid()) + "_" + std::to_string(counter++) + ".png";
  if (runTool({"import", "-window", "root", path}, display_) != 0) return cv::Mat();
  cv::Mat image = cv::imread(path, cv::IMREAD_COLOR);
  std::filesystem::remove(path);
  return image;
}

bool VirtualScreen::requestClose(const std::string& title) const {
  Display* display = XOpenDisplay(display_.c_str());
  if (display == nullptr) return false;
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  Window target = 0;
  // Only direct children of the root are searched, which is where top-level windows lie when no
  // window manager reparents them. The first exact title match wins.
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
    for (unsigned i = 0; i < count && target == 0; ++i) {
      char* name = nullptr;
      if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
        if (title == name) target = children[i];
        XFree(name);
      }
    }
    if (children != nullptr) XFree(children);
  }
  if (target != 0) {
    XEvent event{};
    // This is the standard close request: the client receives a message and decides itself how to
    // shut down, so true means sent, not closed.
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window.
    XSendEvent(display, target, False, NoEventMask, &event);
    XSync(display, False);
  }
  XCloseDisplay(display);
  return target != 0;
}

bool VirtualScreen::xdotool(const std::vector<std::string>& args) const {
  std::vector<std::string> command{"xdotool"};
  command.insert(command.end(), args.begin(), args.end());
  return runTool(command, display_) == 0;
}

void keepScreenshot(const cv::Mat& image, const std::string& dir, const std::string& name) {
  // Creates missing parent directories too and accepts an existing one.
  std::filesystem::create_directories(dir);
  cv::imwrite(dir + "/" + name + ".png", image);
}

}  // namespace sdtest
