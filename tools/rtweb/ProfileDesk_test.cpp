/*
 * Tests how differences become the JSON the page draws, and which file names a profile may have.
 * The first test passes hand-made differences and the paths from runningPaths() through
 * differenceList() and looks at the fields of each kind. The second puts good and bad names to
 * isProfileFileName().
 */
#include "ProfileDesk.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace rtweb {
namespace {

using nlohmann::json;
using Kind = rtcontrol::Difference::Kind;

// Two running components, A0 (out port o) and B0 (in ports i and j), connected o -> i.
json system() {
  return json::parse(
      R"({"components": [{"name": "A0", "path": "/h:1/c/A0.rtc"}, {"name": "B0", "path": "/h:1/c/B0.rtc"},
                                        {"name": "A01", "path": "/h:1/c/A01.rtc"}],
                         "connections": [{"id": "c1", "from": {"component": "/h:1/c/A0.rtc", "port": "o"},
                                          "to": {"component": "/h:1/c/B0.rtc", "port": "i"}}]})");
}

// The first field is the joined name: port("A0", "o") gives "A0.o", which the served "name" and
// "text" repeat.
rtcontrol::ProfilePort port(const std::string& component, const std::string& name) {
  return {component + "." + name, component, name};
}

TEST(ProfileDeskTest, DifferencesAreServedAsTheirFieldsWithTheRunningPaths) {
  std::vector<rtcontrol::Difference> differences(4);
  // C0 is not among the components of system(), so this end has no path to look up.
  differences[0] = {Kind::MissingConnection, "", port("A0", "o"), port("C0", "i"), {}, "", 0};
  differences[1] = {Kind::DoubledConnection, "", port("A0", "o"), port("B0", "i"), {}, "", 2};
  // The value reads item, running value, profile's value, and whether that last one is merely the
  // profile's default.
  differences[2] = {Kind::Configuration, "B0", {}, {}, {{"default.gain", "1", "2", true}}, "", 0};
  differences[3] = {Kind::MissingComponent, "C0", {}, {}, {}, "not in the naming service", 0};
  json list = differenceList(differences, runningPaths(system()));
  ASSERT_EQ(list.size(), 4u);

  EXPECT_EQ(list[0]["kind"], "missingConnection");
  EXPECT_EQ(list[0]["text"], "missing connection A0.o -> C0.i");
  EXPECT_EQ(
      list[0]["from"],
      json({{"name", "A0.o"}, {"component", "A0"}, {"port", "o"}, {"path", "/h:1/c/A0.rtc"}}));
  EXPECT_FALSE(list[0]["to"].contains("path"));  // C0 does not run: its end is not drawn
  // A connection leaves the component field empty, and an empty field is left out, not served as
  // "".
  EXPECT_FALSE(list[0].contains("component"));

  EXPECT_EQ(list[1]["kind"], "doubledConnection");
  EXPECT_EQ(list[1]["connections"], 2);
  EXPECT_EQ(list[1]["to"]["path"], "/h:1/c/B0.rtc");

  EXPECT_EQ(list[2]["kind"], "configuration");
  EXPECT_EQ(list[2]["path"], "/h:1/c/B0.rtc");
  EXPECT_EQ(list[2]["values"], json::parse(R"([{"item": "default.gain", "now": "1",
                                               "profile": "2", "profileDefault": true}])"));
  // With profileDefault true the line says the profile does not name the item, then gives the
  // default.
  EXPECT_EQ(list[2]["text"],
            "configuration B0 default.gain: 1 (profile: not named, its default 2)");

  EXPECT_EQ(list[3]["note"], "not in the naming service");
  EXPECT_FALSE(list[3].contains("path"));
  EXPECT_FALSE(list[3].contains("from"));
}

TEST(ProfileDeskTest, ProfilesAreSavedUnderPlainNamesOnly) {
  for (const char* name : {"ThreeViewShapes.xml", "my_system-2.xml", "a.b.xml"})
    EXPECT_TRUE(isProfileFileName(name)) << name;
  // Among the refused, ".xml" begins with a dot, "x.xml.sh" has the wrong ending, and a slash,
  // blank or backslash is outside the permitted characters.
  for (const char* name : {"", ".xml", ".hidden.xml", "../up.xml", "sub/x.xml", "/abs.xml", "x.txt",
                           "x.xml.sh", "x y.xml", "x\\y.xml"})
    EXPECT_FALSE(isProfileFileName(name)) << name;
}

}  // namespace
}  // namespace rtweb
