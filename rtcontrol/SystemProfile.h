// Whole systems as profiles (RTSProfile, see rtsprofile/): saving a running system,
// restoring it, starting and stopping it in order, and telling how it differs.
//
// A profile's component is found in the running system by the path of its pathUri (in
// each naming service, whatever naming host the profile names) and else by its instance
// name, as a bare name (see Client.h). So a profile saved on one machine or naming
// service port loads on another. Tools of other makers find components by the pathUri
// alone: localizeProfile writes the copy of a profile whose paths are this machine's.
//
// A connection of the profile is the one between its two ports that carries the
// profile's connector id. Load and check compare its name and its settings (data flow,
// interface and subscription type, push rate and policy, buffer, ... as the profile's
// properties give them); a connection of the same ports under another id is the same
// connection made by another tool, which load makes again under the profile's id.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Client.h"
#include "Result.h"
#include "RtsProfile.h"

namespace rtcontrol {

struct SaveOptions {
  std::string systemName = "System";
  std::string vendor;  // empty: the vendor of the first component
  std::string version = "1.0";
  std::string abstract;  // empty: a line naming the system's components
};

// The profile of the named components (names and patterns; empty: every component the
// naming services list): each with its id, instance name, naming path, ports,
// configuration sets and active set, execution contexts and rates; every data-port and
// service-port connection among them with its settings (not the references the ports
// exchanged). Components and connections come in a stable order, so two profiles of the
// same system differ only in dates and connector ids.
Result<rtsprofile::Profile> captureSystem(Client& client, const std::vector<std::string>& names,
                                          const SaveOptions& options = {});

// What loading a profile did.
struct LoadReport {
  std::vector<std::string> actions;   // one line per change made
  std::vector<std::string> missing;   // one line per profile component the naming services lack
  std::vector<std::string> failures;  // one line per change that was refused
  bool ok() const { return missing.empty() && failures.empty(); }
};

struct LoadOptions {
  // Also removes the connections between profile components that the profile lacks
  // (extra and doubled ones). Connections to components outside the profile stay.
  bool prune = false;
};

// Makes the running system match the profile: connects what is missing under the
// profile's connector ids and names with its properties, makes again a connection whose
// id, name or settings differ, sets execution-context rates, configuration values that
// differ and the active sets, returns the values of the active set that the profile does
// not name to the component's defaults (conf.default.<name>: what an earlier profile
// changed does not outlive it), and leaves what is already right alone, so loading twice
// changes nothing. Only an error that stops the whole load (no naming service answers)
// is an Error; the rest is in the report.
Result<LoadReport> restoreSystem(Client& client, const rtsprofile::Profile& profile,
                                 const LoadOptions& options = {});

// Removes the profile's connections: the one under the profile's connector id, else
// every connection between the same two ports. Components stay as they are.
Result<LoadReport> teardownSystem(Client& client, const rtsprofile::Profile& profile);

// The profile as it is, with each component's pathUri (and the COMPONENT_PATH_ID of its
// connector ends) where the naming services bind it now. A component bound nowhere gets
// the path it takes by default on this machine (the first naming service,
// "<host name>.host_cxt/<instance>.rtc"), with a line in notes.
Result<rtsprofile::Profile> localizeProfile(Client& client, const rtsprofile::Profile& profile,
                                            std::vector<std::string>& notes);

// A port as the profile names it, "Instance.port", and its two parts.
struct ProfilePort {
  std::string name;
  std::string component;  // the instance name before the first dot
  std::string port;       // what follows it
};

// A value that the running system holds and the profile wants otherwise.
struct DifferingValue {
  std::string item;     // "default.gain", "execution context 0", "connector id", a property
  std::string now;      // as it runs; "(absent)" or "(no such set)" when it has none
  std::string profile;  // as the profile wants it
  // Configuration: the profile does not name the value, and it goes back to its default.
  bool profileDefault = false;
};

// One difference between a profile and the running system, as data: which component or
// connection it concerns and what differs. text() is the line that tells it.
struct Difference {
  enum class Kind {
    MissingComponent,        // component; note: why it was not found
    MissingConnection,       // from, to
    ExtraConnection,         // from, to: ports the profile does not connect
    DoubledConnection,       // from, to; connections: how many join the two ports
    ConnectionSettings,      // from, to; values: connector id, name or a property each
    Rate,                    // component; values: one execution context
    Configuration,           // component; values: one value of a set
    ActiveConfigurationSet,  // component; values: the set
    State                    // component; values: the state and the one expected
  };
  Kind kind;
  std::string component;  // the profile's instance name; empty for connections
  ProfilePort from, to;   // connections: the profile's ends, in name order when it lacks one
  std::vector<DifferingValue> values;
  std::string note;
  size_t connections = 0;

  std::string text() const;
};

// The name of a kind as data carries it: "missingComponent", "connectionSettings", ...
const char* kindName(Difference::Kind kind);

struct CheckOptions {
  // When set, a component in another state is a difference. A component in Error or not
  // answering always is.
  std::optional<State> expectedState;
};

// Every difference: missing components, connections of the profile that are missing or
// differ in connector id, name or settings, connections between profile components that
// the profile lacks or that are doubled, execution-context rates, configuration values
// (those the profile names, and those of the active set it does not name that are not the
// component's defaults) and active sets, states.
Result<std::vector<Difference>> checkSystem(Client& client, const rtsprofile::Profile& profile,
                                            const CheckOptions& options = {});

struct RunReport {
  std::vector<std::string> actions;   // "activated PairMatcher0", ...
  std::vector<std::string> failures;  // one line each
  bool ok() const { return failures.empty(); }
};

// Activates the profile's components in its Activation order (waits and preceding
// conditions), else in the order they appear; each waits for its state.
Result<RunReport> startSystem(Client& client, const rtsprofile::Profile& profile,
                              double timeoutSeconds = 10.0);
// Deactivates them in the Deactivation order, else in the reverse order they appear: each
// is asked without waiting for the one before (but for the order's preceding conditions),
// and the report lists them in that order once all have ended.
Result<RunReport> stopSystem(Client& client, const rtsprofile::Profile& profile,
                             double timeoutSeconds = 10.0);

}  // namespace rtcontrol
