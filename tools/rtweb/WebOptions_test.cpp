/*
 * Checks the parsing of the command line, the test of the Host header and the token functions.
 * Options reach the parser as plain lists of words, and the Host cases set the fields of
 * WebOptions directly, so that they do not depend on the parser. No server is started and the
 * tests share no state, so they may run in any order. WebServer::refusal rests on isAllowedHost
 * and sameToken, so a case loosened here also loosens what the server answers.
 */
#include "WebOptions.h"

#include <gtest/gtest.h>

namespace rtweb {
namespace {

// The two default folders are fixed here, so a test can tell a default from a value it gave; an
// OptionError passes through to the caller.
WebOptions parse(std::vector<std::string> args) {
  return parseWebOptions(args, "/app", "/systems");
}

TEST(WebOptionsTest, DefaultsToLoopbackAndTakesEveryOption) {
  WebOptions defaults = parse({});
  EXPECT_EQ(defaults.host, "127.0.0.1");
  EXPECT_EQ(defaults.port, 8080);
  EXPECT_EQ(defaults.appFolder, "/app");
  // The brackets part an IPv6 address from its port and are dropped: "[::1]:0" gives "::1" and 0.
  // Port 0 must stay valid, as WebServer::bind takes it as a request for any free port. Repeated
  // --results add up in their order.
  WebOptions given = parse({"--listen", "[::1]:0", "-n", "127.0.0.1:2810", "--results", "/a",
                            "--results", "/b", "--systems", "/s", "--app", "/x"});
  EXPECT_EQ(given.host, "::1");
  EXPECT_EQ(given.port, 0);
  EXPECT_EQ(given.namingServices, "127.0.0.1:2810");
  EXPECT_EQ(given.results, (std::vector<std::string>{"/a", "/b"}));
  EXPECT_EQ(given.systemsFolder, "/s");
  EXPECT_EQ(given.appFolder, "/x");
}

TEST(WebOptionsTest, RefusesMalformedCommandLines) {
  const std::vector<std::vector<std::string>> wrong = {{"--listen", "8080"},
                                                       {"--listen", ":8080"},
                                                       {"--listen", "h:"},
                                                       {"--listen", "h:65536"},
                                                       {"--listen", "h:80x"},
                                                       {"-n"},
                                                       {"--bogus"}};
  for (auto& args : wrong)
    EXPECT_THROW(parse(args), OptionError) << args[0] << " " << (args.size() > 1 ? args[1] : "");
  // The highest port still passes, which pins the refusal of 65536 above to the range.
  EXPECT_EQ(parse({"--listen", "h:65535"}).port, 65535);
}

TEST(WebOptionsTest, LoopbackHosts) {
  for (const char* host : {"127.0.0.1", "127.1.2.3", "localhost", "::1"})
    EXPECT_TRUE(isLoopbackHost(host)) << host;
  // Wildcards listen beyond loopback, and "localhost.example" would pass a mere comparison of
  // prefixes.
  for (const char* host : {"0.0.0.0", "10.0.0.1", "::", "128.0.0.1", "localhost.example"})
    EXPECT_FALSE(isLoopbackHost(host)) << host;
}

TEST(WebOptionsTest, TakesAllowedHostsAndTheUrlFile) {
  WebOptions given = parse({"--allow-host", "box.lan", "--allow-host", "[fe80::1]", "--allow-host",
                            "10.0.0.7", "--url-file", "/run/me/rtweb.url"});
  // Unlike the host of --listen, an IPv6 address keeps its brackets here.
  EXPECT_EQ(given.allowedHosts, (std::vector<std::string>{"box.lan", "[fe80::1]", "10.0.0.7"}));
  EXPECT_EQ(given.urlFile, "/run/me/rtweb.url");
  EXPECT_TRUE(parse({}).urlFile.empty());
  // An allowed name carries no port, and brackets must hold an IPv6 address.
  for (const char* wrong :
       {"box.lan:8080", "", "user@box", "box/x", "fe80::1", "[fe80::1]:80", "[x]"})
    EXPECT_THROW(parse({"--allow-host", wrong}), OptionError) << wrong;
}

// On every listening address, wildcards included, the Host must be a loopback name, the
// address itself or an allowed name, with the port: a page of another site that made its
// own name resolve to this machine gets nothing.
TEST(WebOptionsTest, HostsAreCheckedOnEveryAddress) {
  const struct {
    const char* listen;
    const char* header;
    bool allowed;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1:8080", true},
      {"127.0.0.1", "localhost:8080", true},
      {"127.0.0.1", "LocalHost:8080", true},
      {"127.0.0.1", "[::1]:8080", true},
      {"127.0.0.1", "127.0.0.1:8081", false},
      {"127.0.0.1", "127.0.0.1", false},
      {"127.0.0.1", "evil.example:8080", false},
      {"127.0.0.1", "", false},
      {"127.0.0.1", "localhost:8080x", false},
      {"127.0.0.1", "box.lan:8080", true},
      {"0.0.0.0", "evil.example:8080", false},
      {"0.0.0.0", "0.0.0.0:8080", false},
      {"0.0.0.0", "box.lan:8080", true},
      {"0.0.0.0", "10.0.0.7:8080", true},
      {"0.0.0.0", "10.0.0.8:8080", false},
      {"0.0.0.0", "localhost:8080", true},
      {"::", "[::]:8080", false},
      {"::", "[fe80::1]:8080", true},
      {"192.168.1.5", "192.168.1.5:8080", true},
      {"192.168.1.5", "192.168.1.50:8080", false},
      {"fd00::5", "[fd00::5]:8080", true},
      {"fd00::5", "fd00::5:8080", false},
  };
  for (const auto& c : cases) {
    WebOptions options;
    options.host = c.listen;
    options.allowedHosts = {"box.lan", "10.0.0.7", "[fe80::1]"};
    EXPECT_EQ(isAllowedHost(c.header, options, 8080), c.allowed) << c.listen << " " << c.header;
  }
  WebOptions plain;
  // The port that counts is the argument, not options.port, which is still 8080 here.
  EXPECT_TRUE(isAllowedHost("localhost", plain, 80)) << "port 80 goes without its number";
  EXPECT_FALSE(isAllowedHost("localhost", plain, 8080));
}

TEST(WebOptionsTest, TokensAreFreshAndComparedWhole) {
  std::string a = makeToken(), b = makeToken();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  EXPECT_TRUE(sameToken(a, a));
  EXPECT_FALSE(sameToken(b, a));
  EXPECT_FALSE(sameToken(a.substr(0, 31), a));
  EXPECT_FALSE(sameToken(a + "0", a));
  // A request without a token yields an empty text, which must not match even an empty expected
  // one.
  EXPECT_FALSE(sameToken("", ""));
  // If the token ends in 7, only 7 of the sixteen digits may pass.
  for (char digit :
       std::string("0123456789abcdef")) {  // one bit of difference or more, in the last place
    std::string lastDiffers = a;
    lastDiffers.back() = digit;
    EXPECT_EQ(sameToken(lastDiffers, a), digit == a.back()) << digit;
  }
}

}  // namespace
}  // namespace rtweb
