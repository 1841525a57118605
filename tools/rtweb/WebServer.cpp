#include "WebServer.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <filesystem>

#include <httplib.h>

#include "ResultsFinder.h"
#include "common/Console.h"

namespace rtweb {

namespace {

using nlohmann::json;

const char* const kTokenHeader = "X-Rtweb-Token";
const char* const kJson = "application/json";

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

json parseBody(const httplib::Request& request) {
  json body = json::parse(request.body, nullptr, false);
  if (body.is_discarded()) throw BadRequest("the request is not JSON");
  if (!body.is_object()) throw BadRequest("the request is not a JSON object");
  return body;
}

std::string text(const json& body, const char* key, bool required = true) {
  auto found = body.find(key);
  if (found == body.end() || found->is_null()) {
    if (required) throw BadRequest(std::string("the request lacks '") + key + "'");
    return "";
  }
  if (!found->is_string()) throw BadRequest(std::string("'") + key + "' is not a string");
  return found->get<std::string>();
}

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
  size_t dot = path.rfind('.');
  if (dot != std::string::npos) {
    auto found = types.find(path.substr(dot));
    if (found != types.end()) return found->second;
  }
  return "application/octet-stream";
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
  // Live streams hold a worker each; leave room for them beside the ordinary requests.
  server_->new_task_queue = [] { return new httplib::ThreadPool(24); };
  server_->set_payload_max_length(16 << 20);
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

std::string WebServer::url() const {
  std::string host =
      options_.host.find(':') != std::string::npos ? "[" + options_.host + "]" : options_.host;
  return "http://" + host + ":" + std::to_string(port_) + "/?token=" + token_;
}

void WebServer::run() {
  poller_ = std::thread([this] { poll(); });
  // The folders the components report their outputs in: the surface's storage directory
  // and the directory of the trajectory files (with the OBJ mesh beside them).
  control_->watchReportedFolders(
      {"Storage_dir_path", "TrajectPath"}, [this](const std::string& folder) {
        std::lock_guard<std::mutex> lock(reportedMutex_);
        std::error_code error;
        std::string resolved = std::filesystem::weakly_canonical(folder, error).string();
        for (const auto& [key, known] : gate_.folders())
          if (known == resolved) return;
        std::string key = "reported" + std::to_string(reportedCount_++);
        if (gate_.allow(key, folder))
          common::writeLine("rtweb: serving the reported output folder " + folder);
      });
  server_->listen_after_bind();
}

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
    hub_.publish("system", system.dump());
    if (clock::now() >= nextResults) {
      hub_.publish("results", results().dump());
      nextResults = clock::now() + std::chrono::seconds(1);
    }
    // A quarter of a second between looks keeps the page well within a second of the system.
    auto next = started + std::chrono::milliseconds(250);
    while (!stopping_ && clock::now() < next)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

json WebServer::results() { return findResults(gate_.folders()); }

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
    hub_.publish("layout", layout_.dump());
  }
  hub_.publish("profile", profile.dump());
}

void WebServer::routes() {
  httplib::Server& server = *server_;

  // Every request: the Host header must name this server as announced.
  server.set_pre_routing_handler([this](const httplib::Request& request,
                                        httplib::Response& response) {
    std::string host = request.get_header_value("Host");
    std::string port = ":" + std::to_string(port_);
    // Served on another address (asked for, with a warning), the machine may be named in
    // any way; the token still guards every change.
    bool known = !isLoopbackHost(options_.host) || host == options_.host + port ||
                 host == "127.0.0.1" + port || host == "localhost" + port || host == "[::1]" + port;
    if (!known) {
      answerError(response, 403, "unknown host '" + host + "'");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (request.method == "POST" && !sameToken(request.get_header_value(kTokenHeader), token_)) {
      answerError(response, 403,
                  "this request lacks the token of this run of rtweb (open the URL it printed)");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (request.method != "GET" && request.method != "POST") {
      answerError(response, 405, "only GET and POST are served");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& response, std::exception_ptr error) {
        try {
          std::rethrow_exception(error);
        } catch (const BadRequest& bad) {
          answerError(response, bad.status, bad.what());
        } catch (const ActionError& refused) {
          answerError(response, refused.status(), refused.what());
        } catch (const CORBA::Exception& failure) {
          answerError(response, 502, std::string("CORBA exception ") + failure._name());
        } catch (const std::exception& other) {
          answerError(response, 500, other.what());
        } catch (...) {
          answerError(response, 500, "unexpected failure");
        }
      });

  // Files go out compressed as kept (never compressed again per request: the sized
  // content provider keeps the library from doing it), with their entity tag; the browser
  // keeps them and asks again with If-None-Match, answered 304 while they are unchanged.
  auto serveFile = [this](const std::string& key, const std::string& path,
                          const httplib::Request& request, httplib::Response& response) {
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
  server.Get("/api/events", [this](const httplib::Request& request, httplib::Response& response) {
    uint64_t after = 0;
    std::string last = request.get_header_value("Last-Event-ID");
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string::npos &&
        last.size() < 19)
      after = std::stoull(last);
    auto position = std::make_shared<uint64_t>(after);
    response.set_header("Cache-Control", "no-store");
    response.set_chunked_content_provider(
        "text/event-stream", [this, position](size_t, httplib::DataSink& sink) {
          if (stopping_) return false;
          auto events = hub_.since(*position, std::chrono::milliseconds(5000));
          std::string chunk = events.empty() ? ": still here\n\n" : "";
          for (auto& event : events) {
            chunk += formatServerSentEvent(event);
            *position = event.sequence;
          }
          return !stopping_ && sink.write(chunk.data(), chunk.size());
        });
  });

  server.Post("/api/lifecycle",
              [this](const httplib::Request& request, httplib::Response& response) {
                json body = parseBody(request);
                control_->lifecycle(text(body, "action"), texts(body, "components"));
                answer(response, 200, {{"ok", true}});
              });
  server.Post("/api/connect", [this](const httplib::Request& request, httplib::Response& response) {
    json body = parseBody(request);
    std::vector<rtcontrol::NameValue> properties;
    if (body.contains("properties")) {
      if (!body["properties"].is_object()) throw BadRequest("'properties' is not an object");
      for (auto& [key, value] : body["properties"].items()) {
        if (!value.is_string()) throw BadRequest("property '" + key + "' is not a string");
        properties.push_back({key, value.get<std::string>()});
      }
    }
    control_->connect(text(body, "from"), text(body, "to"), properties);
    answer(response, 200, {{"ok", true}});
  });
  server.Post("/api/disconnect",
              [this](const httplib::Request& request, httplib::Response& response) {
                json body = parseBody(request);
                control_->disconnect(text(body, "from"), text(body, "to"));
                answer(response, 200, {{"ok", true}});
              });
  server.Post("/api/configuration",
              [this](const httplib::Request& request, httplib::Response& response) {
                json body = parseBody(request);
                control_->setConfiguration(text(body, "component"), text(body, "set", false),
                                           text(body, "key"), text(body, "value"));
                answer(response, 200, {{"ok", true}});
              });
  server.Post("/api/configuration/activate",
              [this](const httplib::Request& request, httplib::Response& response) {
                json body = parseBody(request);
                control_->activateConfigurationSet(text(body, "component"), text(body, "set"));
                answer(response, 200, {{"ok", true}});
              });
  server.Post("/api/layout", [this](const httplib::Request& request, httplib::Response& response) {
    json body = parseBody(request);
    std::lock_guard<std::mutex> lock(layoutMutex_);
    for (auto& [path, place] : body.items()) {
      if (!place.is_object() || !place.contains("x") || !place.contains("y") ||
          !place["x"].is_number() || !place["y"].is_number())
        throw BadRequest("the place of '" + path + "' is not {x, y}");
      layout_[path] = {{"x", place["x"].get<int>()}, {"y", place["y"].get<int>()}};
    }
    hub_.publish("layout", layout_.dump());
    answer(response, 200, {{"ok", true}});
  });
  server.Get("/api/profiles", [this](const httplib::Request&, httplib::Response& response) {
    json names = json::array();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(options_.systemsFolder, error))
      if (entry.is_regular_file() && entry.path().extension() == ".xml")
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    answer(response, 200, {{"folder", options_.systemsFolder}, {"profiles", names}});
  });
  server.Post("/api/tap", [this](const httplib::Request& request, httplib::Response& response) {
    json body = parseBody(request);
    std::string port = text(body, "port");
    control_->tap(port, [this](const json& value) { hub_.publish("tap", value.dump()); });
    answer(response, 200, {{"ok", true}});
  });
  server.Post("/api/untap", [this](const httplib::Request&, httplib::Response& response) {
    control_->untap();
    answer(response, 200, {{"ok", true}});
  });
  server.Post("/api/profile/open",
              [this](const httplib::Request& request, httplib::Response& response) {
                json body = parseBody(request);
                json profile = profiles_->open(text(body, "name"));
                publishProfile(profile);
                answer(response, 200, profile);
              });
  server.Post("/api/profile/upload",
              [this](const httplib::Request& request, httplib::Response& response) {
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
  server.Post("/api/profile/load",
              [this, profileAction](const httplib::Request&, httplib::Response& response) {
                profileAction([this] { return profiles_->load(); }, response);
              });
  server.Post("/api/profile/start",
              [this, profileAction](const httplib::Request&, httplib::Response& response) {
                profileAction([this] { return profiles_->start(); }, response);
              });
  server.Post("/api/profile/stop",
              [this, profileAction](const httplib::Request&, httplib::Response& response) {
                profileAction([this] { return profiles_->stop(); }, response);
              });
  server.Post("/api/profile/check",
              [this, profileAction](const httplib::Request&, httplib::Response& response) {
                profileAction([this] { return profiles_->check(control_->snapshot()); }, response);
              });
  server.Post("/api/profile/save",
              [this, profileAction](const httplib::Request& request, httplib::Response& response) {
                json body = parseBody(request);
                json places = body.value("layout", json::object());
                if (!places.is_object()) throw BadRequest("'layout' is not an object");
                std::string name = text(body, "name");
                profileAction([&] { return profiles_->save(name, places); }, response);
              });
  server.set_error_handler([](const httplib::Request& request, httplib::Response& response) {
    if (response.body.empty()) answerError(response, response.status, "nothing at " + request.path);
  });
}

}  // namespace rtweb
