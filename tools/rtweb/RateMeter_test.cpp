/*
 * Runs one meter through made-up times, with no real clock, to check the rate, both latencies and
 * what remains once the window is empty.
 */
#include "RateMeter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace rtweb {
namespace {

TEST(RateMeterTest, CountsTheSetsOfTheWindowAndTheLatencyFromCapture) {
  RateMeter meter(10.0);
  auto empty = meter.report(1000.0);
  EXPECT_EQ(empty["sets"], 0);
  EXPECT_EQ(empty["rate"], 0.0);
  EXPECT_TRUE(empty["latency"].is_null());
  EXPECT_TRUE(empty["lastArrival"].is_null());

  meter.record(1000.0, 997.5);
  meter.record(1004.0, 1003.0);
  meter.record(1008.0, std::nullopt);  // a shape whose set carried no time
  auto report = meter.report(1009.0);
  EXPECT_EQ(report["sets"], 3);
  EXPECT_DOUBLE_EQ(report["rate"].get<double>(), 0.3);
  // The last shape carried no capture time, so its latency is null although earlier ones are
  // known.
  EXPECT_TRUE(report["latency"].is_null());
  // The mean divides by the two shapes with a latency, not by all three.
  EXPECT_DOUBLE_EQ(report["meanLatency"].get<double>(), (2.5 + 1.0) / 2);
  EXPECT_DOUBLE_EQ(report["lastArrival"].get<double>(), 1008.0);

  // The first shape leaves the window exactly 10 s after it came.
  report = meter.report(1010.0);
  EXPECT_DOUBLE_EQ(report["rate"].get<double>(), 0.2);
  EXPECT_DOUBLE_EQ(report["meanLatency"].get<double>(), 1.0);
  meter.record(1011.0, 1010.75);
  report = meter.report(1011.0);
  EXPECT_DOUBLE_EQ(report["latency"].get<double>(), 0.25);
  report = meter.report(1030.0);
  // The window now begins at 1020, after the last arrival at 1011; the total stays.
  EXPECT_EQ(report["rate"], 0.0);
  EXPECT_TRUE(report["meanLatency"].is_null());
  EXPECT_EQ(report["sets"], 4);
}

}  // namespace
}  // namespace rtweb
