// The web application's server: the page and its scripts, the outputs the components
// made, the system's state as JSON with live updates, and the operator's actions.
//
// Every changing action (a POST), the live streams and the event log (which holds lines of
// files) carry the run's token, in the header X-Rtweb-Token (a GET may give it as the
// parameter "token"). Requests whose Host header names neither loopback, nor the listening
// address, nor a name the operator allowed, are refused on every address, so that pages of
// other sites reach nothing even through a name of theirs that resolves to this machine.
// Output files are served only from the folders the operator named, and only of the kinds
// the results view shows. Streams are bounded by client and in all, request bodies by route.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "EventHub.h"
#include "EventLog.h"
#include "FileGate.h"
#include "LogTail.h"
#include "ProfileDesk.h"
#include "RateMeter.h"
#include "StaticFiles.h"
#include "SystemControl.h"
#include "WebOptions.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace rtweb {

class WebServer {
 public:
  WebServer(const WebOptions& options, std::string token);
  ~WebServer();

  // Binds the address; false with the reason in `why`.
  bool bind(std::string* why);
  int port() const { return port_; }
  // The URL to open, with the token, and without it.
  std::string url() const;
  std::string origin() const;
  // Whether the file would lie inside a folder this server hands files out of.
  bool serves(const std::string& file) const;
  // Serves until stop() (from another thread or a signal handler's thread).
  void run();
  void stop();

 private:
  void routes();
  void routesOfFiles();
  void routesOfSystem();
  void routesOfActions();
  void routesOfProfiles();
  std::optional<std::pair<int, std::string>> refusal(const httplib::Request& request);
  void placeComponents(const nlohmann::json& places);
  void serveReportedFolder(const std::string& folder);
  void poll();  // the thread that keeps the "system" and "results" events current
  nlohmann::json results();
  // Publishes the open profile, and places its components by its layout entries.
  void publishProfile(const nlohmann::json& profile);
  // The event log: what changed between two looks at the system, the new lines of the
  // components' log files, and a failed action with its reason.
  void logSystem(const nlohmann::json& system);
  void logFailure(const httplib::Request& request, const std::string& reason);
  // The answer to a request whose handler threw: its status and line.
  void answerFailure(const httplib::Request& request, httplib::Response& response,
                     std::exception_ptr error);
  // Registers a POST route whose body is bounded by its route.
  void post(const std::string& path,
            std::function<void(const httplib::Request&, httplib::Response&)> handler);
  void note(const std::string& kind, const std::string& source, const std::string& text);
  // The operator panel's actions, each in a handler of its own.
  void routesOfOperator();
  nlohmann::json operatorStart(const nlohmann::json& body);
  nlohmann::json operatorStop(const nlohmann::json& body);
  nlohmann::json operatorSend(const nlohmann::json& body);
  nlohmann::json operatorReport();
  void reconnect(const nlohmann::json& body);

  WebOptions options_;
  std::string token_;
  int port_ = 0;
  StreamLimit streams_{8, 16};  // outlives the server, whose streams hold its tickets
  std::unique_ptr<httplib::Server> server_;
  FileGate gate_;
  StaticFiles files_;
  std::thread preparer_;  // compresses the application's files ahead of the first page
  EventHub hub_;
  std::unique_ptr<SystemControl> control_;
  std::unique_ptr<ProfileDesk> profiles_;
  std::mutex layoutMutex_;
  nlohmann::json layout_ = nlohmann::json::object();  // component path -> {x, y}
  std::mutex reportedMutex_;
  int reportedCount_ = 0;
  std::set<std::string> refusedFolders_;
  EventLog log_;
  ComponentLogs componentLogs_;  // the poller's
  nlohmann::json lastSystem_;    // the poller's
  RateMeter shapes_;             // the shapes SurfaceBuilder reports
  std::atomic<bool> stopping_{false};
  std::thread poller_;
};

}  // namespace rtweb
