// Verbs on whole components: ls, cat, act, deact, reset, exit, wait, conf, del.
#include <algorithm>
#include <future>
#include <optional>
#include <set>
#include <vector>

#include "Configuration.h"
#include "Overview.h"
#include "Lifecycle.h"
#include "NamingContexts.h"
#include "Verbs.h"
#include "common/Console.h"

namespace rtctl {

namespace {

using common::writeLine;
using rtcontrol::ComponentInfo;
using rtcontrol::ConfigurationSetInfo;

// Paths as the operator reads them: within the naming service when there is only one,
// else full paths.
std::string shownPath(Context& context, const rtcontrol::Binding& binding) {
  // With several naming services the same path can be bound in more than one, so the service has
  // to be part of what is shown.
  return context.client().namingServices().size() == 1 ? binding.path : binding.fullPath();
}

// Prints the node before its children and indents each level by two more spaces. runLs starts the
// roots at two spaces, so their children stand at four.
void printNode(const rtcontrol::NamingNode& node, const std::string& indent) {
  writeLine(indent + node.name + (node.context ? "/" : ""));
  for (const auto& child : node.children) printNode(child, indent + "  ");
}

// The lines of ls: the component's path (its leaf name inside a listed context) and state,
// with -l its ports, connections and rate. Problems go to standard error.
void printComponents(Context& context, const rtcontrol::ComponentListing& listing, bool details,
                     bool leafNames) {
  for (const auto& component : listing.components) {
    std::string line =
        (leafNames ? component.binding.leaf() : shownPath(context, component.binding)) + "  " +
        rtcontrol::stateName(component.state);
    // A negative port count leaves the line at path and state, even with -l.
    if (details && component.ports >= 0)
      line += common::format("  ports %d  connections %d  %g Hz", component.ports,
                             component.connections, component.rate);
    writeLine(line);
  }
  // Nothing is returned about these, so callers work out their exit code from listing.problems
  // themselves.
  for (const auto& problem : listing.problems) reportFailure(problem);
}

// One context: its contexts ("name/"), its components with their states, other objects by
// name, in the order of the tree.
int printContext(Context& context, const rtcontrol::ContextListing& listing, bool details) {
  // Works in two passes: the first collects the full paths of the components so that one call can
  // ask for all their states, the second walks the entries again and puts each state back in its
  // place among contexts and other objects.
  std::vector<std::string> components;
  for (const auto& entry : listing.entries)
    if (!entry.context && rtcontrol::isComponentName(entry.name))
      components.push_back(listing.bindingOf(entry).fullPath());
  rtcontrol::ComponentListing states;
  // An empty list of names would ask for all components, as a plain ls does, so a context without
  // components must not make the call.
  if (!components.empty())
    states = rtcontrol::listComponents(context.client(), details, components);
  // Index of the next state not yet printed. It moves only when the leaf name matches the entry,
  // so the states must come in the order asked. With entries A, B, C and states for A and C alone,
  // B prints nothing, the index stays on C, and C then matches.
  size_t next = 0;
  for (const auto& entry : listing.entries) {
    if (entry.context) {
      writeLine(entry.name + "/");
    } else if (!rtcontrol::isComponentName(entry.name)) {
      writeLine(entry.name);
    } else if (next < states.components.size() &&
               states.components[next].binding.leaf() == entry.name) {
      // Wraps the one component in a listing with no problems, since the problems of the whole
      // call are reported once, after the loop.
      printComponents(context, {{states.components[next++]}, {}}, details, true);
    }
  }
  for (const auto& problem : states.problems) reportFailure(problem);
  // listContexts adds this to its count of failures, so it has to stay 0 or 1.
  return states.problems.empty() ? 0 : 1;
}

// ls with naming contexts among its operands: each operand in its order, a context as its
// listing (headed by its full path when there are several), a component name or pattern as
// ls lists components.
int listContexts(Context& context, const std::vector<rtcontrol::NamingTree>& trees) {
  const Invocation& invocation = context.invocation;
  bool details = invocation.has("-l");
  // All operands are looked up before anything is printed, because the first heading already
  // depends on the total number of listings.
  std::vector<std::vector<rtcontrol::ContextListing>> found;
  size_t listings = 0;
  for (const auto& operand : invocation.operands) {
    found.push_back(rtcontrol::findContexts(trees, operand));
    // An operand that names no context counts as one listing, and one found in two naming services
    // counts as two. So a context next to a component name gives 2, and the context gets its
    // heading.
    listings += found.back().empty() ? 1 : found.back().size();
  }
  int failures = 0;
  for (size_t i = 0; i < invocation.operands.size(); ++i) {
    // No context has this name, so it is taken as a component name or pattern and shown with its
    // path instead of the leaf name.
    if (found[i].empty()) {
      rtcontrol::ComponentListing listing =
          rtcontrol::listComponents(context.client(), details, {invocation.operands[i]});
      printComponents(context, listing, details, false);
      failures += listing.problems.empty() ? 0 : 1;
      continue;
    }
    for (const auto& listing : found[i]) {
      if (listings > 1) writeLine(listing.fullPath() + ":");
      failures += printContext(context, listing, details);
    }
  }
  // A naming service that could not be listed makes the exit code 1 even when every operand was
  // found in another one. It is reported once here, not once per operand.
  for (const auto& tree : trees)
    if (!tree.error.empty()) {
      reportFailure(tree.error);
      ++failures;
    }
  // The count is reduced to 0 or 1 because an exit status keeps only its low eight bits: 256
  // failures would otherwise read as success.
  return failures == 0 ? 0 : 1;
}

// Chooses among three outputs: the whole tree with -R, the listings of contexts when an operand
// names one, and otherwise one line per component.
int runLs(Context& context) {
  const Invocation& invocation = context.invocation;
  rtcontrol::Client& client = context.client();
  // Decided first, so with -R neither the operands nor -l have an effect.
  if (invocation.has("-R")) {
    int failures = 0;
    for (const auto& tree : client.trees()) {
      // The name of the service is printed before its error is looked at, so a service that failed
      // still has its heading on standard output.
      writeLine(tree.namingService);
      if (!tree.error.empty()) {
        reportFailure(tree.error);
        ++failures;
      }
      for (const auto& node : tree.roots) printNode(node, "  ");
    }
    return failures == 0 ? 0 : 1;
  }
  bool details = invocation.has("-l");
  if (!invocation.operands.empty()) {
    // The trees are read only when there are operands to look up, and are handed on to
    // listContexts so that it works on the same reading.
    std::vector<rtcontrol::NamingTree> trees = client.trees();
    // One operand that names a context is enough to send all of them to listContexts, which also
    // handles the component names among them.
    for (const auto& operand : invocation.operands)
      if (!rtcontrol::findContexts(trees, operand).empty()) return listContexts(context, trees);
  }
  // Without operands the list of names is empty, which stands for every component.
  rtcontrol::ComponentListing listing =
      rtcontrol::listComponents(client, details, invocation.operands);
  printComponents(context, listing, details, false);
  return listing.problems.empty() ? 0 : 1;
}

// Shared by cat, which indents the sets under the component, and conf, which prints them from the
// left margin. Only the real sets can carry the active mark.
void printSets(const std::vector<ConfigurationSetInfo>& sets,
               const std::vector<ConfigurationSetInfo>& descriptions, const std::string& indent) {
  for (const auto& set : sets) {
    writeLine(indent + "configuration set " + set.id + (set.active ? " (active)" : ""));
    for (const auto& entry : set.values)
      writeLine(indent + "  " + entry.name + " = " + entry.value);
  }
  for (const auto& set : descriptions) {
    writeLine(indent + "description set " + set.id +
              " (describes the parameters, not a set to activate)");
    for (const auto& entry : set.values)
      writeLine(indent + "  " + entry.name + " = " + entry.value);
  }
}

// Properties as cat -l shows them; references the ports exchanged are not worth reading.
void printProperties(const std::vector<rtcontrol::NameValue>& properties,
                     const std::string& indent) {
  // A value shorter than four characters, even an empty one, simply compares as different; compare
  // does not throw at position 0. IOR: is the standard start of a CORBA object reference written
  // as text.
  for (const auto& entry : properties)
    writeLine(indent + entry.name + " = " +
              (entry.value.compare(0, 4, "IOR:") == 0 ? "<object reference>" : entry.value));
}

// Prints everything from one description fetched at the start, so the parts of the output come
// from the same reading of the component.
int runCat(Context& context) {
  bool details = context.invocation.has("-l");
  ComponentInfo info =
      must(rtcontrol::describeComponent(context.client(), context.invocation.operands[0]));
  writeLine(info.instanceName);
  writeLine("  path: " + info.binding.fullPath());
  writeLine("  type_name: " + info.typeName);
  writeLine("  description: " + info.description);
  writeLine("  version: " + info.version);
  writeLine("  vendor: " + info.vendor);
  writeLine("  category: " + info.category);
  if (details) {
    writeLine("  properties:");
    printProperties(info.properties, "    ");
  }
  writeLine("  state: " + rtcontrol::stateName(info.state));
  for (const auto& ec : info.executionContexts)
    writeLine(common::format("  execution context %u: %s, %g Hz, %s", ec.handle, ec.kind.c_str(),
                             ec.rate, ec.running ? "running" : "stopped"));
  // The data type and the blank before it are left out together when a port has none.
  for (const auto& port : info.ports) {
    writeLine("  port " + port.name + ": " + port.portType +
              (port.dataType.empty() ? "" : " " + port.dataType));
    if (details) printProperties(port.properties, "    ");
    for (const auto& interface : port.interfaces)
      writeLine(std::string("    ") + (interface.provided ? "provided " : "required ") +
                interface.typeName + " " + interface.instanceName);
    // The ports of a connection include the one being printed, so it is skipped by name: a
    // connection between X and Y shows Y under X and X under Y. With further ports the others are
    // joined by commas.
    for (const auto& connection : port.connections) {
      std::string peers;
      for (const auto& name : connection.ports)
        if (name != port.name) peers += (peers.empty() ? "" : ", ") + name;
      writeLine("    connected to " + peers + " (" + connection.name + ", id " + connection.id +
                ")");
      if (details) printProperties(connection.properties, "      ");
    }
  }
  // A missing configuration is part of the report and not a failure, so the exit code stays 0.
  if (!info.configurationAvailable) {
    writeLine("  configuration: not available");
    return 0;
  }
  // Separates the two kinds while keeping the order within each, so that printSets can put the
  // description sets last.
  std::vector<ConfigurationSetInfo> sets, descriptions;
  for (const auto& set : info.configurationSets)
    (set.description ? descriptions : sets).push_back(set);
  printSets(sets, descriptions, "  ");
  return 0;
}

// The fallback is used only when the option is absent. A given value goes through parseSeconds,
// which accepts 0 and refuses a negative number. exit declares no --timeout, so it gets the
// fallback every time.
double timeoutOption(const Invocation& invocation, double fallback) {
  return invocation.has("--timeout") ? parseSeconds("--timeout", invocation.value("--timeout"))
                                     : fallback;
}

// Does the work of act, deact, reset and exit. Each name is resolved to components, each component
// gets a pending change, and reportUpTo reads the results in the order of the outcomes. The verbs
// differ only in the transition and in when the results are read.
int runTransition(Context& context, rtcontrol::Transition transition) {
  const Invocation& invocation = context.invocation;
  double timeout = timeoutOption(invocation, rtcontrol::kDefaultTransitionTimeout);
  // Activations go one after another, in the order named. The other changes are sent to
  // every component at once, and each outcome is reported in that order when it has ended.
  const bool atOnce = transition != rtcontrol::Transition::Activate;
  // Holds either a failure known at once or a change still to be read; reportUpTo fills in failure
  // when the change turns out to have failed.
  struct Outcome {
    std::string failure;  // the name was not found
    std::optional<rtcontrol::PendingChange> change;
  };
  // Grows while earlier changes are still held in it, so PendingChange has to remain movable or
  // copyable.
  std::vector<Outcome> outcomes;
  // Index of the first outcome not yet read. It is kept between calls of reportUpTo, so no result
  // is read or reported twice.
  size_t reported = 0;
  int failures = 0;
  // Reads the results from reported up to end. With three components, act calls it with 1, 2 and 3
  // and reads one new result each time; the other verbs call it once with 3 and read them all.
  auto reportUpTo = [&](size_t end) {
    for (; reported < end; ++reported) {
      Outcome& outcome = outcomes[reported];
      if (outcome.change) {
        rtcontrol::Result<rtcontrol::State> state = outcome.change->result();
        if (!state) outcome.failure = invocation.verb + " " + state.error().message;
      }
      if (!outcome.failure.empty()) {
        reportFailure(outcome.failure);
        ++failures;
      }
    }
  };
  // Full paths already handled. Names and patterns may overlap: PairMatcher0.rtc together with
  // 'Pair*' finds the same component twice, and it must be changed only once.
  std::set<std::string> done;
  // Each name on its own: one that is not bound leaves the others to be changed.
  for (const auto& name : invocation.operands) {
    rtcontrol::Result<std::vector<rtcontrol::ComponentRef>> components =
        context.client().findAll({name});
    if (!components) {
      // Exit code 2 stands for a wrong command line, so it ends the whole run, while a name that
      // is merely not found becomes one failure among the outcomes.
      if (components.error().exitCode == 2) throw UsageError(components.error().message);
      outcomes.push_back({invocation.verb + ": " + components.error().message, std::nullopt});
      continue;
    }
    for (const auto& component : *components) {
      if (!done.insert(component.binding.fullPath()).second) continue;
      // The outcome is added empty first and the change is then built inside it, which keeps the
      // outcomes in the order in which the components were found.
      outcomes.emplace_back();
      outcomes.back().change.emplace(context.client(), component, transition, timeout);
      // For activations the result is read before the loop goes on, so the next component is
      // started only after this one has ended its change.
      if (!atOnce) reportUpTo(outcomes.size());
    }
  }
  // Here the changes sent at once are read. For act it still matters when the last names were not
  // found, since those outcomes are added without a call to reportUpTo.
  reportUpTo(outcomes.size());
  return failures == 0 ? 0 : 1;
}

int runAct(Context& context) { return runTransition(context, rtcontrol::Transition::Activate); }
int runDeact(Context& context) { return runTransition(context, rtcontrol::Transition::Deactivate); }
int runReset(Context& context) { return runTransition(context, rtcontrol::Transition::Reset); }
int runExit(Context& context) { return runTransition(context, rtcontrol::Transition::Exit); }

// Checks the options before any thread starts, then runs one wait per name and collects the
// results in the order named.
int runWait(Context& context) {
  const Invocation& invocation = context.invocation;
  rtcontrol::State target;
  // target has no value until parseState has filled it in, so the order of the two tests matters:
  // the comparison is reached only after a successful parse.
  if (!rtcontrol::parseState(invocation.value("--state"), target) ||
      target == rtcontrol::State::Created)
    throw UsageError("wait: --state takes active, inactive or error");
  // Every name is waited for at once, within the one timeout; each that does not reach the
  // state is reported, in the order named.
  const double timeout = timeoutOption(invocation, 30);
  rtcontrol::Client& client = context.client();
  std::vector<std::future<rtcontrol::Result<rtcontrol::State>>> waits;
  // launch::async gives each wait its own thread. With the default policy a wait could be put off
  // until get() and the waits would run in turn, so three names at 30 s might take 90 s. name is
  // copied into the lambda, while client is shared, so waitForState must be able to run on it from
  // several threads.
  for (const auto& name : invocation.operands)
    waits.push_back(std::async(std::launch::async, [&client, name, target, timeout] {
      return rtcontrol::waitForState(client, name, target, timeout);
    }));
  int exitCode = 0;
  // Reading in order costs no extra time, because the later waits go on running while an earlier
  // one is collected.
  for (auto& wait : waits) {
    rtcontrol::Result<rtcontrol::State> reached = wait.get();
    if (reached) continue;
    reportFailure(reached.error().message);
    // The highest code wins: failures with 1 and 2 give 2, and 0 remains only when every name
    // reached the state.
    exitCode = std::max(exitCode, reached.error().exitCode);
  }
  return exitCode;
}

// Handles four uses: print the sets, activate a set, get a value and set a value. The second
// operand and --set together decide which one it is.
int runConf(Context& context) {
  const Invocation& invocation = context.invocation;
  const auto& operands = invocation.operands;
  std::string action = operands.size() > 1 ? operands[1] : "";
  // The operands include the component: NAME set KEY VALUE makes 4, NAME get KEY makes 3 and NAME
  // alone 1.
  size_t wantedOperands = action == "set" ? 4 : action == "get" ? 3 : 1;
  // The parser only checks for one to four operands, so NAME get without a KEY, which has 2,
  // passes there and is refused here. This comes before the component is looked up, and it makes
  // the indexes 2 and 3 below valid.
  if ((action != "" && action != "set" && action != "get") || operands.size() != wantedOperands)
    throw UsageError("usage: rtctl conf " + std::string(findVerbSpec("conf")->synopsis));
  rtcontrol::Client& client = context.client();
  rtcontrol::ComponentRef component = must(client.find(operands[0]));
  // Stays empty without --set, which stands for the active set when a value is read or changed.
  std::string setName = invocation.value("--set");
  if (action.empty() && setName.empty()) {
    rtcontrol::ConfigurationView view = must(rtcontrol::readConfiguration(client, component));
    printSets(view.sets, view.descriptions, "");
    return 0;
  }
  // Only a set name was given, without set or get, so the set itself is activated.
  if (action.empty()) {
    must(rtcontrol::activateConfigurationSet(client, component, setName));
  } else if (action == "get") {
    writeLine(must(rtcontrol::configurationValue(client, component, setName, operands[2])));
  } else {
    // The list holds a single pair, with the key from operand 2 and the value from operand 3.
    must(rtcontrol::setConfigurationValues(client, component, setName,
                                           {{operands[2], operands[3]}}));
  }
  return 0;
}

int runDel(Context& context) {
  // operands[0] exists because the table entry of del demands exactly one operand.
  must(context.client().unbind(context.invocation.operands[0], context.invocation.has("--force")));
  return 0;
}

// Shared by act, deact and reset. The 10 is only text: the value used is kDefaultTransitionTimeout
// in runTransition, so the two must be kept in step. wait has its own entry because its default is
// 30.
const OptionSpec kTimeout = {"--timeout", Arity::One, "seconds to wait for the state (default 10)"};

}  // namespace

// Pairs the description with the function that runs it, as the other functions below do. The
// synopsis must name each option, which a test checks, and the summary goes without a full stop
// because helpText adds one. The limits 0 and -1 allow any number of operands, so a plain ls is
// valid.
Verb lsVerb() {
  return {{"ls",
           "[-l] [-R] [NAME... | CONTEXT...]",
           "list the components in the naming services with their states",
           "Prints one line per component: its naming path and its state (Created, Inactive,\n"
           "Active, Error), Unreachable when its process cannot be reached, or NotAnswering\n"
           "when it gives no answer within 5 s (stopped, hung); the components are asked at\n"
           "once. Names or patterns keep only the components they match. -l adds the number\n"
           "of ports and connections and the execution rate; -R prints the whole naming\n"
           "tree of each naming service instead, contexts ending in '/'. A naming service\n"
           "that cannot be listed is named on standard error, and the exit code is 1.\n"
           "CONTEXT names a naming context: a path such as myhost.host_cxt (in every naming\n"
           "service that has it), /host:port/myhost.host_cxt, /host:port (the root of one\n"
           "naming service) or / (the naming services). Its entries are listed, one a line:\n"
           "contexts as 'name/', components as their names and states (with -l their ports,\n"
           "connections and rate), other objects by name. Several listings are each headed by\n"
           "the full path of the context and ':'.",
           0,
           -1,
           {{"-l", Arity::Flag, "long listing: ports, connections, rate"},
            {"-R", Arity::Flag, "the naming tree"}}},
          runLs};
}

// The limits 1 and 1 are what allow runCat to read operands[0] without a check.
Verb catVerb() {
  return {{"cat",
           "[-l] NAME",
           "show a component: profile, ports, execution context, configuration",
           "Shows the profile, every port with its type, data type and connections, the rate\n"
           "of the execution context, the configuration sets and, apart from them, the\n"
           "description sets (__widget__, __constraints__). -l adds the properties of the\n"
           "profile, of every port and of every connection (key = value; object references\n"
           "the ports exchanged are shown as <object reference>).",
           1,
           1,
           {{"-l", Arity::Flag, "long form: the properties of profile, ports and connections"}}},
          runCat};
}

// At least one name is demanded, so a bare act is refused instead of quietly doing nothing.
Verb actVerb() {
  return {{"act",
           "NAME... [--timeout S]",
           "activate components and wait until they are active",
           "Activates each component in its first execution context and waits for the state\n"
           "Active (components may answer RTC_ERROR while their transition is still under way).\n"
           "Exits 1 naming the state when a component ends elsewhere, for example in Error.",
           1,
           -1,
           {kTimeout}},
          runAct};
}

Verb deactVerb() {
  return {{"deact",
           "NAME... [--timeout S]",
           "deactivate components and wait until they are inactive",
           "Deactivates each component in its first execution context and waits for the state\n"
           "Inactive; exits 1 naming the state when a component ends elsewhere, for example\n"
           "in Error. The components are all asked at once, in the order named.",
           1,
           -1,
           {kTimeout}},
          runDeact};
}

Verb resetVerb() {
  return {{"reset",
           "NAME... [--timeout S]",
           "reset components from the error state",
           "Resets each component in its first execution context and waits until it is\n"
           "Inactive again; exits 1 naming the state when a component stays in Error. The\n"
           "components are all asked at once, in the order named.",
           1,
           -1,
           {kTimeout}},
          runReset};
}

// Has no options, so the parser refuses --timeout here although runTransition could read it.
Verb exitVerb() {
  return {{"exit",
           "NAME...",
           "make components exit",
           "Asks each component to finalize itself; it leaves the naming service. The\n"
           "components are all asked at once, in the order named.",
           1,
           -1,
           {}},
          runExit};
}

// The parser does not know that --state is required; runWait checks its value.
Verb waitVerb() {
  return {{"wait",
           "NAME... --state active|inactive|error [--timeout S]",
           "wait for a component state",
           "Waits until the component is bound in a naming service and in the state\n"
           "(default timeout 30 s); exit code non-zero when the time passes first.\n"
           "Several components are waited for at once, within the one timeout, and each\n"
           "that does not reach the state is named, one line each.",
           1,
           -1,
           {{"--state", Arity::One, "active, inactive or error"},
            {"--timeout", Arity::One, "seconds to wait"}}},
          runWait};
}

// The limits 1 and 4 span all forms of the command; runConf checks the exact number for each form.
Verb confVerb() {
  return {{"conf",
           "NAME [set KEY VALUE | get KEY] [--set SETNAME]",
           "show or change configuration",
           "Without a sub-command prints every configuration set, marks the active one, and\n"
           "lists the description sets (__widget__, __constraints__) apart. 'set KEY VALUE'\n"
           "changes a parameter of the active set and activates the set again, so the\n"
           "component takes the value between its callbacks; a value outside the component's\n"
           "constraints (__constraints__), or one the component cannot take, is refused with\n"
           "the reason. 'get KEY' prints a value.\n"
           "--set SETNAME works on that set instead of the active one; alone it activates it.",
           1,
           4,
           {{"--set", Arity::One, "the configuration set to read, change or activate"}}},
          runConf};
}

// Takes exactly one operand and hands it to unbind as it stands, so the verb works on one binding
// per call.
Verb delVerb() {
  return {{"del",
           "NAME [--force]",
           "unbind a component whose process no longer answers",
           "Removes the naming-service binding of a component that does not answer any more\n"
           "(its program was killed). A component that answers is refused unless --force.",
           1,
           1,
           {{"--force", Arity::Flag, "unbind even a component that answers"}}},
          runDel};
}

}  // namespace rtctl
