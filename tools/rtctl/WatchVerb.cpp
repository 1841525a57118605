// The watch verb: a line for every change of state of components, as it happens.
#include <sys/time.h>
#include <time.h>

#include <map>
#include <set>

#include "NamingContexts.h"
#include "Overview.h"
#include "Verbs.h"
#include "common/Console.h"

namespace rtctl {

namespace {

using common::writeLine;

// "01:55:04.300", local time.
std::string clockNow() {
  // The milliseconds are cut, not rounded, and padded to three digits: 4200 microseconds become
  // ".004". The buffer of 16 easily holds the eight characters of the time.
  timeval now{};
  gettimeofday(&now, nullptr);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  char text[16];
  strftime(text, sizeof text, "%H:%M:%S", &local);
  return common::format("%s.%03d", text, static_cast<int>(now.tv_usec / 1000));
}

void collectComponents(const rtcontrol::ContextListing& listing,
                       const std::vector<rtcontrol::NamingNode>& nodes, const std::string& prefix,
                       std::vector<std::string>& fullPaths) {
  // Walks the tree depth first. The prefix gathers the contexts passed on the way, so B0.rtc
  // inside a.host_cxt is handled as "a.host_cxt/B0.rtc"; the listing then turns this path into a
  // full one. Bindings that are neither contexts nor components are passed over.
  for (const auto& node : nodes) {
    if (node.context) {
      collectComponents(listing, node.children, prefix + node.name + "/", fullPaths);
    } else if (rtcontrol::isComponentName(node.name)) {
      fullPaths.push_back(listing.bindingOf({prefix + node.name, false, {}}).fullPath());
    }
  }
}

// The components the operands name now: every component without operands; those a name or
// pattern matches (none while nothing matches); those bound in a context or below it.
rtcontrol::ComponentListing watchedNow(rtcontrol::Client& client,
                                       const std::vector<std::string>& operands) {
  // Run anew for each look, so components bound later in a watched context, or matching a pattern,
  // are picked up.
  if (operands.empty()) return rtcontrol::listComponents(client, false);
  std::vector<rtcontrol::NamingTree> trees = client.trees();
  std::vector<std::string> names;
  for (const auto& operand : operands) {
    std::vector<rtcontrol::ContextListing> contexts = rtcontrol::findContexts(trees, operand);
    // An operand that is no context now is taken as a name or pattern. It is tested again at the
    // next look, so it may become a context later.
    if (contexts.empty()) names.push_back(operand);
    for (const auto& listing : contexts) {
      // A listing without a naming service stands for no single one, so the whole set of
      // components is returned and the other operands no longer matter.
      if (listing.namingService.empty()) return rtcontrol::listComponents(client, false);
      collectComponents(listing, listing.entries, "", names);
    }
  }
  rtcontrol::ComponentListing listing;
  // When the operands named only contexts without components, names is empty and the listing stays
  // empty.
  if (!names.empty()) listing = rtcontrol::listComponents(client, false, names);
  listing.problems.clear();  // a name not bound yet is watched for
  // The clearing above also drops errors of the naming services themselves, so those are put back
  // from the trees.
  for (const auto& tree : trees)
    if (!tree.error.empty()) listing.problems.push_back(tree.error);
  return listing;
}

// Compares each look at the states with the one before. The first look prints every state as a
// starting point and counts no changes.
int runWatch(Context& context) {
  const Invocation& invocation = context.invocation;
  double period =
      invocation.has("--period") ? parseSeconds("--period", invocation.value("--period")) : 0.2;
  if (period < 0.01) throw UsageError("watch: --period takes at least 0.01 seconds");
  // The operator can give 1 at the least, which leaves 0 free to mean no limit.
  long count = invocation.has("--count")
                   ? parseInteger("--count", invocation.value("--count"), 1, 1L << 30)
                   : 0;
  rtcontrol::Client& client = context.client();
  const bool fullPaths = client.namingServices().size() > 1;
  // Installed once the client is open, so that until here Ctrl-C still ends the process at once.
  // From now on the flag is read only in the sleep between looks, and a look under way is finished
  // first.
  stopOnSignals();
  std::map<std::string, rtcontrol::State> known;  // by full path
  std::set<std::string> reported;                 // problems said once
  long changes = 0;
  bool first = true;
  do {
    rtcontrol::ComponentListing listing = watchedNow(client, invocation.operands);
    for (const auto& problem : listing.problems)
      if (reported.insert(problem).second) reportFailure(problem);
    std::map<std::string, rtcontrol::State> now;
    std::map<std::string, std::string> shown;
    for (const auto& component : listing.components) {
      std::string key = component.binding.fullPath();
      now[key] = component.state;
      // With several naming services the same path may exist in more than one, so the full path is
      // shown. The maps are keyed by it in either case.
      shown[key] = fullPaths ? key : component.binding.path;
    }
    for (const auto& [key, state] : now) {
      auto before = known.find(key);
      std::string name = rtcontrol::stateName(state);
      if (first) {
        writeLine(clockNow() + "  " + shown[key] + "  " + name);
        continue;
      }
      if (before != known.end() && before->second == state) continue;
      writeLine(clockNow() + "  " + shown[key] + "  " +
                (before == known.end() ? "unbound" : rtcontrol::stateName(before->second)) +
                " -> " + name);
      // The counter is raised first, so it is at least 1 here and never equals the 0 that means no
      // limit.
      if (++changes == count) return 0;
    }
    // Second pass, for what has gone: keys of the last look that this one lacks. They have no
    // entry in shown, so the name is cut from the key, after the first slash beyond its first
    // character: "/h/x.rtc" becomes "x.rtc".
    for (const auto& [key, state] : known) {
      if (now.count(key)) continue;
      writeLine(clockNow() + "  " + (fullPaths ? key : key.substr(key.find('/', 1) + 1)) + "  " +
                rtcontrol::stateName(state) + " -> unbound");
      if (++changes == count) return 0;
    }
    known = now;
    first = false;
  } while (sleepUnlessInterrupted(period));
  // Reached only by a signal. That is the normal end without --count, but with it the changes
  // asked for did not all come, hence 130, the shell's usual code for an interrupted command.
  return count > 0 ? 130 : 0;
}

}  // namespace

Verb watchVerb() {
  return {{"watch",
           "[NAME... | CONTEXT...] [--period S] [--count N]",
           "print a line for every change of state of components, as it happens",
           "Prints the state of every component named (all components without names; a\n"
           "CONTEXT, as for ls, stands for the components bound in it and below it), one line\n"
           "each, then a line for each change: the time, the naming path and the old and new\n"
           "state, as in '10:31:05.120  myhost.host_cxt/RtmProbe0.rtc  Inactive -> Active'.\n"
           "A component bound later changes from 'unbound', one that leaves the naming\n"
           "service to 'unbound'; names and patterns that match nothing yet are watched for.\n"
           "The states are asked every --period seconds (default 0.2); a change and its\n"
           "reversal within one period go unseen. Runs until Ctrl-C or SIGTERM (exit code 0),\n"
           "or until --count changes were printed.",
           0,
           -1,
           {{"--period", Arity::One, "seconds between two looks at the states"},
            {"--count", Arity::One, "number of changes to print, then exit"}}},
          runWatch};
}

}  // namespace rtctl
