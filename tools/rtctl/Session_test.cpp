/*
 * Exercises the functions of Session.h that only handle text and names: choosing the naming
 * address, building the ORB options, and converting names and port addresses. No Session is
 * constructed, so neither an ORB nor a naming service has to run.
 */
#include "Session.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace rtctl;

TEST(SessionTest, NamingServiceComesFromTheOptionThenRtcConfThenTheDefault) {
  const std::string dir = testsupport::makeTempDir("rtctl-session");
  // The comment and the corba.endpoints line come first to show that the scan passes over them,
  // and the second name server shows that only the first entry counts.
  std::ofstream(dir + "/rtc.conf") << "# comment\ncorba.endpoints: 127.0.0.1\n"
                                      "corba.nameservers: 10.1.2.3, otherhost:5005\n";
  // Covers '=' as separator, with blanks around it.
  std::ofstream(dir + "/bare.conf") << "corba.nameservers = namehost\n";
  EXPECT_EQ(namingServiceAddress("127.0.0.1:4000", dir + "/rtc.conf"), "127.0.0.1:4000");
  EXPECT_EQ(namingServiceAddress("host", dir + "/rtc.conf"), "host:2809");
  EXPECT_EQ(namingServiceAddress("", dir + "/rtc.conf"), "10.1.2.3:2809");
  EXPECT_EQ(namingServiceAddress("", dir + "/bare.conf"), "namehost:2809");
  EXPECT_EQ(namingServiceAddress("", dir + "/missing.conf"), "localhost:2809");
}

TEST(SessionTest, ServantsListenOnLoopbackOnlyForALoopbackNamingService) {
  // Index 1 is the value that follows "-ORBendPoint", so the test depends on that pair staying
  // first.
  auto endpoint = [](const std::string& naming, const std::string& option) {
    std::vector<std::string> options = orbOptions(naming, option);
    return options.at(1);
  };
  EXPECT_EQ(endpoint("127.0.0.1:2809", ""), "giop:tcp:127.0.0.1:");
  EXPECT_EQ(endpoint("localhost:2809", ""), "giop:tcp:127.0.0.1:");
  EXPECT_EQ(endpoint("10.1.2.3:2809", ""), "giop:tcp::");
  // An explicit endpoint wins even though the naming service is on loopback.
  EXPECT_EQ(endpoint("127.0.0.1:2809", "10.0.0.5"), "giop:tcp:10.0.0.5:");
  EXPECT_EQ(endpoint("127.0.0.1:2809", "10.0.0.5:7000"), "giop:tcp:10.0.0.5:7000");
}

TEST(SessionTest, NamesAndPortAddresses) {
  // The leading slash must not produce an empty first entry.
  CosNaming::Name name = toNamingName("/myhost.host_cxt/Pair.Matcher0.rtc");
  ASSERT_EQ(name.length(), 2u);
  EXPECT_STREQ(name[0].id, "myhost");
  EXPECT_STREQ(name[0].kind, "host_cxt");
  EXPECT_STREQ(name[1].id, "Pair.Matcher0");
  EXPECT_STREQ(name[1].kind, "rtc");
  EXPECT_EQ(fromNamingName(name), "myhost.host_cxt/Pair.Matcher0.rtc");
  EXPECT_EQ(fromNamingName(toNamingName("PairMatcher0")), "PairMatcher0.rtc");  // the kind defaults to rtc

  PortAddress address = parsePortAddress("host.host_cxt/PairMatcher0.rtc:ImgOut_2dcdp");
  EXPECT_EQ(address.component, "host.host_cxt/PairMatcher0.rtc");
  EXPECT_EQ(address.port, "ImgOut_2dcdp");
  // One case for each refusal: no colon, nothing before it, nothing after it.
  for (const char* wrong : {"PairMatcher0.rtc", ":port", "PairMatcher0.rtc:"})
    EXPECT_THROW(parsePortAddress(wrong), UsageError) << wrong;
}
