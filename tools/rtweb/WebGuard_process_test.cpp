// rtweb as a started program, on what keeps the system to its operator: the Host check,
// the token of changes and streams, the bounds of streams and bodies, the served folders,
// and the token kept out of its output. Its naming service is a port that refuses, so the
// server stands alone and answers at once.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "tests/testing/ProcessTestSupport.h"

namespace {

using testsupport::Program;

// An open socket closed with the object.
struct Socket {
  int fd = -1;
  explicit Socket(int fd) : fd(fd) {}
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

class WebGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::testDirectory();
    results_ = dir_ + "results";
    ASSERT_EQ(::mkdir(results_.c_str(), 0755), 0);
    ASSERT_TRUE(testsupport::writeFile(results_ + "/shape.obj", "v 0 0 0\n"));
    ASSERT_TRUE(testsupport::writeFile(results_ + "/notes.txt", "not an output the page shows"));
  }

  // Starts rtweb on a free loopback port with the extra options; its URL file is read.
  void startWeb(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {
        "--listen",  "127.0.0.1:0", "-n",         "127.0.0.1:" + std::to_string(naming_.port()),
        "--results", results_,      "--url-file", dir_ + "rtweb.url"};
    args.insert(args.end(), extra.begin(), extra.end());
    web_ = std::make_unique<Program>(testsupport::programPath("rtweb"), dir_, args);
    ASSERT_TRUE(web_->waitForOutput("rtweb: serving http")) << web_->transcript();
    std::string url = testsupport::readFile(dir_ + "rtweb.url");
    ASSERT_FALSE(url.empty());
    url.pop_back();  // its line end
    token_ = url.substr(url.find("token=") + 6);
    port_ = std::stoi(url.substr(url.rfind(':') + 1));
  }

  std::unique_ptr<httplib::Client> client() {
    auto made = std::make_unique<httplib::Client>("127.0.0.1", port_);
    made->set_read_timeout(10, 0);
    return made;
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

  httplib::Result get(const std::string& path, const std::string& hostHeader = "") {
    return client()->Get(path.c_str(), {{"Host", hostHeader.empty() ? host() : hostHeader}});
  }
  httplib::Result post(const std::string& path, const std::string& body, bool withToken,
                       const std::string& hostHeader = "") {
    httplib::Headers headers = {{"Host", hostHeader.empty() ? host() : hostHeader}};
    if (withToken) headers.emplace("X-Rtweb-Token", token_);
    return client()->Post(path.c_str(), headers, body, "application/json");
  }
  std::string layout() {
    auto answer = get("/api/layout");
    return answer ? answer->body : "no answer";
  }

  // A live stream opened from the loopback address `from`; its status line in `status`.
  std::unique_ptr<Socket> openStream(const std::string& from, const std::string& path,
                                     std::string* status) {
    return send(from, "GET " + path + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n", status);
  }
  // A request sent from the loopback address `from` as it is; its status line in `status`
  // (empty when none came within `waitSeconds`).
  std::unique_ptr<Socket> send(const std::string& from, const std::string& request,
                               std::string* status, double waitSeconds = 20) {
    auto socket = std::make_unique<Socket>(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &address.sin_addr);
    if (::bind(socket->fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      return nullptr;
    address.sin_port = htons(uint16_t(port_));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::connect(socket->fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      return nullptr;
    if (::write(socket->fd, request.data(), request.size()) != ssize_t(request.size()))
      return nullptr;
    timeval wait{long(waitSeconds), long((waitSeconds - long(waitSeconds)) * 1e6)};
    ::setsockopt(socket->fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    status->clear();
    char c;
    while (::read(socket->fd, &c, 1) == 1 && c != '\r') *status += c;
    return socket;
  }
  std::string events() const { return "/api/events?token=" + token_; }

  testsupport::RefusingLoopbackPort naming_;
  std::string dir_, results_, token_;
  int port_ = 0;
  std::unique_ptr<Program> web_;
};

// A page of another site whose name it made resolve to 127.0.0.1 sends its own name as the
// Host: with it, it reaches neither the system's state, nor the output files, nor any change.
// The operator's --allow-host names are taken, in any case, and only with rtweb's port.
TEST_F(WebGuardTest, AForgedHostReachesNothing) {
  startWeb({"--allow-host", "operator.test"});
  std::string port = std::to_string(port_);
  for (const std::string& forged :
       std::vector<std::string>{"rebound.example:" + port, "rebound.example", "127.0.0.1",
                                "operator.test:" + std::to_string(port_ + 1), ""}) {
    for (const char* path : {"/", "/api/system", "/files/results0/shape.obj"}) {
      auto answer = get(path, forged.empty() ? " " : forged);
      ASSERT_TRUE(answer) << forged;
      EXPECT_EQ(answer->status, 403) << path << " with Host '" << forged << "'";
    }
    auto change =
        post("/api/layout", R"({"/x.rtc":{"x":1,"y":2}})", true, forged.empty() ? " " : forged);
    ASSERT_TRUE(change);
    EXPECT_EQ(change->status, 403) << "a change with Host '" << forged << "'";
  }
  EXPECT_EQ(layout(), "{}");
  for (const std::string& allowed :
       std::vector<std::string>{host(), "localhost:" + port, "[::1]:" + port,
                                "operator.test:" + port, "OPERATOR.test:" + port}) {
    auto answer = get("/files/results0/shape.obj", allowed);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << allowed;
  }
}

// Without the run's token (none, or another one) a POST changes nothing: here the layout
// every page is drawn with; with it, the change is made.
TEST_F(WebGuardTest, APostWithoutTheTokenChangesNothing) {
  startWeb();
  auto bare = post("/api/layout", R"({"/x.rtc":{"x":1,"y":2}})", false);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->status, 403);
  EXPECT_NE(bare->body.find("lacks the token"), std::string::npos) << bare->body;
  std::string other = token_;
  other[0] = other[0] == '0' ? '1' : '0';
  auto wrong = client()->Post("/api/layout", {{"X-Rtweb-Token", other}},
                              R"({"/x.rtc":{"x":1,"y":2}})", "application/json");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 403);
  EXPECT_EQ(layout(), "{}");
  auto right = post("/api/layout", R"({"/x.rtc":{"x":1,"y":2}})", true);
  ASSERT_TRUE(right);
  EXPECT_EQ(right->status, 200) << right->body;
  EXPECT_EQ(layout(), R"({"/x.rtc":{"x":1,"y":2}})");
}

// Streams hold a worker each: without the token none is opened (thirty tried, more than
// the server's workers), and with it eight a client and sixteen in all, so that requests
// are still answered; a place comes free as its reader goes.
TEST_F(WebGuardTest, EventStreamsNeedTheTokenAndAreBounded) {
  startWeb();
  std::string status;
  std::vector<std::unique_ptr<Socket>> held;
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(openStream("127.0.0.1", "/api/events", &status));
    EXPECT_EQ(status, "HTTP/1.1 403 Forbidden") << i;
  }
  for (const char* from : {"127.0.0.1", "127.0.0.2"})
    for (int i = 0; i < 8; ++i) {
      held.push_back(openStream(from, events(), &status));
      ASSERT_TRUE(held.back());
      ASSERT_EQ(status, "HTTP/1.1 200 OK") << from << " " << i;
    }
  auto ninth = openStream("127.0.0.1", events(), &status);
  EXPECT_EQ(status, "HTTP/1.1 503 Service Unavailable") << "a ninth of one client";
  auto seventeenth = openStream("127.0.0.3", events(), &status);
  EXPECT_EQ(status, "HTTP/1.1 503 Service Unavailable") << "a seventeenth in all";
  auto answer = get("/api/layout");
  ASSERT_TRUE(answer) << "sixteen streams left no worker for a request";
  EXPECT_EQ(answer->status, 200);
  held.erase(held.begin());
  bool freed = false;
  for (int attempt = 0; attempt < 100 && !freed; ++attempt) {
    auto again = openStream("127.0.0.1", events(), &status);
    freed = status == "HTTP/1.1 200 OK";
    if (!freed) usleep(100000);
    if (freed) held.push_back(std::move(again));
  }
  EXPECT_TRUE(freed) << "the place of a closed stream did not come free";
}

// Bodies are bounded by route (a larger one is read and dropped, so that the client gets
// the refusal and not a reset connection), and by the number of values they hold; the
// layout holds a bounded number of places. Refused, the server answers on.
TEST_F(WebGuardTest, RequestBodiesAreBounded) {
  startWeb();
  const struct {
    const char* path;
    size_t length;
    bool refused;
  } sized[] = {
      {"/api/layout", (1 << 20) + 1, true},          {"/api/profile/upload", (8 << 20) + 1, true},
      {"/api/operator/send", (16 << 20) + 1, true},  {"/api/layout", 1 << 20, false},
      {"/api/profile/upload", (1 << 20) + 1, false}, {"/api/operator/send", (8 << 20) + 1, false}};
  for (const auto& c : sized) {
    auto answer = post(c.path, std::string(c.length, ' '), true);
    ASSERT_TRUE(answer) << c.path << " " << c.length;
    EXPECT_EQ(answer->status, c.refused ? 413 : 400) << c.path << " " << c.length << answer->body;
    if (c.refused) {
      EXPECT_NE(answer->body.find("bytes is more than the"), std::string::npos) << answer->body;
    }
  }
  // A list and its numbers: 10000 values are parsed (and refused as no object), 10001 not.
  auto listOf = [](int numbers) {
    std::string list = "[0";
    for (int i = 1; i < numbers; ++i) list += ",0";
    return list + "]";
  };
  auto atBound = post("/api/layout", listOf(9999), true);
  ASSERT_TRUE(atBound);
  EXPECT_EQ(atBound->status, 400) << atBound->body;
  auto many = post("/api/layout", listOf(10000), true);
  ASSERT_TRUE(many);
  EXPECT_EQ(many->status, 413) << many->body;
  EXPECT_NE(many->body.find("more than 10000 values"), std::string::npos) << many->body;
  auto placesFrom = [](int first, int count) {
    std::string places = "{";
    for (int i = first; i < first + count; ++i)
      places +=
          (i > first ? "," : "") + std::string("\"/c") + std::to_string(i) + "\":{\"x\":1,\"y\":1}";
    return places + "}";
  };
  auto all = post("/api/layout", placesFrom(0, 1024), true);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->status, 200) << all->body;
  auto more = post("/api/layout", placesFrom(1024, 1), true);
  ASSERT_TRUE(more);
  EXPECT_EQ(more->status, 413) << more->body;
  EXPECT_EQ(post("/api/layout", placesFrom(0, 1), true)->status, 200) << "a known place moves";
  // A body of unstated length is refused before any of it is sent.
  std::string status;
  auto unsized = send("127.0.0.1",
                      "POST /api/layout HTTP/1.1\r\nHost: " + host() +
                          "\r\nX-Rtweb-Token: " + token_ + "\r\nTransfer-Encoding: chunked\r\n\r\n",
                      &status);
  ASSERT_TRUE(unsized);
  EXPECT_EQ(status, "HTTP/1.1 411 Length Required");
  EXPECT_EQ(get("/api/layout")->status, 200);
}

// Only the folders the operator named are served, and of them only the kinds of files the
// results view shows.
TEST_F(WebGuardTest, OnlyOutputsOfTheNamedFoldersAreServed) {
  startWeb();
  EXPECT_EQ(get("/files/results0/shape.obj")->status, 200);
  for (const char* path : {"/files/results0/notes.txt", "/files/results0/../rtweb.url",
                           "/files/results1/shape.obj", "/files/reported0/shape.obj"})
    EXPECT_EQ(get(path)->status, 404) << path;
}

// The token goes into the URL file only (its owner's alone), never into standard output,
// which is often a log file in a folder that is served; a URL file inside a served folder
// is refused.
TEST_F(WebGuardTest, TheTokenStaysOutOfTheOutput) {
  startWeb();
  struct stat info {};
  ASSERT_EQ(::stat((dir_ + "rtweb.url").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(token_.size(), 64u);
  for (const auto& line : web_->outLines()) EXPECT_EQ(line.find(token_), std::string::npos) << line;
  for (const auto& line : web_->errLines()) EXPECT_EQ(line.find(token_), std::string::npos) << line;

  Program bare(testsupport::programPath("rtweb"), dir_,
               {"--listen", "127.0.0.1:0", "-n", "127.0.0.1:" + std::to_string(naming_.port())});
  ASSERT_TRUE(bare.waitForOutput("rtweb: serving http")) << bare.transcript();
  for (const auto& line : bare.outLines())
    EXPECT_EQ(line.find("token="), std::string::npos) << line;

  testsupport::CommandResult inside = testsupport::runCommand(
      testsupport::programPath("rtweb"),
      {"--listen", "127.0.0.1:0", "-n", "127.0.0.1:" + std::to_string(naming_.port()), "--results",
       results_, "--url-file", results_ + "/url"},
      dir_);
  EXPECT_EQ(inside.exitCode, 1);
  EXPECT_EQ(inside.err, "rtweb: --url-file " + results_ +
                            "/url lies inside a folder rtweb serves: the token would be served "
                            "with it\n");
}

}  // namespace
