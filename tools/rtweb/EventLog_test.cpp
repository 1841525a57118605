/*
 * Checks the log's numbering, dropping and limits, and the lines made from two snapshots; a small
 * helper builds those snapshots from pairs of name and state.
 */
#include "EventLog.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace rtweb {
namespace {

using nlohmann::json;

TEST(EventLogTest, AnswersTheEntriesAfterANumberAndForgetsTheOldest) {
  EventLog log(3);
  // Five entries in a log for three leave 3, 4 and 5; dropping old ones does not disturb the
  // numbering.
  for (int i = 1; i <= 5; ++i) log.append("output", "A0", "line " + std::to_string(i));
  EXPECT_EQ(log.last(), 5u);
  auto kept = log.since(0);
  ASSERT_EQ(kept.size(), 3u);  // 1 and 2 are gone
  EXPECT_EQ(kept.front().text, "line 3");
  EXPECT_EQ(kept.back().sequence, 5u);
  auto after = log.since(3);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after.front().sequence, 4u);
  EXPECT_TRUE(log.since(5).empty());
  // A number beyond the last is answered with nothing, like the last one itself.
  EXPECT_TRUE(log.since(9).empty());
  auto newest = log.since(0, 1);
  ASSERT_EQ(newest.size(), 1u);
  EXPECT_EQ(newest.front().text, "line 5");
  EXPECT_GT(newest.front().timeMs, 0);
}

// The path is derived from the name, so equal names in two snapshots count as the same component.
json system(std::vector<std::pair<std::string, std::string>> components) {
  json list = json::array();
  for (auto& [name, state] : components)
    list.push_back({{"path", "/h/" + name + ".rtc"}, {"name", name}, {"state", state}});
  return {{"components", list}};
}

TEST(EventLogTest, StateChangesNameEachComponentThatChangedAppearedOrWent) {
  auto changes = stateChanges(system({{"A0", "Inactive"}, {"B0", "Active"}, {"C0", "Active"}}),
                              system({{"A0", "Active"}, {"B0", "Active"}, {"D0", "Inactive"}}));
  std::vector<std::string> lines;
  for (auto& change : changes) lines.push_back(change.source + ": " + change.text);
  // The order is part of the check: changes and appearances come first, by path, then those gone,
  // so C0 follows D0.
  EXPECT_EQ(lines, (std::vector<std::string>{"A0: Inactive -> Active", "D0: appeared (Inactive)",
                                             "C0: gone"}));
  EXPECT_EQ(changes.front().kind, "state");
  EXPECT_TRUE(stateChanges(system({{"A0", "Error"}}), system({{"A0", "Error"}})).empty());
  // The first snapshot, after none: every component appears.
  EXPECT_EQ(stateChanges(json(), system({{"A0", "Error"}})).size(), 1u);
}

}  // namespace
}  // namespace rtweb
