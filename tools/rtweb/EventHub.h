// Live updates for the browsers: the latest value of each kind of event ("system",
// "results", "tap"), numbered, so that every stream sends what changed since it last
// looked and a new stream starts with the current values.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace rtweb {

struct Event {
  std::string kind;
  std::string data;  // one JSON document, without line ends
  uint64_t sequence = 0;
};

class EventHub {
 public:
  // Keeps data as the latest event of its kind; false (nothing sent) when it equals the
  // one kept.
  bool publish(const std::string& kind, const std::string& data);
  // The latest events numbered above `after`, in order; waits up to `timeout` for one.
  std::vector<Event> since(uint64_t after, std::chrono::milliseconds timeout);
  // The latest data of a kind, or empty.
  std::string latest(const std::string& kind);
  // Wakes every waiting stream; `since` answers at once from then on.
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Event> latest_;
  uint64_t sequence_ = 0;
  bool closed_ = false;
};

// How many live streams are open, by client and in all: each holds one of the server's
// workers for as long as it lasts, so that without a bound a few clients would leave none
// for ordinary requests.
class StreamLimit {
 public:
  StreamLimit(int perClient, int total) : perClient_(perClient), total_(total) {}
  // A ticket that holds the stream's place until it is dropped; null, with the reason in
  // `why`, when the client or the server has its fill.
  std::shared_ptr<void> open(const std::string& client, std::string* why);
  int open() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, int> byClient_;
  int perClient_, total_, open_ = 0;
};

// The text of one server-sent event.
std::string formatServerSentEvent(const Event& event);

}  // namespace rtweb
