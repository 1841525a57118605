/*
 * Runs the component programs as real processes, each in a folder of its own, and drives them
 * through the rtctl tool by way of one naming service. The constructor generates the scene images;
 * after that the programs are started, wired from a system profile and activated, and image sets
 * are injected at capturedirector. sendSetThrough() follows one set until surfacebuilder has
 * written its shape files. Places and extra keys are read when a program starts, so they must be
 * set before that. programs_ owns the processes, and startOrder_ remembers their order for the
 * shutdown.
 */
#include "tests/resilience/LiveChain.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "common/Contracts.h"

namespace fs = std::filesystem;
using testsupport::CommandResult;
using testsupport::Program;

namespace resilience {

// startAll() starts and activateAndPlay() activates in this order. Each name must also be known to
// componentOf() and have a source folder with its configuration files.
const std::vector<std::string> kChainPrograms = {"capturedirector", "pairmatcher", "pairmatcher2",
                                                 "shaperecovery", "surfacebuilder"};
// Started by startAll() after the chain, but left inactive until activateIdlePrograms() is called.
const std::vector<std::string> kIdlePrograms = {"surfacedisplay", "pointpairer", "warpfitter",
                                                "gridexporter"};

// The instance number 0 follows the type name directly, so PairMatcher20.rtc is the first
// PairMatcher2 and not number 20 of PairMatcher. A program not in the table makes at() throw
// std::out_of_range.
std::string componentOf(const std::string& program) {
  static const std::map<std::string, std::string> names = {
      {"capturedirector", "CaptureDirector0.rtc"}, {"pairmatcher", "PairMatcher0.rtc"},
      {"pairmatcher2", "PairMatcher20.rtc"},       {"shaperecovery", "ShapeRecovery0.rtc"},
      {"surfacebuilder", "SurfaceBuilder0.rtc"},   {"surfacedisplay", "SurfaceDisplay0.rtc"},
      {"pointpairer", "PointPairer0.rtc"},         {"warpfitter", "WarpFitter0.rtc"},
      {"gridexporter", "GridExporter0.rtc"},       {"imagesource", "ImageSource0.rtc"}};
  return names.at(program);
}

namespace {

// sendSetThrough() counts these lines in the programs' output, so they must stay the same as what
// surfacebuilder and capturedirector print.
const char* const kSurfaceDone = "3D shape RTC process was successful";
const char* const kCreationDone = "3D images creation completion!!!";

std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& arg : args) text += arg + " ";
  return text;
}

// The condition is tested before the clock, so it is tried at least once, even with 0 seconds. A
// slow condition can overrun the deadline, as the time is only looked at between two tries.
bool waitUntil(double seconds, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// A file that is missing or cannot be opened counts as 0 lines, so callers can poll for it without
// checking first. A last line without a newline is counted too.
size_t lineCount(const std::string& path) {
  std::ifstream in(path);
  size_t lines = 0;
  std::string line;
  while (std::getline(in, line)) ++lines;
  return lines;
}

}  // namespace

// The scene is complete before any program starts. If scenegen fails, the exception leaves no
// half-built chain behind.
LiveChain::LiveChain(const std::string& dir, const std::string& namingAddress, int views)
    : dir_(dir), naming_(namingAddress), scene_(dir + "/scene") {
  const CommandResult scene =
      testsupport::runCommand(testsupport::programPath("scenegen"),
                              {"--out", scene_, "--views", std::to_string(views), "--step", "5"});
  if (scene.exitCode != 0) throw std::runtime_error("scenegen failed: " + scene.err);
}

// All programs are asked to stop before the first one is destroyed, so they can wind down side by
// side. Both passes go backwards, so the ones started last are handled first.
LiveChain::~LiveChain() {
  for (auto it = startOrder_.rbegin(); it != startOrder_.rend(); ++it) {
    auto program = programs_.find(*it);
    if (program != programs_.end()) program->second->requestStop();
  }
  for (auto it = startOrder_.rbegin(); it != startOrder_.rend(); ++it) programs_.erase(*it);
}

// The first element is the executable and the rest are its arguments; callers split the two.
std::vector<std::string> LiveChain::commandFor(const Place& where,
                                               const std::string& executable) const {
  if (where.netns.empty()) return {executable};
  // ip execs the program in the namespace, so its process id is the program's.
  return {"/usr/sbin/ip", "netns", "exec", where.netns, executable};
}

// Starts a program, or restarts one under the same name, from a copy in its own folder. It returns
// after waiting for the component to be inactive, so that the component can be wired and activated
// next.
void LiveChain::start(const std::string& name) {
  const std::string dir = dirOf(name);
  fs::create_directories(dir);
  const std::string copy = dir + "/" + name;
  fs::copy_file(testsupport::programPath(name), copy, fs::copy_options::overwrite_existing);
  // The rtc.conf of its folder and the component configuration files beside it.
  const fs::path folder = fs::path(PROJECT_SOURCE_DIR) /
                          (name == "pairmatcher2" ? std::string("pairmatcher/pairmatcher2") : name);
  // The folder of pairmatcher2 lies inside that of pairmatcher. The iterator does not descend, so
  // pairmatcher gets only its own .conf files.
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".conf")
      fs::copy_file(entry.path(), fs::path(dir) / entry.path().filename(),
                    fs::copy_options::overwrite_existing);
  }

  const Place where = places_.count(name) ? places_.at(name) : Place();
  std::vector<std::string> command = commandFor(where, copy);
  std::map<std::string, std::string> keys = {{"corba.nameservers", naming_},
                                             {"corba.endpoints", where.address}};
  // Applied after the two defaults, so a test can replace the naming service or endpoint as well
  // as add keys. The map keeps one value per key, so no -o is passed twice for the same key.
  if (keys_.count(name)) {
    for (const auto& [key, value] : keys_.at(name)) keys[key] = value;
  }
  for (const auto& [key, value] : keys) {
    command.push_back("-o");
    command.push_back(key + ":" + value);
  }
  const std::string executable = command.front();
  command.erase(command.begin());
  // The old process object must be gone before the new one is made. A plain assignment would build
  // the new one first, and two programs of the same name would overlap.
  programs_.erase(name);
  programs_[name] = std::make_unique<Program>(executable, dir, command);
  // A restarted program keeps its first position and is listed once.
  if (std::find(startOrder_.begin(), startOrder_.end(), name) == startOrder_.end())
    startOrder_.push_back(name);
  tool({"wait", componentOf(name), "--state", "inactive", "--timeout", "30"});
}

void LiveChain::startAll() {
  for (const auto& name : kChainPrograms) start(name);
  for (const auto& name : kIdlePrograms) start(name);
}

std::vector<std::string> LiveChain::toolCommand(const std::vector<std::string>& args) const {
  std::vector<std::string> command = commandFor(toolPlace_, testsupport::programPath("rtctl"));
  command.push_back("-n");
  command.push_back(naming_);
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

// Runs rtctl to its end. With expectOk a failure is recorded but does not stop the test, so the
// caller gets the result either way.
CommandResult LiveChain::tool(const std::vector<std::string>& args, bool expectOk) {
  std::vector<std::string> command = toolCommand(args);
  const std::string executable = command.front();
  command.erase(command.begin());
  CommandResult result = testsupport::runCommand(executable, command, dir_, 90);
  if (expectOk) {
    EXPECT_EQ(result.exitCode, 0) << "rtctl " << joined(args) << "\n" << result.err << result.out;
  }
  return result;
}

// Unlike tool(), this returns while rtctl is still running, and the caller owns the process.
std::unique_ptr<Program> LiveChain::startTool(const std::vector<std::string>& args) {
  std::vector<std::string> command = toolCommand(args);
  const std::string executable = command.front();
  command.erase(command.begin());
  return std::make_unique<Program>(executable, dir_, command);
}

// Attaches a printing rtctl to a port and returns once its connection shows up, so that data sent
// afterwards is not missed. If none appears within 20 seconds, a failure is recorded and the
// printer is returned all the same.
std::unique_ptr<Program> LiveChain::tap(const std::string& port,
                                        const std::vector<std::string>& args) {
  // "ShapeRecovery0.rtc:ImgOut" gives "ShapeRecovery0.rtc"; the listing covers the whole
  // component, not one port.
  const std::string component = port.substr(0, port.find(':'));
  const auto connections = [&] {
    const std::string out = tool({"cat", component}).out;
    int found = 0;
    for (size_t at = out.find("connected to"); at != std::string::npos;
         at = out.find("connected to", at + 1)) {
      ++found;
    }
    return found;
  };
  // Has to be counted before the printer starts, or its own connection could already be included
  // and the wait would run out. For the same reason no other connection of this component should
  // change meanwhile.
  const int before = connections();
  std::vector<std::string> command = {"print", port};
  command.insert(command.end(), args.begin(), args.end());
  auto printer = startTool(command);
  EXPECT_TRUE(waitUntil(20, [&] { return connections() > before; })) << printer->transcript();
  return printer;
}

void LiveChain::wire(const std::string& profile) {
  tool({"load", std::string(PROJECT_SOURCE_DIR) + "/systems/" + profile});
}

// The mode and the start command are sent only after the wait for every chain component to be
// active, the mode first. The last wait confirms that capturedirector has accepted them.
void LiveChain::activateAndPlay() {
  for (const auto& name : kChainPrograms) tool({"act", componentOf(name)});
  for (const auto& name : kChainPrograms)
    tool({"wait", componentOf(name), "--state", "active", "--timeout", "20"});
  const std::string cd = componentOf("capturedirector");
  tool({"inject", cd + ":ModeIn_3DSystem", "--string", "camera"});
  tool({"inject", cd + ":StartIn_3DSystem", "--string", "play"});
  EXPECT_TRUE(program("capturedirector").waitForLine("3D images creation enable"))
      << program("capturedirector").transcript();
}

void LiveChain::activateIdlePrograms() {
  for (const auto& name : kIdlePrograms) tool({"act", componentOf(name)});
  for (const auto& name : kIdlePrograms)
    tool({"wait", componentOf(name), "--state", "active", "--timeout", "20"});
}

// The number has at least two digits: view 3 gives "/view_03.png" in the scene folder.
std::string LiveChain::viewPath(int view) const {
  char name[32];
  std::snprintf(name, sizeof name, "/view_%02d.png", view);
  return scene_ + name;
}

// Sends three neighbouring views as one set: first = 4 takes views 4, 5 and 6. The scene must
// therefore hold views up to first + 2. An empty stamp leaves out --time.
void LiveChain::sendSet(const std::string& stamp, int first) {
  std::vector<std::string> args = {"inject",       componentOf("capturedirector") + ":ImgIn_Camera",
                                   "--images",     viewPath(first),
                                   viewPath(first + 1), viewPath(first + 2)};
  if (!stamp.empty()) {
    args.push_back("--time");
    args.push_back(stamp);
  }
  tool(args);
}

std::string LiveChain::shapeStorage() const {
  return dirOf("surfacebuilder") + "/" + contracts::kStorageDirName + "/";
}

// The exact count tells a finished file from one still being written: with 100 points it would be
// 3 * 102 + 6 = 312 lines.
bool LiveChain::shapeFilesWritten() const {
  // A line per point in each of the three blocks, two after each block, six of headings.
  const int lines = 3 * (contracts::kSurfacePoints + 2) + 6;
  const std::string storage = shapeStorage();
  return lineCount(storage + contracts::kShapeFile) == lines &&
         fs::exists(storage + contracts::kShapeTextureFile);
}

// Returns an empty string on success, otherwise the reason, with the transcripts if an expected
// line did not come.
std::string LiveChain::sendSetThrough(int first) {
  Program& director = program("capturedirector");
  Program& builder = program("surfacebuilder");
  // Both counts are taken and the old files removed before sending, so nothing left by an earlier
  // set can pass for the result of this one. Removing a file that does not exist is no error.
  const int surfaces = builder.countLine(kSurfaceDone);
  const int creations = director.countLine(kCreationDone);
  fs::remove(shapeStorage() + contracts::kShapeFile);
  fs::remove(shapeStorage() + contracts::kShapeTextureFile);
  sendSet("", first);
  if (!builder.waitForLineCount(kSurfaceDone, surfaces + 1, 90))
    return "no surface from the set\n" + director.transcript() + builder.transcript();
  if (!director.waitForLineCount(kCreationDone, creations + 1, 30))
    return "CaptureDirector did not see the creation complete\n" + director.transcript() +
           builder.transcript();
  // The files get up to 10 more seconds, since they need not be complete when the lines appear.
  if (!waitUntil(10, [this] { return shapeFilesWritten(); }))
    return "the shape files were not written";
  return "";
}

// Returns when the program has printed nothing for quietSeconds, or when maxSeconds are over; the
// caller is not told which.
void LiveChain::waitUntilQuiet(const std::string& name, double quietSeconds, double maxSeconds) {
  Program& watched = program(name);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(maxSeconds);
  size_t seen = watched.outLines().size() + watched.errLines().size();
  auto quietSince = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const size_t now = watched.outLines().size() + watched.errLines().size();
    // Any new line on either stream restarts the quiet period. With 2 quiet seconds and a look
    // every 200 ms, about ten looks in a row must find nothing new.
    if (now != seen) {
      seen = now;
      quietSince = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - quietSince >=
               std::chrono::duration<double>(quietSeconds)) {
      return;
    }
  }
}

}  // namespace resilience
