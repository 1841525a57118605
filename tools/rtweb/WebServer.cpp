#include "WebServer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <filesystem>
#include <set>

#include <httplib.h>

#include "ResultsFinder.h"
#include "RtsProfileXml.h"
#include "atomicfile/AtomicFile.h"
#include "common/Console.h"

namespace rtweb {

namespace {

using nlohmann::json;

const char* const kTokenHeader = "X-Rtweb-Token";
const char* const kJson = "application/json";

// The largest request bodies: a set of three camera images, base64 in JSON; a profile's XML
// in JSON; every other request is a few names and numbers.
const size_t kImageSetBodyBytes = 16 << 20;
const size_t kProfileBodyBytes = 2 * rtsprofile::kMaxProfileBytes;
const size_t kOtherBodyBytes = 1 << 20;
// Places the layout holds (one per component ever placed), and the longest component path.
const size_t kLayoutPlaces = 1024;
const size_t kPathBytes = 1024;

size_t bodyLimit(const std::string& path) {
  if (path == "/api/operator/send") return kImageSetBodyBytes;
  if (path == "/api/profile/upload") return kProfileBodyBytes;
  return kOtherBodyBytes;
}

std::string mebibytes(size_t bytes) {
  return bytes >= (1 << 20) ? std::to_string(bytes >> 20) + " MiB"
                            : std::to_string(bytes >> 10) + " KiB";
}

// Reading the live streams or the event log (lines of files the components name) takes the
// token as every change does; a GET may carry it as the parameter "token", as an
// EventSource sends no header of its own.
bool needsToken(const httplib::Request& request) {
  return request.method == "POST" || request.path == "/api/events" || request.path == "/api/log";
}

std::string givenToken(const httplib::Request& request) {
  std::string header = request.get_header_value(kTokenHeader);
  if (!header.empty() || request.method != "GET") return header;
  return request.get_param_value("token");
}

// The kinds of files the results view shows: anything else in an output folder (logs,
// profiles, whatever else lies there) is not handed out.
bool isShownOutput(const std::string& path) {
  static const std::set<std::string> kinds = {".ftv", ".bmp", ".obj", ".wrl",
                                              ".png", ".jpg", ".jpeg"};
  std::string extension = std::filesystem::path(path).extension().string();
  for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
  return kinds.count(extension) > 0;
}

// A request the server refuses before asking the system.
struct BadRequest : std::runtime_error {
  int status;
  BadRequest(const std::string& message, int status = 400)
      : std::runtime_error(message), status(status) {}
};

void answer(httplib::Response& response, int status, const json& body) {
  response.status = status;
  response.set_content(body.dump(), kJson);
}

void answerError(httplib::Response& response, int status, const std::string& message) {
  answer(response, status, {{"error", message}});
}

// The most values a request's JSON holds (a layout of every place is a few thousand): a body
// of many small values parses into a tree many times its size, so beyond the count every
// value is dropped as it is read and the request refused.
const size_t kBodyValues = 10000;

// The JSON of a body (of at most its route's size, as WebServer::post reads it) with at
// most kBodyValues values; discarded otherwise, with `values` above kBodyValues when they
// were too many.
json parseBounded(const httplib::Request& request, size_t& values) {
  values = 0;
  return json::parse(
      request.body,
      [&values](int, json::parse_event_t event, json&) {
        if (event == json::parse_event_t::key || event == json::parse_event_t::object_end ||
            event == json::parse_event_t::array_end)
          return values <= kBodyValues;
        return ++values <= kBodyValues;
      },
      false);
}

json parseBody(const httplib::Request& request) {
  size_t values = 0;
  json body = parseBounded(request, values);
  if (values > kBodyValues)
    throw BadRequest("the request holds more than " + std::to_string(kBodyValues) + " values", 413);
  if (body.is_discarded()) throw BadRequest("the request is not JSON");
  if (!body.is_object()) throw BadRequest("the request is not a JSON object");
  return body;
}

// Absent and null are treated alike: refused when required, otherwise an empty string. A value of
// another type is refused either way.
std::string text(const json& body, const char* key, bool required = true) {
  auto found = body.find(key);
  if (found == body.end() || found->is_null()) {
    if (required) throw BadRequest(std::string("the request lacks '") + key + "'");
    return "";
  }
  if (!found->is_string()) throw BadRequest(std::string("'") + key + "' is not a string");
  return found->get<std::string>();
}

// A missing list is an empty one, which leaves it to the action to object. A null is refused, as
// it is not an array.
std::vector<std::string> texts(const json& body, const char* key) {
  auto found = body.find(key);
  if (found == body.end()) return {};
  if (!found->is_array()) throw BadRequest(std::string("'") + key + "' is not a list");
  std::vector<std::string> values;
  for (auto& item : *found) {
    if (!item.is_string())
      throw BadRequest(std::string("'") + key + "' holds a value that is not a string");
    values.push_back(item.get<std::string>());
  }
  return values;
}

std::string mimeType(const std::string& path) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", kJson},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".bmp", "image/bmp"},
      {".svg", "image/svg+xml"},
      {".wrl", "model/vrml"},
      {".obj", "text/plain"},
      {".ftv", "text/plain"},
      {".xml", "application/xml"},
      {".txt", "text/plain; charset=utf-8"}};
  // Judges by the text from the last dot, with case: ".png" is known, ".PNG" is not and is sent as
  // plain bytes.
  size_t dot = path.rfind('.');
  if (dot != std::string::npos) {
    auto found = types.find(path.substr(dot));
    if (found != types.end()) return found->second;
  }
  return "application/octet-stream";
}

std::vector<rtcontrol::NameValue> connectorProperties(const json& body) {
  std::vector<rtcontrol::NameValue> properties;
  if (body.contains("properties")) {
    if (!body["properties"].is_object()) throw BadRequest("'properties' is not an object");
    for (auto& [key, value] : body["properties"].items()) {
      if (!value.is_string()) throw BadRequest("property '" + key + "' is not a string");
      properties.push_back({key, value.get<std::string>()});
    }
  }
  return properties;
}

double wallClock() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

WebServer::WebServer(const WebOptions& options, std::string token)
    : options_(options), token_(std::move(token)), server_(std::make_unique<httplib::Server>()) {
  if (!gate_.allow("app", options_.appFolder))
    throw std::runtime_error("the application folder '" + options_.appFolder +
                             "' is not a directory");
  for (size_t i = 0; i < options_.results.size(); ++i)
    if (!gate_.allow("results" + std::to_string(i), options_.results[i]))
      throw std::runtime_error("the results folder '" + options_.results[i] +
                               "' is not a directory");
  control_ = std::make_unique<SystemControl>(options_.namingServices);
  profiles_ = std::make_unique<ProfileDesk>(*control_, options_.systemsFolder);
  // Live streams hold a worker each (16 at most): the rest are the ordinary requests'.
  server_->new_task_queue = [] { return new httplib::ThreadPool(24); };
  server_->set_payload_max_length(kImageSetBodyBytes);
  routes();
  preparer_ = std::thread([this, folder = gate_.folder("app")] {
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator() && !stopping_;
         it.increment(error))
      if (it->is_regular_file(error))
        files_.prepare(it->path().string(), mimeType(it->path().string()));
  });
}

WebServer::~WebServer() {
  stop();
  if (poller_.joinable()) poller_.join();
  if (preparer_.joinable()) preparer_.join();
}

// On success port_ holds the real port, which url and the Host check depend on. With port 0 the
// system chooses it, and only the return value of bind_to_any_port tells which one it is. why may
// be null.
bool WebServer::bind(std::string* why) {
  if (options_.port == 0) {
    port_ = server_->bind_to_any_port(options_.host);
    if (port_ > 0) return true;
  } else if (server_->bind_to_port(options_.host, options_.port)) {
    port_ = options_.port;
    return true;
  }
  if (why) *why = "cannot listen on " + options_.host + ":" + std::to_string(options_.port);
  return false;
}

std::string WebServer::origin() const {
  std::string host =
      options_.host.find(':') != std::string::npos ? "[" + options_.host + "]" : options_.host;
  return "http://" + host + ":" + std::to_string(port_) + "/";
}

std::string WebServer::url() const { return origin() + "?token=" + token_; }

bool WebServer::serves(const std::string& file) const {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::weakly_canonical(
      std::filesystem::absolute(file, error).parent_path(), error);
  for (const auto& [key, served] : gate_.folders())
    if (isWithin(folder.string(), served)) return true;
  return false;
}

void WebServer::run() {
  poller_ = std::thread([this] { poll(); });
  // The folders the components report their outputs in: the surface's storage directory
  // and the directory of the trajectory files (with the OBJ mesh beside them).
  control_->watchReportedFolders(
      {"Storage_dir_path", "TrajectPath"},
      [this](const std::string& folder) { serveReportedFolder(folder); },
      // Each storage path is a finished shape; its time stamp is the capture time of its set.
      [this](const std::string& portName, const rtcontrol::ReceivedValue& value) {
        if (portName != "Storage_dir_path") return;
        std::optional<double> capture;
        if (auto tm = rtcontrol::leadingTimeStamp(value); tm && tm->sec != 0)
          capture = tm->sec + tm->nsec * 1e-9;
        shapes_.record(wallClock(), capture);
      });
  server_->listen_after_bind();
}

// Any component may report any folder: it is served only when it lies inside one that the
// operator named, and is said once otherwise.
void WebServer::serveReportedFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(reportedMutex_);
  std::error_code error;
  std::string resolved = std::filesystem::canonical(folder, error).string();
  if (error) return;
  for (const auto& [key, known] : gate_.folders())
    if (known == resolved) return;
  if (!gate_.holds("results", resolved)) {
    // Said for the first few only, so that a flood of folders cannot fill memory.
    if (refusedFolders_.size() < 64 && refusedFolders_.insert(resolved).second)
      common::writeLine("rtweb: not serving the reported output folder " + folder +
                            ": it lies outside every --results folder",
                        common::Stream::Err);
    return;
  }
  std::string key = "reported" + std::to_string(reportedCount_++);
  if (gate_.allow(key, resolved))
    common::writeLine("rtweb: serving the reported output folder " + folder);
}

// Only the first call does anything, so the destructor may call it again. The flag is set before
// the hub and the server are closed, so the poller and the event streams see it.
void WebServer::stop() {
  if (stopping_.exchange(true)) return;
  hub_.close();
  server_->stop();
}

void WebServer::poll() {
  using clock = std::chrono::steady_clock;
  auto nextResults = clock::now();
  while (!stopping_) {
    auto started = clock::now();
    json system;
    try {
      system = control_->liveView();
    } catch (const std::exception& error) {
      system = {{"namingServices", control_->namingServices()},
                {"error", error.what()},
                {"components", json::array()},
                {"connections", json::array()}};
    }
    logSystem(system);
    hub_.publish("system", system.dump());
    if (clock::now() >= nextResults) {
      hub_.publish("results", results().dump());
      hub_.publish("operator", operatorReport().dump());
      nextResults = clock::now() + std::chrono::seconds(1);
    }
    // A quarter of a second between looks keeps the page well within a second of the system.
    auto next = started + std::chrono::milliseconds(250);
    while (!stopping_ && clock::now() < next)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

json WebServer::results() { return findResults(gate_.folders()); }

void WebServer::note(const std::string& kind, const std::string& source, const std::string& text) {
  hub_.publish("log", json({{"last", log_.append(kind, source, text)}}).dump());
}

void WebServer::logSystem(const json& system) {
  uint64_t before = log_.last();
  // The system's own trouble (a naming service that does not answer), once as it begins.
  std::string trouble = system.value("error", "");
  std::string earlierTrouble = lastSystem_.is_object() ? lastSystem_.value("error", "") : "";
  if (!trouble.empty() && trouble != earlierTrouble) log_.append("error", "rtweb", trouble);
  for (const auto& change : stateChanges(lastSystem_, system))
    log_.append(change.kind, change.source, change.text);
  for (const auto& line : componentLogs_.update(system))
    log_.append("output", line.source, line.text);
  lastSystem_ = system;
  if (log_.last() != before) hub_.publish("log", json({{"last", log_.last()}}).dump());
}

namespace {

// The instance name in a component path or port ("/host:2809/Name0.rtc:port" is "Name0").
std::string instanceOf(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string leaf = path.substr(slash == std::string::npos ? 0 : slash + 1);
  leaf = leaf.substr(0, leaf.find(':'));
  return leaf.size() > 4 && leaf.compare(leaf.size() - 4, 4, ".rtc") == 0
             ? leaf.substr(0, leaf.size() - 4)
             : leaf;
}

// "/host:2809/Name0.rtc:port" is "Name0.port".
std::string portLabel(const std::string& port) {
  size_t slash = port.rfind('/');
  size_t colon = port.find(':', slash == std::string::npos ? 0 : slash);
  return instanceOf(port) + (colon == std::string::npos ? "" : "." + port.substr(colon + 1));
}

}  // namespace

void WebServer::logFailure(const httplib::Request& request, const std::string& reason) {
  // "connect A0.out -> B0.in", "lifecycle act A0 B0", "profile load", ...
  std::string what = request.path.substr(request.path.rfind("/api/") == 0 ? 5 : 0);
  std::replace(what.begin(), what.end(), '/', ' ');
  std::string source = "rtweb";
  size_t values = 0;
  json body = parseBounded(request, values);  // a refused body is not parsed whole
  if (body.is_object()) {
    auto word = [&](const char* key) {
      auto found = body.find(key);
      return found != body.end() && found->is_string() ? found->get<std::string>() : "";
    };
    if (!word("action").empty()) what += " " + word("action");
    if (!word("from").empty()) {
      what += " " + portLabel(word("from")) + " -> " + portLabel(word("to"));
      source = instanceOf(word("from"));
    }
    if (!word("component").empty()) source = instanceOf(word("component"));
    if (!word("port").empty()) source = instanceOf(word("port"));
    if (body.contains("components") && body["components"].is_array()) {
      for (const auto& component : body["components"])
        if (component.is_string()) what += " " + instanceOf(component.get<std::string>());
      if (body["components"].size() == 1 && body["components"][0].is_string())
        source = instanceOf(body["components"][0].get<std::string>());
    }
    if (!word("name").empty()) what += " " + word("name");
  }
  note("error", source, what + ": " + reason);
}

// A profile places components by name, while layout_ is keyed by path, so the last published
// system serves to translate: a place for "Name0" goes to the path of each component with that
// name. Before the first publication there is nothing to match, and layout_ goes out unchanged.
void WebServer::publishProfile(const json& profile) {
  json layout = profile.value("layout", json::object());
  if (!layout.empty()) {
    json system = json::parse(hub_.latest("system"), nullptr, false);
    std::lock_guard<std::mutex> lock(layoutMutex_);
    if (system.is_object())
      for (const auto& component : system.value("components", json::array())) {
        auto place = layout.find(component.value("name", ""));
        if (place != layout.end()) layout_[component.value("path", "")] = *place;
      }
    // Published with the lock still held, so that layouts go out in the order in which they were
    // changed.
    hub_.publish("layout", layout_.dump());
  }
  hub_.publish("profile", profile.dump());
}

// The reason to refuse a request before it is routed (and before its body is read), or
// empty: a Host that does not name this server, a method other than GET and POST, a missing
// token, a body of unstated length.
std::optional<std::pair<int, std::string>> WebServer::refusal(const httplib::Request& request) {
  std::string host = request.get_header_value("Host");
  if (!isAllowedHost(host, options_, port_))
    return std::make_pair(403, "unknown host '" + host +
                                   "': rtweb answers loopback names, its address and the names "
                                   "of --allow-host");
  if (request.method != "GET" && request.method != "POST")
    return std::make_pair(405, std::string("only GET and POST are served"));
  if (needsToken(request) && !sameToken(givenToken(request), token_))
    return std::make_pair(
        403, (request.method == "POST" ? std::string("this request") : "reading " + request.path) +
                 " lacks the token of this run of rtweb (open the URL it gave)");
  if (request.method != "POST") return std::nullopt;
  if (!request.has_header("Content-Length"))
    return std::make_pair(411, std::string("a POST states the length of its body"));
  return std::nullopt;
}

void WebServer::answerFailure(const httplib::Request& request, httplib::Response& response,
                              std::exception_ptr error) {
  int status = 500;
  std::string message = "unexpected failure";
  try {
    std::rethrow_exception(error);
  } catch (const BadRequest& bad) {
    status = bad.status;
    message = bad.what();
  } catch (const ActionError& refused) {
    status = refused.status();
    message = refused.what();
  } catch (const CORBA::Exception& failure) {
    status = 502;
    message = std::string("CORBA exception ") + failure._name();
  } catch (const std::exception& other) {
    message = other.what();
  } catch (...) {}
  answerError(response, status, message);
  // A failed action is news for the event log; a failed read is only its reader's.
  if (request.method == "POST") logFailure(request, message);
}

// The body is read here up to its route's bound; the rest of a larger one is read and
// dropped, so that the client gets the refusal rather than a connection reset under its
// upload, and memory holds at most the bound.
void WebServer::post(const std::string& path, httplib::Server::Handler handler) {
  size_t limit = bodyLimit(path);
  server_->Post(path, [this, path, limit, handler](const httplib::Request& request,
                                                   httplib::Response& response,
                                                   const httplib::ContentReader& read) {
    httplib::Request whole = request;
    bool over = false;
    bool complete = read([&](const char* data, size_t length) {
      over = over || whole.body.size() + length > limit;
      if (!over) whole.body.append(data, length);
      return true;
    });
    try {
      if (over || !complete)  // beyond the library's own bound it is not read at all
        throw BadRequest("the body of " + request.get_header_value("Content-Length") +
                             " bytes is more than the " + mebibytes(limit) + " " + path + " takes",
                         413);
      handler(whole, response);
    } catch (...) {
      answerFailure(whole, response, std::current_exception());
    }
  });
}

void WebServer::routes() {
  httplib::Server& server = *server_;
  server.set_pre_routing_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        auto refused = refusal(request);
        if (!refused) return httplib::Server::HandlerResponse::Unhandled;
        answerError(response, refused->first, refused->second);
        return httplib::Server::HandlerResponse::Handled;
      });
  server.set_exception_handler(
      [this](const httplib::Request& request, httplib::Response& response,
             std::exception_ptr error) { answerFailure(request, response, error); });
  server.set_error_handler([](const httplib::Request& request, httplib::Response& response) {
    if (!response.body.empty()) return;
    // The library's own refusals of large bodies (forms beyond 8 KiB as well).
    if (response.status == 413)
      answerError(response, 413, "the request body is larger than " + request.path + " takes");
    else
      answerError(response, response.status, "nothing at " + request.path);
  });
  routesOfFiles();
  routesOfSystem();
  routesOfActions();
  routesOfProfiles();
  routesOfOperator();
}

void WebServer::routesOfFiles() {
  // Files go out compressed as kept (never compressed again per request: the sized
  // content provider keeps the library from doing it), with their entity tag; the browser
  // keeps them and asks again with If-None-Match, answered 304 while they are unchanged.
  auto serveFile = [this](const std::string& key, const std::string& path,
                          const httplib::Request& request, httplib::Response& response) {
    if (key != "app" && !isShownOutput(path))
      throw BadRequest("'" + path + "' is not a kind of output the page shows", 404);
    std::string why;
    auto resolved = gate_.resolve(key, path, &why);
    if (!resolved) throw BadRequest(why, 404);
    std::string type = mimeType(*resolved);
    StaticReply reply = files_.serve(*resolved, type, request.get_header_value("Accept-Encoding"),
                                     request.get_header_value("If-None-Match"));
    if (reply.status == 404) throw BadRequest("cannot read '" + path + "'", 404);
    response.set_header("Cache-Control", "no-cache");
    response.set_header("ETag", reply.etag);
    response.set_header("Vary", "Accept-Encoding");
    if (reply.status == 304) {
      response.status = 304;
      return;
    }
    if (!reply.encoding.empty()) response.set_header("Content-Encoding", reply.encoding);
    std::shared_ptr<const std::string> body = reply.body;
    if (body->empty()) {
      response.set_content("", type);
      return;
    }
    response.set_content_provider(
        body->size(), type, [body](size_t offset, size_t length, httplib::DataSink& sink) {
          return sink.write(body->data() + offset, std::min(length, body->size() - offset));
        });
  };
  httplib::Server& server = *server_;
  server.Get("/", [serveFile](const httplib::Request& request, httplib::Response& response) {
    serveFile("app", "index.html", request, response);
  });
  server.Get("/app/(.*)",
             [serveFile](const httplib::Request& request, httplib::Response& response) {
               serveFile("app", request.matches[1], request, response);
             });
  server.Get("/files/([^/]+)/(.*)",
             [serveFile](const httplib::Request& request, httplib::Response& response) {
               serveFile(request.matches[1], request.matches[2], request, response);
             });
}

void WebServer::routesOfSystem() {
  httplib::Server& server = *server_;
  server.Get("/api/system", [this](const httplib::Request&, httplib::Response& response) {
    std::string latest = hub_.latest("system");
    response.set_content(latest.empty() ? control_->snapshot().dump() : latest, kJson);
  });
  server.Get("/api/results", [this](const httplib::Request&, httplib::Response& response) {
    answer(response, 200, results());
  });
  server.Get("/api/layout", [this](const httplib::Request&, httplib::Response& response) {
    std::lock_guard<std::mutex> lock(layoutMutex_);
    answer(response, 200, layout_);
  });
  post("/api/layout", [this](const httplib::Request& request, httplib::Response& response) {
    placeComponents(parseBody(request));
    answer(response, 200, {{"ok", true}});
  });
  server.Get("/api/events", [this](const httplib::Request& request, httplib::Response& response) {
    std::string why;
    std::shared_ptr<void> place = streams_.open(request.remote_addr, &why);
    if (!place) throw BadRequest(why, 503);
    uint64_t after = 0;
    std::string last = request.get_header_value("Last-Event-ID");
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string::npos &&
        last.size() < 19)
      after = std::stoull(last);
    auto position = std::make_shared<uint64_t>(after);
    response.set_header("Cache-Control", "no-store");
    // A line a second at the least, so that a stream whose reader went away fails its
    // write soon and gives its place back.
    response.set_chunked_content_provider(
        "text/event-stream",
        [this, position](size_t, httplib::DataSink& sink) {
          if (stopping_) return false;
          auto events = hub_.since(*position, std::chrono::milliseconds(1000));
          std::string chunk = events.empty() ? ": still here\n\n" : "";
          for (auto& event : events) {
            chunk += formatServerSentEvent(event);
            *position = event.sequence;
          }
          return !stopping_ && sink.write(chunk.data(), chunk.size());
        },
        [place](bool) {});
  });
  // The log holds lines of files the components name: shown only to the page of this run.
  server.Get("/api/log", [this](const httplib::Request& request, httplib::Response& response) {
    uint64_t after = 0;
    std::string text = request.get_param_value("after");
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos &&
        text.size() < 19)
      after = std::stoull(text);
    answer(response, 200, {{"last", log_.last()}, {"entries", toJson(log_.since(after))}});
  });
}

// Places of components by their paths, kept for every page; at most kLayoutPlaces.
void WebServer::placeComponents(const json& places) {
  std::lock_guard<std::mutex> lock(layoutMutex_);
  size_t added = 0;
  for (auto& [path, place] : places.items()) {
    if (path.size() > kPathBytes) throw BadRequest("a component path of the layout is too long");
    if (!place.is_object() || !place.contains("x") || !place.contains("y") ||
        !place["x"].is_number() || !place["y"].is_number())
      throw BadRequest("the place of '" + path + "' is not {x, y}");
    if (!layout_.contains(path)) ++added;
  }
  if (layout_.size() + added > kLayoutPlaces)
    throw BadRequest("the layout holds at most " + std::to_string(kLayoutPlaces) + " places", 413);
  for (auto& [path, place] : places.items())
    layout_[path] = {{"x", place["x"].get<int>()}, {"y", place["y"].get<int>()}};
  hub_.publish("layout", layout_.dump());
}

void WebServer::routesOfActions() {
  post("/api/lifecycle", [this](const httplib::Request& request, httplib::Response& response) {
    json body = parseBody(request);
    control_->lifecycle(text(body, "action"), texts(body, "components"));
    answer(response, 200, {{"ok", true}});
  });
  post("/api/connect", [this](const httplib::Request& request, httplib::Response& response) {
    json body = parseBody(request);
    control_->connect(text(body, "from"), text(body, "to"), connectorProperties(body));
    answer(response, 200, {{"ok", true}});
  });
  post("/api/reconnect", [this](const httplib::Request& request, httplib::Response& response) {
    reconnect(parseBody(request));
    answer(response, 200, {{"ok", true}});
  });
  post("/api/disconnect", [this](const httplib::Request& request, httplib::Response& response) {
    json body = parseBody(request);
    control_->disconnect(text(body, "from"), text(body, "to"));
    answer(response, 200, {{"ok", true}});
  });
  post("/api/configuration", [this](const httplib::Request& request, httplib::Response& response) {
    json body = parseBody(request);
    control_->setConfiguration(text(body, "component"), text(body, "set", false), text(body, "key"),
                               text(body, "value"));
    answer(response, 200, {{"ok", true}});
  });
  post("/api/configuration/activate",
       [this](const httplib::Request& request, httplib::Response& response) {
         json body = parseBody(request);
         control_->activateConfigurationSet(text(body, "component"), text(body, "set"));
         answer(response, 200, {{"ok", true}});
       });
  post("/api/tap", [this](const httplib::Request& request, httplib::Response& response) {
    json body = parseBody(request);
    std::string port = text(body, "port");
    control_->tap(port, [this](const json& value) { hub_.publish("tap", value.dump()); });
    answer(response, 200, {{"ok", true}});
  });
  post("/api/untap", [this](const httplib::Request&, httplib::Response& response) {
    control_->untap();
    answer(response, 200, {{"ok", true}});
  });
}

void WebServer::routesOfProfiles() {
  httplib::Server& server = *server_;
  server.Get("/api/profiles", [this](const httplib::Request&, httplib::Response& response) {
    json names = json::array();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(options_.systemsFolder, error))
      if (entry.is_regular_file() && entry.path().extension() == ".xml")
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    answer(response, 200, {{"folder", options_.systemsFolder}, {"profiles", names}});
  });
  post("/api/profile/open", [this](const httplib::Request& request, httplib::Response& response) {
    json body = parseBody(request);
    json profile = profiles_->open(text(body, "name"));
    publishProfile(profile);
    answer(response, 200, profile);
  });
  post("/api/profile/upload", [this](const httplib::Request& request, httplib::Response& response) {
    json body = parseBody(request);
    json profile = profiles_->upload(text(body, "name", false), text(body, "text"));
    publishProfile(profile);
    answer(response, 200, profile);
  });
  // Load, start, stop and check report into the open profile's state, whether they
  // succeed or not, so that the page shows what was done.
  auto profileAction = [this](const std::function<json()>& action, httplib::Response& response) {
    try {
      json result = action();
      hub_.publish("profile", profiles_->state().dump());
      answer(response, 200, result);
    } catch (...) {
      hub_.publish("profile", profiles_->state().dump());
      throw;
    }
  };
  post("/api/profile/load",
       [this, profileAction](const httplib::Request&, httplib::Response& response) {
         profileAction([this] { return profiles_->load(); }, response);
       });
  post("/api/profile/start",
       [this, profileAction](const httplib::Request&, httplib::Response& response) {
         profileAction([this] { return profiles_->start(); }, response);
       });
  post("/api/profile/stop",
       [this, profileAction](const httplib::Request&, httplib::Response& response) {
         profileAction([this] { return profiles_->stop(); }, response);
       });
  post("/api/profile/check",
       [this, profileAction](const httplib::Request&, httplib::Response& response) {
         profileAction([this] { return profiles_->check(control_->snapshot()); }, response);
       });
  post("/api/profile/save",
       [this, profileAction](const httplib::Request& request, httplib::Response& response) {
         json body = parseBody(request);
         json places = body.value("layout", json::object());
         if (!places.is_object()) throw BadRequest("'layout' is not an object");
         std::string name = text(body, "name");
         profileAction([&] { return profiles_->save(name, places); }, response);
       });
}
}  // namespace rtweb

namespace rtweb {

void WebServer::routesOfOperator() {
  httplib::Server& server = *server_;
  // Each answers as the profile actions do and puts the open profile's state on the page.
  auto handle = [this](json (WebServer::*action)(const json&)) {
    return [this, action](const httplib::Request& request, httplib::Response& response) {
      json body = parseBody(request);
      try {
        json result = (this->*action)(body);
        hub_.publish("profile", profiles_->state().dump());
        answer(response, 200, result);
      } catch (...) {
        hub_.publish("profile", profiles_->state().dump());
        throw;
      }
    };
  };
  post("/api/operator/start", handle(&WebServer::operatorStart));
  post("/api/operator/stop", handle(&WebServer::operatorStop));
  post("/api/operator/send", handle(&WebServer::operatorSend));
  server.Get("/api/operator", [this](const httplib::Request&, httplib::Response& response) {
    answer(response, 200, operatorReport());
  });
}

// Opens the profile, makes the running system match it and activates it in its order.
json WebServer::operatorStart(const json& body) {
  std::string name = text(body, "name");
  publishProfile(profiles_->open(name));
  profiles_->load();
  json result = profiles_->start();
  note("action", "rtweb", "started the system of " + name);
  return result;
}

// Deactivates the system of the named profile (or of the open one) in its order.
json WebServer::operatorStop(const json& body) {
  std::string name = text(body, "name", false);
  if (!name.empty()) publishProfile(profiles_->open(name));
  json result = profiles_->stop();
  note("action", "rtweb", "stopped the system of " + profiles_->state().value("name", ""));
  return result;
}

// Sends three uploaded image files (left, centre, right) as one set to the camera port of
// the CaptureDirector of the system.
json WebServer::operatorSend(const json& body) {
  auto images = body.find("images");
  if (images == body.end() || !images->is_array())
    throw BadRequest("the request lacks 'images', a list of three {name, data}");
  // Refused before any is written out.
  if (images->size() != 3)
    throw BadRequest("a set is three images (left, centre, right), not " +
                     std::to_string(images->size()));
  json system = json::parse(hub_.latest("system"), nullptr, false);
  std::string director, directorName;
  if (system.is_object())
    for (const auto& component : system.value("components", json::array()))
      if (component.value("type", "") == "CaptureDirector" &&
          component.value("state", "") != "Unreachable") {
        director = component.value("path", "");
        directorName = component.value("name", "");
        break;
      }
  if (director.empty()) throw ActionError("no CaptureDirector in the naming services");
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                 ("rtweb-set-" + std::to_string(::getpid()) + "-" +
                                  std::to_string(log_.last()) + "-" + makeToken().substr(0, 8));
  std::filesystem::create_directories(folder, error);
  std::vector<std::string> files;
  try {
    for (const auto& image : *images) {
      std::string data = image.is_object() ? text(image, "data") : "";
      // A data URL's base64 part, or base64 alone.
      size_t comma = data.find(',');
      if (data.compare(0, 5, "data:") == 0 && comma != std::string::npos) data.erase(0, comma + 1);
      std::optional<std::vector<unsigned char>> bytes = fromBase64(data);
      if (!bytes) throw BadRequest("an image of the set is not base64");
      std::string file = (folder / ("view" + std::to_string(files.size()))).string();
      if (!atomicfile::writeWhole(file, std::string(bytes->begin(), bytes->end())))
        throw ActionError("cannot keep an image of the set in " + folder.string() + ": " +
                          std::strerror(errno));
      files.push_back(file);
    }
    control_->sendImageSet(director, files);
  } catch (...) {
    std::filesystem::remove_all(folder, error);
    throw;
  }
  std::filesystem::remove_all(folder, error);
  std::string names;
  for (const auto& image : *images) names += " " + image.value("name", "?");
  note("action", directorName, "sent a set:" + names);
  return {{"summary", "sent a set to " + directorName}};
}

// A connection made again with changed connector properties, keeping its name and id;
// its other properties are those the system shows for it now.
void WebServer::reconnect(const json& body) {
  std::string id = text(body, "id");
  json system = json::parse(hub_.latest("system"), nullptr, false);
  json properties;
  if (system.is_object())
    for (const auto& candidate : system.value("connections", json::array()))
      if (candidate.value("id", "") == id)
        properties = candidate.value("properties", json::object());
  if (properties.is_null()) throw ActionError("no connection with the id " + id);
  std::vector<rtcontrol::NameValue> before;
  for (const auto& [key, value] : properties.items())
    if (value.is_string() && key.rfind("dataport.", 0) == 0)
      before.push_back({key, value.get<std::string>()});
  control_->reconnect(text(body, "from"), text(body, "to"), text(body, "name", false), id, before,
                      connectorProperties(body));
}

json WebServer::operatorReport() { return shapes_.report(wallClock()); }

}  // namespace rtweb
