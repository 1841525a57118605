// The running system as the web application sees it and changes it, through the operator
// library that rtctl is made of (rtcontrol): one client of the naming services, held for
// the life of the server. Failures come back as ActionError with the line the operator
// reads.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <opencv2/core.hpp>

#include "Client.h"
#include "DataExchange.h"
#include "Survey.h"

namespace rtweb {

// A refused or failed action. status is the HTTP status it answers: 400 for a request
// that is wrong in itself, 409 for one the system refused or failed.
class ActionError : public std::runtime_error {
 public:
  ActionError(const std::string& message, int status = 409)
      : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// The value of an operator library result, or an ActionError with its line.
template <typename T>
T valueOf(rtcontrol::Result<T> result) {
  if (!result) throw ActionError(result.error().message, result.error().exitCode == 2 ? 400 : 409);
  return std::move(result.value());
}

class SystemControl {
 public:
  // namingServices: "a,b:port" as rtctl's -n; empty: RTCTL_NAMESERVERS, rtc.conf, localhost.
  explicit SystemControl(const std::string& namingServices);
  ~SystemControl();

  std::string namingServices() const;
  rtcontrol::Client& client() { return *client_; }

  // Every component bound in the naming services with its state, ports and configuration,
  // and every connection among their ports. Components are named by their full paths
  // ("/host:port/ctx/Name0.rtc"), which every action takes. All are asked at once, each
  // within the look deadline; one that gives no answer by then is "NotAnswering".
  nlohmann::json snapshot();
  // The same for the live view, without waiting for the components that are slow to
  // answer: each is asked by a worker of its own, and those still busy with an earlier
  // look are shown as they last answered (then as NotAnswering, their last ports and
  // connections kept, once that look has passed its deadline).
  nlohmann::json liveView();

  // "act", "deact", "reset" or "exit" on each named component; all are tried, the
  // failures reported together.
  void lifecycle(const std::string& verb, const std::vector<std::string>& components);
  // Connects two ports ("NAME:port") with connector properties.
  void connect(const std::string& from, const std::string& to,
               const std::vector<rtcontrol::NameValue>& properties);
  // Removes the connections between two ports.
  void disconnect(const std::string& from, const std::string& to);
  // Makes the connection between two ports again, under the same name and id, with
  // `changed` over its properties `before`; when the ports refuse that, it is made again as
  // it was and the refusal is the error.
  void reconnect(const std::string& from, const std::string& to, const std::string& name,
                 const std::string& id, const std::vector<rtcontrol::NameValue>& before,
                 const std::vector<rtcontrol::NameValue>& changed);
  // Sets one value of a set (the active one when setId is empty).
  void setConfiguration(const std::string& component, const std::string& setId,
                        const std::string& key, const std::string& value);
  void activateConfigurationSet(const std::string& component, const std::string& setId);

  // Receives what an out port writes, on a thread of its own, until stopped or the port
  // goes; each value (or the end, with its reason) goes to onValue as JSON. Only one tap
  // runs at a time: a new one replaces the old.
  void tap(const std::string& port, std::function<void(const nlohmann::json&)> onValue);
  void untap();

  // Sends one three-view set of image files (left, centre, right) to the camera port of
  // the CaptureDirector at `director`, after the source "camera" and "play", as a camera
  // would.
  void sendImageSet(const std::string& director, const std::vector<std::string>& imageFiles);

  // Keeps receiving what the out ports named `portName` of every component write (a
  // directory, or file paths), and hands the folders they name to onFolder, and each value
  // as it came to onValue (when given). Runs until the control is destroyed; a component
  // that comes later or restarts is picked up.
  void watchReportedFolders(
      const std::vector<std::string>& portNames,
      std::function<void(const std::string& folder)> onFolder,
      std::function<void(const std::string& portName, const rtcontrol::ReceivedValue&)> onValue =
          nullptr);

 private:
  // One component's latest answer: what it described, or why it did not.
  struct ComponentLook {
    std::optional<rtcontrol::ComponentInfo> info;  // the last description it gave
    rtcontrol::State state = rtcontrol::State::Unknown;
    std::string problem;  // why it did not answer this time
  };
  ComponentLook lookAt(const rtcontrol::ComponentRef& ref, const ComponentLook* previous);
  nlohmann::json describeSystem(const rtcontrol::Client::Listing& listing,
                                const std::vector<ComponentLook>& looks);

  std::unique_ptr<rtcontrol::Client> client_;
  std::unique_ptr<Survey<rtcontrol::ComponentRef, ComponentLook>> survey_;
  std::mutex tapMutex_;
  std::shared_ptr<std::atomic<bool>> tapStop_;
  std::thread tapThread_;
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> watchers_;
};

// The folders a reported value names: each line of a string value (rtctl print's lines:
// the string, or one line per string of a sequence) that is an absolute path gives the
// path itself when it is a directory, else the directory its file lies in.
std::vector<std::string> reportedFolders(const std::vector<std::string>& lines);

// Base64 (RFC 4648, with padding), for images sent as data URLs.
std::string base64(const std::vector<unsigned char>& bytes);
// Its inverse, for images the page uploads; nothing for text that is not base64.
std::optional<std::vector<unsigned char>> fromBase64(const std::string& text);

// A received value as the page shows it: the lines rtctl prints, and images as PNG data
// URLs (at most a few, scaled down when large).
nlohmann::json describeReceived(const std::string& port, const std::string& dataType, long number,
                                const std::vector<std::string>& lines,
                                const std::vector<cv::Mat>& images);

}  // namespace rtweb
