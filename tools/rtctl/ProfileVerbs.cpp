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
  // A file gives either no profile, which ends the verb with the reader's error as a ToolError, or
  // a profile with notes. Notes do not stop the verb: each is printed on standard output behind
  // the path, and the work goes on with what could be read.
  rtsprofile::ReadResult read = rtsprofile::readProfileFile(path);
  if (!read.profile) throw ToolError(read.error);
  for (const auto& note : read.notes) writeLine(path + ": " + note);
  return *read.profile;
}

// Used by start and stop. The 10.0 taken without the option is repeated in the help text of
// kTimeout, so the two must change together.
double timeoutOption(const Invocation& invocation) {
  return invocation.has("--timeout") ? parseSeconds("--timeout", invocation.value("--timeout"))
                                     : 10.0;
}

// Writes the profile and prints what it holds.
void writeSaved(const std::string& path, const rtsprofile::Profile& profile) {
  // The writer returns its error as text, empty on success. The throw comes before the summary
  // line, so "saved ..." is never printed for a failed write.
  std::string error = rtsprofile::writeProfileFile(path, profile);
  if (!error.empty()) throw ToolError("save: " + error);
  writeLine(
      common::format("saved %zu components, %zu data-port and %zu service-port connections to %s",
                     profile.components.size(), profile.dataPortConnectors.size(),
                     profile.servicePortConnectors.size(), path.c_str()));
}

// Two ways lead to writeSaved: a copy of an existing profile with --from, or a capture of the
// running system. Either way the file is written last, so a failure while reading, localizing or
// capturing ends the verb before the target is touched. The target is operands[0], read without a
// check, so at least one operand must have been demanded beforehand.
int runSave(Context& context) {
  const Invocation& invocation = context.invocation;
  const std::string& path = invocation.operands[0];
  if (invocation.has("--from")) {
    // The copy keeps the profile's own components and description, so names and the two texts
    // would have nothing to act on. They are refused before any file is read or the client is
    // opened.
    if (invocation.operands.size() > 1 || invocation.has("--name") || invocation.has("--abstract"))
      throw UsageError("save: --from takes no names, --name or --abstract");
    rtsprofile::Profile profile = readProfile(invocation.value("--from"));
    std::vector<std::string> notes;
    // The result replaces the profile that was read. When localizing fails, must() throws and the
    // notes gathered so far are not printed.
    profile = must(rtcontrol::localizeProfile(context.client(), profile, notes));
    for (const auto& note : notes) writeLine(note);
    writeSaved(path, profile);
    return 0;
  }
  rtcontrol::SaveOptions options;
  // The default already in the options is handed over as the fallback, so leaving out --name or
  // --abstract changes nothing in them.
  options.systemName = invocation.value("--name", options.systemName);
  options.abstract = invocation.value("--abstract", options.abstract);
  // The first operand is the file; the rest are component names. For "save f.xml A B" this gives A
  // and B, and for "save f.xml" an empty list, which the help describes as everything the naming
  // services list.
  std::vector<std::string> names(invocation.operands.begin() + 1, invocation.operands.end());
  writeSaved(path, must(rtcontrol::captureSystem(context.client(), names, options)));
  return 0;
}

// Prints what a load or teardown did; 1 when something was missing or refused.
int reportChanges(const std::string& verb, const rtcontrol::LoadReport& report) {
  // What was done goes to standard output, what was not to standard error. With the verb "load", a
  // missing X reads "rtctl: load: missing component X". The changes are printed even when others
  // failed, since a partly applied profile is reported and not thrown.
  for (const auto& action : report.actions) writeLine(action);
  for (const auto& missing : report.missing) reportFailure(verb + ": missing component " + missing);
  for (const auto& failure : report.failures) reportFailure(verb + ": " + failure);
  return report.ok() ? 0 : 1;
}

// Two kinds of failure end differently: an error of the whole operation is thrown by must() with
// its own exit code, while trouble with single parts comes back in the report and gives exit code
// 1.
int runLoad(Context& context) {
  rtsprofile::Profile profile = readProfile(context.invocation.operands[0]);
  rtcontrol::LoadOptions options;
  // Without the flag prune is set to false, so removing extra connections has to be asked for.
  options.prune = context.invocation.has("--prune");
  return reportChanges("load", must(rtcontrol::restoreSystem(context.client(), profile, options)));
}

// Works from the profile file alone, as load does, and shares its way of reporting and its exit
// codes.
int runTeardown(Context& context) {
  rtsprofile::Profile profile = readProfile(context.invocation.operands[0]);
  return reportChanges("teardown", must(rtcontrol::teardownSystem(context.client(), profile)));
}

// The common body of start and stop; the flag picks which library call is made, and only that one
// runs. The timeout is counted for each component, as the option's help says, so a whole system
// may take longer than the value given.
int runOrdered(Context& context, bool start) {
  const std::string& path = context.invocation.operands[0];
  rtsprofile::Profile profile = readProfile(path);
  double timeout = timeoutOption(context.invocation);
  // An error that keeps the run from giving a report is thrown here. Components that fail on their
  // own are listed in the report instead, after the actions that did succeed.
  rtcontrol::RunReport report =
      must(start ? rtcontrol::startSystem(context.client(), profile, timeout)
                 : rtcontrol::stopSystem(context.client(), profile, timeout));
  for (const auto& action : report.actions) writeLine(action);
  // The prefix is the verb as typed, so the shared code still says "start: " or "stop: ".
  for (const auto& failure : report.failures)
    reportFailure(context.invocation.verb + ": " + failure);
  return report.ok() ? 0 : 1;
}

// A Verb holds a plain function pointer that takes only the Context, so the direction has to be
// fixed in these two small functions.
int runStart(Context& context) { return runOrdered(context, true); }
int runStop(Context& context) { return runOrdered(context, false); }

// Only looks and compares. Differences are the result the operator asked for, so they go to
// standard output; exit code 1 tells scripts that there were some.
int runCheck(Context& context) {
  const Invocation& invocation = context.invocation;
  const std::string& path = invocation.operands[0];
  rtsprofile::Profile profile = readProfile(path);
  rtcontrol::CheckOptions options;
  if (invocation.has("--state")) {
    rtcontrol::State state;
    // The order of the two tests matters: state has no initial value and may be read only after
    // parseState has succeeded. Created is refused even where it parses, because it is not a state
    // to hold a running component to.
    if (!rtcontrol::parseState(invocation.value("--state"), state) ||
        state == rtcontrol::State::Created)
      throw UsageError("check: --state takes active, inactive or error");
    // Left unset without --state, so the check can tell "no state asked for" from a given one.
    options.expectedState = state;
  }
  std::vector<rtcontrol::Difference> differences =
      must(rtcontrol::checkSystem(context.client(), profile, options));
  for (const auto& difference : differences) writeLine(difference.text());
  // Success prints a line too, so that silence is never the answer. The counts come from the
  // profile, not from the system: 4 data-port and 1 service-port connections are shown as 5
  // connections.
  if (differences.empty())
    writeLine(
        common::format("%s: the system matches (%zu components, %zu connections)", path.c_str(),
                       profile.components.size(),
                       profile.dataPortConnectors.size() + profile.servicePortConnectors.size()));
  return differences.empty() ? 0 : 1;
}

// Shared by the specs of start and stop, which copy it. They are called when verbs() first builds
// its table, not during static initialization, so the constant is ready by then.
const OptionSpec kTimeout = {"--timeout", Arity::One,
                             "seconds each component may take (default 10)"};

}  // namespace

// runSave looks the options up by these exact strings, so a renamed option must be changed in both
// places.
Verb saveVerb() {
  return {{"save",
           "FILE [NAME...] [--name SYSTEM] [--abstract TEXT] | FILE --from PROFILE",
           "write the running system as a profile",
           "Writes an RTSProfile XML document of the named components (names or patterns;\n"
           "all that the naming services list when none is named): each with its id,\n"
           "instance name, naming path, ports, configuration sets and active set, execution\n"
           "contexts and rates, and every data-port and service-port connection among them\n"
           "with its id, name and properties. --name gives the system's name in the\n"
           "profile's id, --abstract its description (default: a line naming the\n"
           "components).\n"
           "With --from, writes this machine's copy of PROFILE instead: the profile as it\n"
           "is, with each component's naming path where the naming services bind it now\n"
           "(a component bound nowhere gets the path it takes by default on this host).\n"
           "Tools that find components by their paths alone use the copy as it is.",
           1,
           -1,
           {{"--name", Arity::One, "the system's name (default System)"},
            {"--abstract", Arity::One, "the profile's description"},
            {"--from", Arity::One, "the profile to write this machine's copy of"}}},
          runSave};
}

// The option is a flag because runLoad asks only whether it is present and never reads a value.
Verb loadVerb() {
  return {{"load",
           "FILE [--prune]",
           "make the running system match a profile",
           "Connects what is missing under the profile's connector ids and names, with its\n"
           "properties; makes again a connection of the same ports whose id, name or\n"
           "settings differ; sets execution-context rates, configuration values and active\n"
           "sets; returns the values of an active set that the profile does not name to the\n"
           "component's defaults (conf.default); and leaves what is already right alone:\n"
           "loading twice changes nothing and never doubles a connection. With --prune,\n"
           "also removes the connections between the profile's components that the profile\n"
           "does not have. Prints one line per change. Components the profile names but the\n"
           "naming services lack are reported, one line each, and the exit code is 1. What\n"
           "the profile holds that rtctl does not support is skipped with a line.",
           1,
           1,
           {{"--prune", Arity::Flag, "remove connections the profile does not have"}}},
          runLoad};
}

// Takes no options: what is removed follows from the profile alone.
Verb teardownVerb() {
  return {{"teardown",
           "FILE",
           "remove the connections of a profile",
           "Removes every connection the profile has: the one under the profile's connector\n"
           "id, else every connection between the same two ports. Prints one line per\n"
           "connection removed; components the naming services lack are reported and the\n"
           "exit code is 1.",
           1,
           1,
           {}},
          runTeardown};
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

// The default order differs from start's: without a Deactivation order the components are taken in
// reverse.
Verb stopVerb() {
  return {{"stop",
           "FILE [--timeout S]",
           "deactivate the components of a profile in its order",
           "Deactivates the profile's components in its Deactivation order or, without one,\n"
           "in the reverse order the components appear: each is asked without waiting for\n"
           "the one before (but where the order has preceding conditions), and the verb ends\n"
           "when every one is inactive, one line each in that order.",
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
           "that is missing or differs in connector id, name or properties, a connection\n"
           "between profile components the profile lacks or that is doubled, an execution\n"
           "context's rate, a configuration value or active set, a component in Error (or,\n"
           "with --state, in another state than the one named). Exit code 0 only when there\n"
           "is none.",
           1,
           1,
           {{"--state", Arity::One, "the state every component must be in"}}},
          runCheck};
}

}  // namespace rtctl
