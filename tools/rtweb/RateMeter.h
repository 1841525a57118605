// The pace of the live chain as the operator panel shows it: every finished shape (a
// storage path SurfaceBuilder writes) is counted when it arrives, with the capture time
// its set carried, so that sets per second over the last seconds and the latency from
// capture to shape (arrival minus capture time) can be told.
#pragma once

#include <deque>
#include <mutex>
#include <optional>

#include <nlohmann/json_fwd.hpp>

namespace rtweb {

class RateMeter {
 public:
  // window: the seconds over which the rate is counted.
  explicit RateMeter(double window = 10.0) : window_(window) {}

  // A shape arrived at `arrival` (seconds since 1970); capture: the time stamp of its set,
  // absent when it carried none (0).
  void record(double arrival, std::optional<double> capture);

  // {sets, rate, latency, meanLatency, lastArrival}: sets ever counted, sets per second
  // over the window ending at `now`, the latency of the last shape and the mean latency of
  // those in the window (seconds; null when unknown), the arrival time of the last shape
  // (null before the first).
  nlohmann::json report(double now);

 private:
  struct Arrival {
    double time;
    std::optional<double> latency;
  };
  std::mutex mutex_;
  double window_;
  std::deque<Arrival> recent_;
  long total_ = 0;
  std::optional<Arrival> last_;
};

}  // namespace rtweb
