/*
 * Pins the exact wording that differences between a profile and a running system are reported in.
 * One test runs a table of hand-built differences through text(); the other checks the identifiers
 * kindName gives. No live system is needed, since each difference carries all that its line shows.
 */
#include "SystemProfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rtcontrol {
namespace {

using Kind = Difference::Kind;

// Joins the full name from its parts, so port("A0", "o") holds "A0.o", "A0" and "o".
ProfilePort port(const std::string& component, const std::string& name) {
  return {component + "." + name, component, name};
}

// Each kind's line, as rtctl prints it, from the difference's fields.
TEST(SystemProfileTest, EachKindOfDifferenceTellsItsLine) {
  struct Case {
    Difference difference;
    const char* text;
  };
  // Braces fill the fields by position, so reordering Difference breaks these rows. In each inner
  // triple the found value precedes the profile's: {"default.gain", "1", "2"} reads "default.gain:
  // 1 (profile: 2)". The closing number shows only for doubled connections.
  const std::vector<Case> cases = {
      {{Kind::MissingComponent, "C0", {}, {}, {}, "not found", 0},
       "missing component C0: not found"},
      {{Kind::MissingConnection, "", port("A0", "o"), port("B0", "i"), {}, "", 0},
       "missing connection A0.o -> B0.i"},
      {{Kind::ExtraConnection, "", port("A0", "o"), port("B0", "i"), {}, "", 1},
       "extra connection A0.o - B0.i"},
      {{Kind::DoubledConnection, "", port("A0", "o"), port("B0", "i"), {}, "", 3},
       "doubled connection A0.o - B0.i (3 connections)"},
      {{Kind::ConnectionSettings,
        "",
        port("A0", "o"),
        port("B0", "i"),
        {{"name", "x", "y"}, {"dataport.subscription_type", "(absent)", "new"}},
        "",
        0},
       "connection A0.o -> B0.i: name x (profile: y), dataport.subscription_type (absent) "
       "(profile: new)"},
      {{Kind::Rate, "A0", {}, {}, {{"execution context 0", "10 Hz", "4 Hz"}}, "", 0},
       "rate of A0 execution context 0: 10 Hz (profile: 4 Hz)"},
      {{Kind::Configuration, "A0", {}, {}, {{"default.gain", "1", "2"}}, "", 0},
       "configuration A0 default.gain: 1 (profile: 2)"},
      {{Kind::ActiveConfigurationSet, "A0", {}, {}, {{"", "default", "fast"}}, "", 0},
       "active configuration set of A0: default (profile: fast)"},
      {{Kind::State, "A0", {}, {}, {{"state", "Inactive", "Active"}}, "", 0},
       "state of A0: Inactive (expected Active)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.difference.text(), c.text);
}

TEST(SystemProfileTest, KindsAreNamedForData) {
  // STREQ compares characters; EXPECT_EQ on two C strings would compare their addresses.
  EXPECT_STREQ(kindName(Kind::MissingConnection), "missingConnection");
  EXPECT_STREQ(kindName(Kind::DoubledConnection), "doubledConnection");
  EXPECT_STREQ(kindName(Kind::ActiveConfigurationSet), "activeConfigurationSet");
}

}  // namespace
}  // namespace rtcontrol
