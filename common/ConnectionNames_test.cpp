/*
 * Replays lists of made and removed calls on a fresh ConnectionNames, before and after
 * watchFromNow, and compares what takeRemade returns with the expected flag. A separate test
 * leaves watchFromNow out.
 */
#include "common/ConnectionNames.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Each case: the connections present when watching starts, then the calls after it.
struct Case {
  const char* name;
  std::vector<std::pair<bool, const char*>> beforeWatch;  // true: made, false: removed
  std::vector<std::pair<bool, const char*>> afterWatch;
  bool remade;
};

// Removing a name after watching starts does not make it unseen, so removed then made counts as
// remade. In RemovedBeforeWatching the name is already gone when watching starts, so making it
// counts as a first time.
const Case kCases[] = {
    {"MadeBesideTheOldOne", {{true, "a"}}, {{true, "a"}}, true},
    {"MadeAfterTheOldOneWasRemoved", {{true, "a"}}, {{false, "a"}, {true, "a"}}, true},
    {"AnotherName", {{true, "a"}}, {{true, "b"}}, false},
    {"FirstMadeAfterWatchingThenAgain", {}, {{true, "b"}, {true, "b"}}, true},
    {"RemovedBeforeWatching", {{true, "a"}, {false, "a"}}, {{true, "a"}}, false},
    {"RemadeBeforeWatching", {{true, "a"}, {true, "a"}}, {}, false},
    {"OnlyRemoved", {{true, "a"}}, {{false, "a"}}, false},
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of its raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class ConnectionNamesCase : public ::testing::TestWithParam<Case> {};

void apply(common::ConnectionNames& names, const std::vector<std::pair<bool, const char*>>& calls) {
  for (const auto& call : calls) {
    if (call.first) {
      names.made(call.second);
    } else {
      names.removed(call.second);
    }
  }
}

TEST_P(ConnectionNamesCase, TellsAConnectionMadeAgainUnderItsName) {
  common::ConnectionNames names;
  apply(names, GetParam().beforeWatch);
  names.watchFromNow();
  apply(names, GetParam().afterWatch);
  EXPECT_EQ(names.takeRemade(), GetParam().remade);
  EXPECT_FALSE(names.takeRemade());  // taken once
}

INSTANTIATE_TEST_SUITE_P(Each, ConnectionNamesCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // These become part of the test names, so they must be unique and hold
                           // no spaces.
                           return std::string(info.param.name);
                         });

// Without watchFromNow every name made counts from the start.
TEST(ConnectionNames, CountsFromTheStartWhenNeverWatched) {
  common::ConnectionNames names;
  names.made("a");
  EXPECT_FALSE(names.takeRemade());
  names.made("a");
  EXPECT_TRUE(names.takeRemade());
}

}  // namespace
