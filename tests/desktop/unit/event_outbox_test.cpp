#include "desktop/logic/event_outbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tabrelle::desktop {
namespace {

PageEvent event(int n) {
  return {"e", std::to_string(n)};
}

std::vector<std::string> payloads(const std::vector<PageEvent>& batch) {
  std::vector<std::string> out;
  for (const auto& e : batch) out.push_back(e.payload_json);
  return out;
}

using Payloads = std::vector<std::string>;

TEST(EventOutbox, EventsArrivingWhileAScriptRunsGoTogetherInOrderWhenItEnds) {
  EventOutbox outbox;
  EXPECT_TRUE(outbox.add(event(1)));   // arranges a send
  EXPECT_FALSE(outbox.add(event(2)));  // one is already arranged
  EXPECT_EQ(payloads(outbox.take()), (Payloads{"1", "2"}));

  // While that script runs, nothing asks for a send and nothing is handed out.
  EXPECT_FALSE(outbox.add(event(3)));
  EXPECT_FALSE(outbox.add(event(4)));
  EXPECT_TRUE(outbox.take().empty());
  EXPECT_EQ(outbox.delivered(), 2u);

  EXPECT_TRUE(outbox.script_ended());  // events wait
  EXPECT_EQ(payloads(outbox.take()), (Payloads{"3", "4"}));
  EXPECT_FALSE(outbox.script_ended());  // nothing waits

  // Idle again: the next event arranges a send of its own.
  EXPECT_TRUE(outbox.add(event(5)));
  EXPECT_EQ(payloads(outbox.take()), (Payloads{"5"}));
  EXPECT_EQ(outbox.delivered(), 5u);
}

TEST(EventOutbox, ASendArrangedBeforeTheEndFindsNothingLeftAndBreaksNothing) {
  EventOutbox outbox;
  outbox.add(event(1));
  outbox.take();
  outbox.add(event(2));
  ASSERT_TRUE(outbox.script_ended());
  // Another thread's event lands between the end and the send of what waits.
  EXPECT_TRUE(outbox.add(event(3)));
  EXPECT_EQ(payloads(outbox.take()), (Payloads{"2", "3"}));
  // The send it arranged runs later and finds a script running.
  EXPECT_TRUE(outbox.take().empty());
  EXPECT_FALSE(outbox.script_ended());
  EXPECT_TRUE(outbox.add(event(4)));
}

}  // namespace
}  // namespace tabrelle::desktop
