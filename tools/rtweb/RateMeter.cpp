/*
 * Keeps the arrivals of the recent window in a queue, beside a total and a last arrival that
 * outlive it. record() appends and report() drops what is too old before counting, both under one
 * mutex.
 */
#include "RateMeter.h"

#include <nlohmann/json.hpp>

namespace rtweb {

using nlohmann::json;

void RateMeter::record(double arrival, std::optional<double> capture) {
  std::lock_guard<std::mutex> lock(mutex_);
  Arrival entry{arrival, std::nullopt};
  if (capture) entry.latency = arrival - *capture;
  recent_.push_back(entry);
  last_ = entry;
  ++total_;
}

// Dropping stops at the first arrival young enough, so it relies on arrivals recorded in time
// order. An arrival exactly window_ seconds old is out.
json RateMeter::report(double now) {
  std::lock_guard<std::mutex> lock(mutex_);
  while (!recent_.empty() && recent_.front().time <= now - window_) recent_.pop_front();
  double latencySum = 0;
  int withLatency = 0;
  for (const auto& arrival : recent_)
    if (arrival.latency) {
      latencySum += *arrival.latency;
      ++withLatency;
    }
  json report = {{"sets", total_},         {"rate", recent_.size() / window_},
                 {"window", window_},      {"latency", nullptr},
                 {"meanLatency", nullptr}, {"lastArrival", nullptr}};
  if (last_) {
    report["lastArrival"] = last_->time;
    if (last_->latency) report["latency"] = *last_->latency;
  }
  if (withLatency > 0) report["meanLatency"] = latencySum / withLatency;
  return report;
}

}  // namespace rtweb
