#pragma once
// Process-wide registries that join the agent commands to running batches:
// batch id -> cancel flag, and tool-use id -> the sending end on which a batch
// waits for the page's tool result. Each lock is held for one map operation
// only, never across a wait.
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/spreadsheet_agent/one_shot.h"

namespace tabrelle::agent {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// Stores a new, unset cancel flag under `batch_id` (replacing an older entry)
// and returns it. On a poisoned registry the flag is returned unstored.
CancelFlag register_batch(const std::string& batch_id);

// Removes the batch's entry, if any.
void unregister_batch(const std::string& batch_id);

// Sets the registered batch's cancel flag; unknown ids change nothing.
void request_batch_stop(const std::string& batch_id);

// Opens a result slot for `tool_use_id` and returns its receiving end. An older
// slot under the same id is closed. On a poisoned registry the returned
// receiver reports a closed channel at once.
OneShotReceiver register_pending_tool_result(const std::string& tool_use_id);

// Hands the page's result to the slot registered under `tool_use_id` and
// removes the slot. Unknown ids and closed slots drop the text silently.
void deliver_tool_result(const std::string& tool_use_id, std::string content);

// Removes the given slots, closing any that are still open.
void remove_pending_tool_results(const std::vector<std::string>& tool_use_ids);

// True exactly for the structural and format tools whose page answer the
// agent does not wait for (byte-for-byte comparison).
bool is_unawaited_tool(std::string_view name);

#ifdef TABRELLE_TEST_SEAMS
namespace testing {
bool batch_registered(const std::string& batch_id);
bool tool_result_slot_registered(const std::string& tool_use_id);
void poison_active_batches(bool poisoned);
void poison_pending_tool_results(bool poisoned);
}  // namespace testing
#endif

}  // namespace tabrelle::agent
