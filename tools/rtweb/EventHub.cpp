/*
 * Passes the newest value of each kind of event from publishers to waiting streams and bounds how
 * many streams are open. One counter numbers the events of all kinds, so a reader needs to
 * remember only the last number it saw to ask for what is newer. Values replaced between two looks
 * are not delivered. Each class guards its state with its own mutex.
 */
#include "EventHub.h"

#include <algorithm>

namespace rtweb {

bool EventHub::publish(const std::string& kind, const std::string& data) {
  std::lock_guard<std::mutex> lock(mutex_);
  Event& event = latest_[kind];
  // A new entry has sequence 0, so a first event goes out even when its data is empty.
  if (event.sequence != 0 && event.data == data) return false;
  event.kind = kind;
  event.data = data;
  event.sequence = ++sequence_;
  changed_.notify_all();
  return true;
}

std::vector<Event> EventHub::since(uint64_t after, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Events newer than `after` are returned even once the hub is closed; a timeout gives an empty
  // list.
  changed_.wait_for(lock, timeout, [&] { return closed_ || sequence_ > after; });
  std::vector<Event> events;
  for (auto& [kind, event] : latest_)
    if (event.sequence > after) events.push_back(event);
  // The map is ordered by kind, not by number.
  std::sort(events.begin(), events.end(),
            [](const Event& a, const Event& b) { return a.sequence < b.sequence; });
  return events;
}

std::string EventHub::latest(const std::string& kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = latest_.find(kind);
  return found == latest_.end() ? "" : found->second.data;
}

void EventHub::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

std::shared_ptr<void> StreamLimit::open(const std::string& client, std::string* why) {
  std::lock_guard<std::mutex> lock(mutex_);
  int& mine = byClient_[client];
  if (mine >= perClient_ || open_ >= total_) {
    if (why)
      *why = mine >= perClient_ ? std::to_string(mine) + " event streams are open from " + client +
                                      ", as many as one client may hold"
                                : std::to_string(open_) + " event streams are open, as many as " +
                                      "the server holds";
    // Drops the entry just made by the lookup, so refused clients leave nothing behind.
    if (mine == 0) byClient_.erase(client);
    return nullptr;
  }
  ++mine;
  ++open_;
  // The ticket owns no memory; dropping its last copy gives the place back. It points to this
  // object, which must therefore outlive every ticket.
  return std::shared_ptr<void>(this, [this, client](void*) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (--byClient_[client] == 0) byClient_.erase(client);
    --open_;
  });
}

int StreamLimit::open() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_;
}

std::string formatServerSentEvent(const Event& event) {
  std::string text = "id: " + std::to_string(event.sequence) + "\nevent: " + event.kind + "\n";
  // Every line of the data gets its own field, so no line end can end the event early.
  size_t start = 0;
  // With <=, empty data still gets one "data: " line.
  while (start <= event.data.size()) {
    size_t end = event.data.find('\n', start);
    if (end == std::string::npos) end = event.data.size();
    text += "data: " + event.data.substr(start, end - start) + "\n";
    start = end + 1;
  }
  return text + "\n";
}

}  // namespace rtweb
