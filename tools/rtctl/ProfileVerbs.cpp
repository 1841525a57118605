// Verbs on whole systems kept as profiles: save, load, start, stop, check.
#include "RtsProfileXml.h"
#include "SystemProfile.h"
#include "Verbs.h"
#include "common/Console.h"

namespace rtctl {

namespace {

using common::writeLine;

// Reads the profile and prints a line for each part that was skipped.
rtsprofile::Profile readProfile(const std::string& path) {
  rtsprofile::ReadResult read = rtsprofile::readProfileFile(path);
  if (!read.profile) throw ToolError(read.error);
  for (const auto& note : read.notes) writeLine(path + ": " + note);
  return *read.profile;
}

double timeoutOption(const Invocation& invocation) {
  return invocation.has("--timeout") ? parseSeconds("--timeout", invocation.value("--timeout"))
                                     : 10.0;
}

int runSave(Context& context) {
  const Invocation& invocation = context.invocation;
  const std::string& path = invocation.operands[0];
  rtcontrol::SaveOptions options;
  options.systemName = invocation.value("--name", options.systemName);
  std::vector<std::string> names(invocation.operands.begin() + 1, invocation.operands.end());
  rtsprofile::Profile profile = must(rtcontrol::captureSystem(context.client(), names, options));
  std::string error = rtsprofile::writeProfileFile(path, profile);
  if (!error.empty()) throw ToolError("save: " + error);
  writeLine(
      common::format("saved %zu components, %zu data-port and %zu service-port connections to %s",
                     profile.components.size(), profile.dataPortConnectors.size(),
                     profile.servicePortConnectors.size(), path.c_str()));
  return 0;
}

int runLoad(Context& context) {
  const std::string& path = context.invocation.operands[0];
  rtsprofile::Profile profile = readProfile(path);
  rtcontrol::LoadReport report = must(rtcontrol::restoreSystem(context.client(), profile));
  for (const auto& action : report.actions) writeLine(action);
  for (const auto& missing : report.missing) reportFailure("load: missing component " + missing);
  for (const auto& failure : report.failures) reportFailure("load: " + failure);
  return report.ok() ? 0 : 1;
}

int runOrdered(Context& context, bool start) {
  const std::string& path = context.invocation.operands[0];
  rtsprofile::Profile profile = readProfile(path);
  double timeout = timeoutOption(context.invocation);
  rtcontrol::RunReport report =
      must(start ? rtcontrol::startSystem(context.client(), profile, timeout)
                 : rtcontrol::stopSystem(context.client(), profile, timeout));
  for (const auto& action : report.actions) writeLine(action);
  for (const auto& failure : report.failures)
    reportFailure(context.invocation.verb + ": " + failure);
  return report.ok() ? 0 : 1;
}

int runStart(Context& context) { return runOrdered(context, true); }
int runStop(Context& context) { return runOrdered(context, false); }

int runCheck(Context& context) {
  const Invocation& invocation = context.invocation;
  const std::string& path = invocation.operands[0];
  rtsprofile::Profile profile = readProfile(path);
  rtcontrol::CheckOptions options;
  if (invocation.has("--state")) {
    rtcontrol::State state;
    if (!rtcontrol::parseState(invocation.value("--state"), state) ||
        state == rtcontrol::State::Created)
      throw UsageError("check: --state takes active, inactive or error");
    options.expectedState = state;
  }
  std::vector<rtcontrol::Difference> differences =
      must(rtcontrol::checkSystem(context.client(), profile, options));
  for (const auto& difference : differences) writeLine(difference.text);
  if (differences.empty())
    writeLine(
        common::format("%s: the system matches (%zu components, %zu connections)", path.c_str(),
                       profile.components.size(),
                       profile.dataPortConnectors.size() + profile.servicePortConnectors.size()));
  return differences.empty() ? 0 : 1;
}

const OptionSpec kTimeout = {"--timeout", Arity::One,
                             "seconds each component may take (default 10)"};

}  // namespace

Verb saveVerb() {
  return {{"save",
           "FILE [NAME...] [--name SYSTEM]",
           "write the running system as a profile",
           "Writes an RTSProfile XML document of the named components (names or patterns;\n"
           "all that the naming services list when none is named): each with its id,\n"
           "instance name, naming path, ports, configuration sets and active set, execution\n"
           "contexts and rates, and every data-port and service-port connection among them\n"
           "with its properties. --name gives the system's name in the profile's id.",
           1,
           -1,
           {{"--name", Arity::One, "the system's name (default System)"}}},
          runSave};
}

Verb loadVerb() {
  return {{"load",
           "FILE",
           "make the running system match a profile",
           "Connects what is missing (with the saved properties), sets configuration values\n"
           "and active sets, returns the values of an active set that the profile does not\n"
           "name to the component's defaults (conf.default), and leaves what is already\n"
           "right alone: loading twice changes nothing and never doubles a connection.\n"
           "Prints one line per change. Components the profile names but the naming services\n"
           "lack are reported, one line each, and the exit code is 1. What the profile holds\n"
           "that rtctl does not support is skipped with a line.",
           1,
           1,
           {}},
          runLoad};
}

Verb startVerb() {
  return {{"start",
           "FILE [--timeout S]",
           "activate the components of a profile in its order",
           "Activates the profile's components in its Activation order (with its waits and\n"
           "preceding conditions) or, without one, in the order the components appear; each\n"
           "waits until it is active. Components already active are left alone.",
           1,
           1,
           {kTimeout}},
          runStart};
}

Verb stopVerb() {
  return {{"stop",
           "FILE [--timeout S]",
           "deactivate the components of a profile in its order",
           "Deactivates the profile's components in its Deactivation order or, without one,\n"
           "in the reverse order the components appear; each waits until it is inactive.",
           1,
           1,
           {kTimeout}},
          runStop};
}

Verb checkVerb() {
  return {{"check",
           "FILE [--state active|inactive]",
           "tell every difference between a profile and the system",
           "Prints one line per difference: a missing component, a connection of the profile\n"
           "that is missing, a connection between profile components the profile lacks or\n"
           "that is doubled, a configuration value or active set, a component in Error (or,\n"
           "with --state, in another state than the one named). Exit code 0 only when there\n"
           "is none.",
           1,
           1,
           {{"--state", Arity::One, "the state every component must be in"}}},
          runCheck};
}

}  // namespace rtctl
