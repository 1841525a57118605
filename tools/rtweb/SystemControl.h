// The running system as the web application sees it and changes it: one session with the
// naming services, held for the life of the server. Every action goes through rtctl's
// verbs; failures come back as rtctl::ToolError with the line the operator reads.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CommandLine.h"
#include "Session.h"

namespace rtweb {

class SystemControl {
 public:
  explicit SystemControl(const std::string& namingServices);

  const std::string& namingServices() const { return namingServices_; }

  // Every component bound in the naming services with its state, ports and
  // configuration, and every connection among their ports (see SystemJson.h for the form).
  nlohmann::json snapshot();

  // "act", "deact", "reset" or "exit" on each named component (naming paths).
  void lifecycle(const std::string& verb, const std::vector<std::string>& components);
  // Connects two ports ("path:port"); properties are connector properties (key=value).
  void connect(const std::string& from, const std::string& to, const std::vector<std::string>& properties);
  // Removes every connection between the two ports.
  void disconnect(const std::string& from, const std::string& to);
  // Sets one value of a configuration set (the active one when setId is empty) and makes
  // the component take it.
  void setConfiguration(const std::string& component, const std::string& setId, const std::string& key,
                        const std::string& value);
  void activateConfigurationSet(const std::string& component, const std::string& setId);

  // Runs an rtctl verb with the invocation given; used by the actions above.
  int run(const std::string& verb, const std::vector<std::string>& operands,
          const std::map<std::string, std::vector<std::string>>& options = {});

  rtctl::Session& session() { return session_; }
  std::mutex& mutex() { return mutex_; }

 private:
  rtctl::Invocation base_;
  std::string namingServices_;
  rtctl::Session session_;
  std::mutex mutex_;
};

}  // namespace rtweb
