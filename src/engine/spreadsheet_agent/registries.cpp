/*
 * Keeps two process-wide tables that connect the page's commands with running batches: cancel
 * flags by batch id and result senders by tool call id. The command side sets a flag or sends a
 * text, while the agent task holds the other share of the flag or the receiving end. Each table
 * has its own lock, and an exception during an access poisons that table, after which operations
 * on it do nothing.
 */
#include "engine/spreadsheet_agent/registries.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>

namespace tabrelle::agent {
namespace {

// A map behind a mutex with a poisoned flag (see GuardedCell for the rule).
template <typename V>
struct Registry {
  std::mutex mutex;
  bool poisoned = false;
  std::map<std::string, V, std::less<>> entries;

  // `f` runs with the lock held and must not enter the same registry again, because the mutex is
  // not recursive. False means the work was skipped.
  template <typename F>
  bool with(F&& f) {
    std::lock_guard lock(mutex);
    if (poisoned) return false;
    try {
      f(entries);
    } catch (...) {
      poisoned = true;
      throw;
    }
    return true;
  }
};

Registry<CancelFlag>& active_batches() {
  // Built on first use, which the language makes safe across threads.
  static Registry<CancelFlag> registry;
  return registry;
}

Registry<OneShotSender>& pending_tool_results() {
  static Registry<OneShotSender> registry;
  return registry;
}

constexpr std::array<std::string_view, 19> kUnawaitedTools = {
    "set_format",   "set_column_width", "set_row_height", "merge_cells",  "unmerge_cells",
    "create_sheet", "delete_sheet",     "rename_sheet",   "clear_range",  "insert_rows",
    "delete_rows",  "insert_columns",   "delete_columns", "freeze_panes", "unfreeze_panes",
    "hide_rows",    "show_rows",        "hide_columns",   "show_columns"};

}  // namespace

// The caller gets a working flag even when the registry is poisoned, but a stop request cannot
// reach it then. Registering an id again replaces the earlier flag.
CancelFlag register_batch(const std::string& batch_id) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  active_batches().with([&](auto& map) { map.insert_or_assign(batch_id, flag); });
  return flag;
}

void unregister_batch(const std::string& batch_id) {
  active_batches().with([&](auto& map) { map.erase(batch_id); });
}

void request_batch_stop(const std::string& batch_id) {
  active_batches().with([&](auto& map) {
    if (auto it = map.find(batch_id); it != map.end()) it->second->store(true);
  });
}

// Reusing an id overwrites the old sender, which closes its channel, so the earlier receiver sees
// `Closed`.
OneShotReceiver register_pending_tool_result(const std::string& tool_use_id) {
  auto [sender, receiver] = make_one_shot();
  // On a poisoned registry the sender is dropped here, closing the channel.
  pending_tool_results().with(
      [&](auto& map) { map.insert_or_assign(tool_use_id, std::move(sender)); });
  // A structured binding is not moved implicitly on return, and the receiver cannot be copied.
  return std::move(receiver);
}

void deliver_tool_result(const std::string& tool_use_id, std::string content) {
  pending_tool_results().with([&](auto& map) {
    auto it = map.find(tool_use_id);
    if (it == map.end()) return;
    auto sender = std::move(it->second);
    // Erased before sending, so a second answer for the same id finds nothing.
    map.erase(it);
    sender.send(std::move(content));
  });
}

// Erasing a sender closes its channel; ids already delivered are no longer in the map and are
// passed over.
void remove_pending_tool_results(const std::vector<std::string>& tool_use_ids) {
  pending_tool_results().with([&](auto& map) {
    for (const auto& id : tool_use_ids) map.erase(id);
  });
}

bool is_unawaited_tool(std::string_view name) {
  return std::find(kUnawaitedTools.begin(), kUnawaitedTools.end(), name) != kUnawaitedTools.end();
}

#ifdef TABRELLE_TEST_SEAMS
namespace testing {
bool batch_registered(const std::string& batch_id) {
  std::lock_guard lock(active_batches().mutex);
  return active_batches().entries.contains(batch_id);
}
bool tool_result_slot_registered(const std::string& tool_use_id) {
  std::lock_guard lock(pending_tool_results().mutex);
  return pending_tool_results().entries.contains(tool_use_id);
}
void poison_active_batches(bool poisoned) {
  std::lock_guard lock(active_batches().mutex);
  active_batches().poisoned = poisoned;
}
void poison_pending_tool_results(bool poisoned) {
  std::lock_guard lock(pending_tool_results().mutex);
  pending_tool_results().poisoned = poisoned;
}
}  // namespace testing
#endif

}  // namespace tabrelle::agent
