/*
 * Checks the event hub, the stream bound and the event text through their public functions. The
 * waiting tests use a second thread that acts after 50 milliseconds while the main thread waits
 * with a far longer timeout.
 */
#include "EventHub.h"

#include <thread>

#include <gtest/gtest.h>

namespace rtweb {
namespace {

using std::chrono::milliseconds;

TEST(EventHubTest, KeepsTheLatestOfEachKindAndSkipsRepeats) {
  EventHub hub;
  EXPECT_TRUE(hub.publish("system", "{\"a\":1}"));
  EXPECT_FALSE(hub.publish("system", "{\"a\":1}"));
  EXPECT_TRUE(hub.publish("results", "{}"));
  EXPECT_TRUE(hub.publish("system", "{\"a\":2}"));
  // The numbers given were 1 for the first system event, 2 for results and 3 for the second system
  // event; the repeat took none. So results comes first.
  auto all = hub.since(0, milliseconds(0));
  ASSERT_EQ(all.size(), 2u);  // a new stream starts with the current value of each kind
  EXPECT_EQ(all[0].kind, "results");
  EXPECT_EQ(all[1].kind, "system");
  EXPECT_EQ(all[1].data, "{\"a\":2}");
  EXPECT_TRUE(hub.since(all[1].sequence, milliseconds(0)).empty());
  auto later = hub.since(all[0].sequence, milliseconds(0));
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].kind, "system");
}

TEST(EventHubTest, AWaitingStreamWakesOnPublishAndOnClose) {
  EventHub hub;
  std::thread publisher([&] {
    std::this_thread::sleep_for(milliseconds(50));
    hub.publish("tap", "1");
  });
  auto events = hub.since(0, milliseconds(10000));
  publisher.join();
  ASSERT_EQ(events.size(), 1u);
  std::thread closer([&] {
    std::this_thread::sleep_for(milliseconds(50));
    hub.close();
  });
  // Asked from the last number on, there is nothing new, and the empty answer comes from the
  // close.
  EXPECT_TRUE(hub.since(events[0].sequence, milliseconds(10000)).empty());
  closer.join();
}

TEST(EventHubTest, EveryLineOfTheDataIsItsOwnField) {
  // Seven characters split at index 3 give two fields, and the blank line ends the event.
  Event event{"system", "one\ntwo", 7};
  EXPECT_EQ(formatServerSentEvent(event), "id: 7\nevent: system\ndata: one\ndata: two\n\n");
}

// Two streams a client, three in all: the third of a client and the fourth of the server
// are refused, and a place comes free as its stream ends.
TEST(EventHubTest, StreamsAreBoundedByClientAndInAll) {
  StreamLimit limit(2, 3);
  std::string why;
  auto a1 = limit.open("a", &why), a2 = limit.open("a", &why);
  ASSERT_TRUE(a1 && a2);
  // The server still has room for one here, so it is the client's own bound that refuses.
  EXPECT_FALSE(limit.open("a", &why));
  EXPECT_NE(why.find("2 event streams are open from a"), std::string::npos) << why;
  auto b1 = limit.open("b", &why);
  ASSERT_TRUE(b1);
  EXPECT_EQ(limit.open(), 3);
  // This client holds nothing, so the refusal comes from the total.
  EXPECT_FALSE(limit.open("c", &why));
  EXPECT_NE(why.find("3 event streams are open, as many as the server holds"), std::string::npos)
      << why;
  a1.reset();
  EXPECT_EQ(limit.open(), 2);
  // The first ticket lives until the whole expression ends, so the second call finds two held and
  // is refused. Both places are free again before c asks.
  EXPECT_FALSE(limit.open("a", &why) && limit.open("a", &why)) << "a holds one and may take one";
  auto c1 = limit.open("c", &why);
  EXPECT_TRUE(c1) << why;
  b1.reset();
  c1.reset();
  a2.reset();
  EXPECT_EQ(limit.open(), 0);
}

}  // namespace
}  // namespace rtweb
