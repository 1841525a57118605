/*
 * Tests the two free functions behind the desk, the placing of differences and the check of file
 * names, on fixed input and without building a ProfileDesk or reaching a running system.
 */
#include "ProfileDesk.h"

#include <gtest/gtest.h>

namespace rtweb {
namespace {

using nlohmann::json;
using Kind = rtcontrol::Difference::Kind;

// Two running components, A0 (out port o) and B0 (in ports i and j), connected o -> i.
json system() {
  // A01 has no connection; its name begins with A0, which shows that names are compared whole.
  return json::parse(
      R"({"components": [{"name": "A0", "path": "/h:1/c/A0.rtc"}, {"name": "B0", "path": "/h:1/c/B0.rtc"},
                                        {"name": "A01", "path": "/h:1/c/A01.rtc"}],
                         "connections": [{"id": "c1", "from": {"component": "/h:1/c/A0.rtc", "port": "o"},
                                          "to": {"component": "/h:1/c/B0.rtc", "port": "i"}}]})");
}

TEST(ProfileDeskTest, DifferencesArePlacedOnTheDrawing) {
  std::vector<rtcontrol::Difference> differences = {
      {Kind::MissingConnection, "missing connection A0.o -> B0.j"},
      {Kind::ExtraConnection, "extra connection A0.o - B0.i"},
      {Kind::Configuration, "configuration B0 default.gain: 1 (profile: 2)"},
      {Kind::State, "state of A01: Error (expected not Error)"},
      {Kind::MissingComponent, "missing component C0: not in the naming service"},
      {Kind::MissingConnection,
       "missing connection C0.o -> B0.i"},  // an end that does not run: not drawn
  };
  json drawn = drawnDifferences(differences, system());
  // B0 comes from the configuration text and A01 from the state text, in the order of the
  // differences. C0 does not run and is left out, and the connection texts add no component.
  EXPECT_EQ(drawn["components"], json({"B0", "A01"}));
  ASSERT_EQ(drawn["missingConnections"].size(), 1u);
  EXPECT_EQ(drawn["missingConnections"][0]["from"],
            json({{"component", "/h:1/c/A0.rtc"}, {"port", "o"}}));
  EXPECT_EQ(drawn["missingConnections"][0]["to"],
            json({{"component", "/h:1/c/B0.rtc"}, {"port", "j"}}));
  EXPECT_EQ(drawn["extraConnections"], json({"c1"}));
}

TEST(ProfileDeskTest, ProfilesAreSavedUnderPlainNamesOnly) {
  for (const char* name : {"ThreeViewShapes.xml", "my_system-2.xml", "a.b.xml"})
    EXPECT_TRUE(isProfileFileName(name)) << name;
  // x.xml.sh shows that the ending must close the name, and .xml that something must precede it.
  for (const char* name : {"", ".xml", ".hidden.xml", "../up.xml", "sub/x.xml", "/abs.xml", "x.txt",
                           "x.xml.sh", "x y.xml", "x\\y.xml"})
    EXPECT_FALSE(isProfileFileName(name)) << name;
}

}  // namespace
}  // namespace rtweb
