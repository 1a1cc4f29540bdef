#include "engine/spreadsheet_agent/registries.h"

#include <gtest/gtest.h>

#include <thread>

namespace tabrelle::agent {
namespace {

using namespace std::chrono_literals;
using Status = OneShotReceiver::Status;

TEST(UnawaitedTools, ExactlyTheStructuralAndFormatTools) {
  const std::vector<std::string> unawaited = {
      "set_format",   "set_column_width", "set_row_height", "merge_cells",  "unmerge_cells",
      "create_sheet", "delete_sheet",     "rename_sheet",   "clear_range",  "insert_rows",
      "delete_rows",  "insert_columns",   "delete_columns", "freeze_panes", "unfreeze_panes",
      "hide_rows",    "show_rows",        "hide_columns",   "show_columns"};
  for (const auto& name : unawaited) EXPECT_TRUE(is_unawaited_tool(name)) << name;
  for (const char* name : {"set_cell", "set_range", "read_range", "fetch_web", "done", "Set_format",
                           " set_format", "set_format ", "set_forma", "set_formats", ""})
    EXPECT_FALSE(is_unawaited_tool(name)) << name;
}

TEST(OneShot, ValueSentBeforeWaitIsKept) {
  auto [tx, rx] = make_one_shot();
  EXPECT_TRUE(tx.send("early"));
  auto got = rx.wait_for(0ms);
  EXPECT_EQ(got.status, Status::Received);
  EXPECT_EQ(got.value, "early");
}

TEST(OneShot, DroppedSenderClosesAndDroppedReceiverRefuses) {
  {
    auto [tx, rx] = make_one_shot();
    { auto gone = std::move(tx); }
    EXPECT_EQ(rx.wait_for(1s).status, Status::Closed);
  }
  {
    auto [tx, rx] = make_one_shot();
    { auto gone = std::move(rx); }
    EXPECT_FALSE(tx.send("late"));
  }
  {
    auto [tx, rx] = make_one_shot();
    EXPECT_EQ(rx.wait_for(10ms).status, Status::TimedOut);
  }
}

TEST(OneShot, WakesAWaitingReceiver) {
  auto [tx, rx] = make_one_shot();
  std::thread sender([tx = std::move(tx)]() mutable {
    std::this_thread::sleep_for(20ms);
    tx.send("x");
  });
  auto got = rx.wait_for(5s);
  sender.join();
  EXPECT_EQ(got.status, Status::Received);
}

TEST(ToolResultRegistry, DeliversOnceAndDropsUnknownIds) {
  auto rx = register_pending_tool_result("reg-a");
  EXPECT_TRUE(testing::tool_result_slot_registered("reg-a"));
  deliver_tool_result("reg-a", "first");
  deliver_tool_result("reg-a", "second");  // already answered: dropped
  deliver_tool_result("never-registered", "x");
  EXPECT_FALSE(testing::tool_result_slot_registered("reg-a"));
  auto got = rx.wait_for(0ms);
  EXPECT_EQ(got.status, Status::Received);
  EXPECT_EQ(got.value, "first");
}

TEST(ToolResultRegistry, ReRegistrationClosesTheOlderSlot) {
  auto older = register_pending_tool_result("reg-b");
  auto newer = register_pending_tool_result("reg-b");
  EXPECT_EQ(older.wait_for(1s).status, Status::Closed);
  deliver_tool_result("reg-b", "v");
  EXPECT_EQ(newer.wait_for(0ms).value, "v");
}

TEST(ToolResultRegistry, RemovalClosesAndLaterAnswersAreDropped) {
  auto rx = register_pending_tool_result("reg-c");
  remove_pending_tool_results({"reg-c", "reg-unknown"});
  EXPECT_EQ(rx.wait_for(1s).status, Status::Closed);
  deliver_tool_result("reg-c", "late");  // no slot: nothing happens
}

TEST(ToolResultRegistry, PoisonedRegistryClosesNewSlotsAndDropsAnswers) {
  auto before = register_pending_tool_result("reg-d");
  testing::poison_pending_tool_results(true);
  auto rx = register_pending_tool_result("reg-e");
  deliver_tool_result("reg-d", "dropped");
  testing::poison_pending_tool_results(false);
  EXPECT_EQ(rx.wait_for(1s).status, Status::Closed);
  EXPECT_EQ(before.wait_for(0ms).status, Status::TimedOut);
  remove_pending_tool_results({"reg-d"});
}

TEST(BatchRegistry, StopReachesOnlyTheLatestRegistration) {
  auto first = register_batch("batch-x");
  auto second = register_batch("batch-x");
  request_batch_stop("batch-x");
  EXPECT_FALSE(first->load());
  EXPECT_TRUE(second->load());
  unregister_batch("batch-x");
  EXPECT_FALSE(testing::batch_registered("batch-x"));
  unregister_batch("batch-x");  // already gone: nothing changes
  request_batch_stop("never-registered");
}

TEST(BatchRegistry, PoisonedRegistryStoresNothing) {
  testing::poison_active_batches(true);
  auto flag = register_batch("batch-p");
  request_batch_stop("batch-p");
  testing::poison_active_batches(false);
  EXPECT_FALSE(flag->load());
  EXPECT_FALSE(testing::batch_registered("batch-p"));
}

}  // namespace
}  // namespace tabrelle::agent
