/*
 * Checks how the client reads its text inputs: naming service addresses, the listen endpoint
 * derived from them, naming paths, wildcards and port addresses. No ORB is started and no naming
 * service is contacted, so the cases run on any host. The first case alone touches outside state,
 * a temporary directory and the RTCTL_NAMESERVERS variable of the process.
 */
#include "Client.h"
#include "tests/testing/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace rtcontrol;

TEST(ClientTest, NamingServicesComeFromTheEnvironmentThenRtcConfThenTheDefault) {
  const std::string dir = testsupport::makeTempDir("rtcontrol-client");
  std::ofstream(dir + "/rtc.conf") << "# comment\ncorba.endpoints: 127.0.0.1\n"
                                      "corba.nameservers: 10.1.2.3, otherhost:5005\n";
  std::ofstream(dir + "/bare.conf") << "corba.nameservers = namehost\n";
  std::ofstream(dir + "/bad.conf") << "corba.nameservers: host:99999\n";
  using List = std::vector<std::string>;
  // A value inherited from the shell would win over every file below, so it is cleared first.
  unsetenv("RTCTL_NAMESERVERS");
  // The entry without a port gets 2809, and the blank after the comma is dropped.
  EXPECT_EQ(*defaultNamingServices(dir + "/rtc.conf"), (List{"10.1.2.3:2809", "otherhost:5005"}));
  EXPECT_EQ(*defaultNamingServices(dir + "/bare.conf"), (List{"namehost:2809"}));
  // A file that does not exist falls through to the default, while a malformed entry in an
  // existing file is an error.
  EXPECT_EQ(*defaultNamingServices(dir + "/missing.conf"), (List{"localhost:2809"}));
  EXPECT_FALSE(defaultNamingServices(dir + "/bad.conf").ok());
  // The same rtc.conf is read again with the variable set, which shows that the variable wins.
  setenv("RTCTL_NAMESERVERS", "a,b:7000", 1);
  EXPECT_EQ(*defaultNamingServices(dir + "/rtc.conf"), (List{"a:2809", "b:7000"}));
  unsetenv("RTCTL_NAMESERVERS");
}

TEST(ClientTest, MalformedAddressesAreRefusedAsRequests) {
  EXPECT_EQ(*normalizeAddress("host"), "host:2809");
  EXPECT_EQ(*normalizeAddress(" 127.0.0.1:4000 "), "127.0.0.1:4000");
  // The empty item is skipped, and "a" becomes "a:2809", which equals the third item, so two
  // entries remain.
  EXPECT_EQ(*parseNamingServices("a,,a:2809,b:1"), (std::vector<std::string>{"a:2809", "b:1"}));
  // Ports 0 and 65536 lie just outside the range; "12ab" catches a parser that stops at the first
  // non-digit.
  for (const char* wrong :
       {"", ":2809", "host:", "host:0", "host:65536", "host:12ab", "a b:1", "host:-1", "h/x"}) {
    Result<std::string> address = normalizeAddress(wrong);
    ASSERT_FALSE(address.ok()) << wrong;
    EXPECT_EQ(address.error().exitCode, 2) << wrong;
    EXPECT_NE(address.error().message.find("host[:port]"), std::string::npos)
        << address.error().message;
  }
  EXPECT_FALSE(parseNamingServices(",").ok());
}

TEST(ClientTest, ServantsListenOnLoopbackOnlyWhenEveryNamingServiceIsOnLoopback) {
  auto endpoint = [](const std::vector<std::string>& naming, const std::string& option) {
    return orbOptions(naming, option).at(1);
  };
  EXPECT_EQ(endpoint({"127.0.0.1:2809"}, ""), "giop:tcp:127.0.0.1:");
  EXPECT_EQ(endpoint({"localhost:2809", "127.0.0.2:5"}, ""), "giop:tcp:127.0.0.1:");
  // One naming service off loopback is enough to open every interface, written as an empty host.
  EXPECT_EQ(endpoint({"127.0.0.1:2809", "10.1.2.3:2809"}, ""), "giop:tcp::");
  EXPECT_EQ(endpoint({"127.0.0.1:2809"}, "10.0.0.5"), "giop:tcp:10.0.0.5:");
  EXPECT_EQ(endpoint({"127.0.0.1:2809"}, "10.0.0.5:7000"), "giop:tcp:10.0.0.5:7000");
}

TEST(ClientTest, NamesPatternsAndPortAddresses) {
  CosNaming::Name name = toNamingName("/myhost.host_cxt/Pair.Matcher0.rtc");
  ASSERT_EQ(name.length(), 2u);
  EXPECT_STREQ(name[0].id, "myhost");
  EXPECT_STREQ(name[0].kind, "host_cxt");
  // Id and kind are split at the last dot, so an id may hold dots itself.
  EXPECT_STREQ(name[1].id, "Pair.Matcher0");
  EXPECT_STREQ(name[1].kind, "rtc");
  EXPECT_EQ(fromNamingName(name), "myhost.host_cxt/Pair.Matcher0.rtc");
  EXPECT_EQ(fromNamingName(toNamingName("PairMatcher0")),
            "PairMatcher0.rtc");  // the kind defaults to rtc

  Binding binding{"127.0.0.1:2809", "myhost.host_cxt/PairMatcher0.rtc"};
  EXPECT_EQ(binding.fullPath(), "/127.0.0.1:2809/myhost.host_cxt/PairMatcher0.rtc");
  EXPECT_EQ(binding.leaf(), "PairMatcher0.rtc");
  EXPECT_TRUE(isPattern("Pair*"));
  EXPECT_FALSE(isPattern("PairMatcher0.rtc"));

  PortAddress address = *parsePortAddress("host.host_cxt/PairMatcher0.rtc:ImgOut_2dcdp");
  EXPECT_EQ(address.component, "host.host_cxt/PairMatcher0.rtc");
  EXPECT_EQ(address.port, "ImgOut_2dcdp");
  PortAddress full = *parsePortAddress("/127.0.0.1:2809/h.host_cxt/A0.rtc:in");
  EXPECT_EQ(full.component, "/127.0.0.1:2809/h.host_cxt/A0.rtc");
  EXPECT_EQ(full.port, "in");
  // In the last entry the only colon belongs to the host address, so no port name follows the
  // path.
  for (const char* wrong : {"PairMatcher0.rtc", ":port", "PairMatcher0.rtc:", "/127.0.0.1:2809/x"})
    EXPECT_FALSE(parsePortAddress(wrong).ok()) << wrong;
}
