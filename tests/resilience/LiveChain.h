// The whole system as separate programs for tests of faults, each run from a copy of its
// program in a directory of its own (their outputs go beside the program) with the rtc.conf
// and configuration files of its folder, wired by loading the system profile with rtctl.
// The live chain (CaptureDirector, both matchers, ShapeRecovery, SurfaceBuilder) is
// activated and fed a generated three-view scene; the viewer and the map chain only take
// their connections. Each program can run on this machine's loopback or in a network
// namespace of the test.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/testing/ProcessTestSupport.h"

namespace resilience {

// Where a program runs: a network namespace (empty: the test's own network) and the
// address its servers listen on.
struct Place {
  std::string netns;
  std::string address = "127.0.0.1";
};

// The five programs of the live chain by program name, the other four, and their
// component names.
extern const std::vector<std::string> kChainPrograms;
extern const std::vector<std::string> kIdlePrograms;
std::string componentOf(const std::string& program);  // "shaperecovery" -> "ShapeRecovery0.rtc"

class LiveChain {
 public:
  // namingAddress: host:port of the naming service the programs and the tool use; views:
  // how many views the scene has (views k, k+1 and k+2 make reconstruction k).
  LiveChain(const std::string& dir, const std::string& namingAddress, int views = 3);
  ~LiveChain();  // stops every program it started, all asked at once, the last started first

  void place(const std::string& program, const Place& where) { places_[program] = where; }
  // rtc.conf keys given to the program with -o.
  void setKeys(const std::string& program, const std::map<std::string, std::string>& keys) {
    keys_[program] = keys;
  }
  // The place rtctl runs in.
  void placeTool(const Place& where) { toolPlace_ = where; }

  // Starts the program and waits until it is bound in the naming service.
  void start(const std::string& program);
  void startAll();
  testsupport::Program& program(const std::string& name) { return *programs_.at(name); }
  std::string dirOf(const std::string& program) const { return dir_ + "/" + program; }
  const std::string& dir() const { return dir_; }

  // rtctl -n <naming service> args...; a failed command fails the test (expectOk).
  testsupport::CommandResult tool(const std::vector<std::string>& args, bool expectOk = true);
  // rtctl -n <naming service> args..., left running; the caller waits for it or stops it.
  std::unique_ptr<testsupport::Program> startTool(const std::vector<std::string>& args);
  // rtctl printing what an out port ("Name0.rtc:port") writes, with args after the port;
  // returned once the port's component reports the new connection.
  std::unique_ptr<testsupport::Program> tap(const std::string& port,
                                            const std::vector<std::string>& args);
  // Loads a system profile of systems/: connects every port, sets every configuration value.
  void wire(const std::string& profile = "ThreeViewShapes.xml");
  // Activates the live chain, selects the camera and enables creation.
  void activateAndPlay();
  // Activates the viewer and the map chain as well.
  void activateIdlePrograms();

  // Removes the last shape files, sends the set of reconstruction `first`, and waits until SurfaceBuilder has
  // written a new surface from it and CaptureDirector has seen the creation complete.
  // Returns what was missing, or "" when the set went through.
  std::string sendSetThrough(int first = 0);
  // Sends the set of reconstruction `first` (views first .. first+2) without waiting; stamp
  // "SEC:NSEC" is its capture time (default: now).
  void sendSet(const std::string& stamp = "", int first = 0);
  std::string viewPath(int view) const;
  bool shapeFilesWritten() const;  // a whole shape file and its texture in SurfaceBuilder's storage
  // Waits until the program has written nothing for quietSeconds (at most maxSeconds).
  void waitUntilQuiet(const std::string& program, double quietSeconds, double maxSeconds);

 private:
  std::string shapeStorage() const;  // SurfaceBuilder's storage directory, with a slash
  std::vector<std::string> commandFor(const Place& where, const std::string& executable) const;
  // rtctl -n <naming service> args..., run in the tool's place.
  std::vector<std::string> toolCommand(const std::vector<std::string>& args) const;

  std::string dir_;
  std::string naming_;
  std::string scene_;
  std::map<std::string, Place> places_;
  std::map<std::string, std::map<std::string, std::string>> keys_;
  Place toolPlace_;
  std::map<std::string, std::unique_ptr<testsupport::Program>> programs_;
  std::vector<std::string> startOrder_;
};

}  // namespace resilience
