/*
 * Runs one agent batch as a bounded conversation between the model provider and the page. Each
 * turn streams an answer into a collector, adds up its tokens, then either ends the batch or
 * appends the answer and the tool results to the messages for the next request. Tool results come
 * from a refusal, a web fetch, a local structural check or a wait for the page, which delivers
 * through the pending-result registry. A shared cancel flag is polled between turns, during the
 * request and during waits. The task wrapper turns exceptions into an error event and removes the
 * batch from its registry at the end.
 */
#include <fmt/format.h>

#include <algorithm>
#include <mutex>

#include "engine/llm_providers/claude_client.h"
#include "engine/llm_providers/openai_codex_client.h"
#include "engine/spreadsheet_agent/agent_event.h"
#include "engine/spreadsheet_agent/agent_run.h"
#include "engine/spreadsheet_agent/request_size.h"
#include "engine/spreadsheet_agent/structural_checks.h"
#include "engine/spreadsheet_agent/turn_collector.h"
#include "engine/web_fetcher/web_fetcher.h"
#include "main/task_runtime.h"
#include "util/log.h"

namespace tabrelle::agent {
namespace {

using namespace std::chrono_literals;

// Guards the two values below, which tests may replace while a batch is running.
std::mutex seam_mutex;
ProviderCall provider_call_override;
std::chrono::milliseconds wait_unit = 1000ms;

llm::StreamResult call_provider(const llm::StreamCallback& on_event, const AgentRun& run,
                                const std::vector<llm::ChatMessage>& messages) {
  // Copied under the lock and called after it is released, so a long provider call does not block
  // the setters or wait_duration.
  ProviderCall override_call;
  {
    std::lock_guard lock(seam_mutex);
    override_call = provider_call_override;
  }
  if (override_call) return override_call(on_event, run, messages);
  // Stop ends the request in flight, not only the next one.
  const llm::CancelCheck cancelled = [flag = run.cancel] { return flag && flag->load(); };
  if (run.provider == llm::LlmProvider::Codex) {
    return llm::stream_codex_responses(on_event, messages, run.tools, run.credential,
                                       run.system_prompt, run.tab_id, kOutputTokenLimit, cancelled);
  }
  return llm::stream_claude_messages(on_event, messages, run.tools, run.credential,
                                     run.system_prompt, kOutputTokenLimit, cancelled);
}

std::chrono::milliseconds wait_duration(std::uint32_t seconds) {
  std::lock_guard lock(seam_mutex);
  return wait_unit * seconds;
}

// Holds the state that lasts across the turns of one batch. It keeps a reference to the run, which
// must outlive it.
class AgentLoop {
 public:
  explicit AgentLoop(AgentRun& run) : run_(run), sheets_(run.sheet_names) {}

  void run();
  bool finished() const { return finished_; }
  // Ends the run with an `error` unless a final event went out already.
  void fail(const std::string& message) {
    if (!finished_) finish(ErrorEvent{message});
  }

 private:
  template <typename Body>
  void finish(Body body) {
    // Set before the event is emitted, so if emitting throws, fail() does not send a second final
    // event.
    finished_ = true;
    emit_agent_event(*run_.app, {run_.tab_id, run_.batch_id, std::move(body)});
  }
  void finish_done(std::string stop_reason) { finish(DoneEvent{std::move(stop_reason), totals_}); }
  std::string result_for(const ToolCall& call, PendingResults& pending);

  AgentRun& run_;
  SheetNames sheets_;  // as the batch's accepted calls leave them
  TokenTotals totals_;
  std::string last_stop_reason_;
  bool finished_ = false;
  bool stopped() const { return run_.cancel && run_.cancel->load(); }
};

void AgentLoop::run() {
  for (std::uint32_t turn = 0; turn < kMaxAgentTurns; ++turn) {
    // Catches a stop that came while the previous turn's tools were being answered, before another
    // request is paid for.
    if (stopped()) {
      log::info(kAgentLogTarget, "agent_loop: cancelled before turn {}", turn);
      finish_done("stopped");
      return;
    }

    // A fresh collector per turn keeps one answer's text, calls and pending receivers apart from
    // the next. It is shared because the stream callback writes to it.
    auto collector = std::make_shared<TurnCollector>();
    llm::StreamCallback on_event =
        StreamEventHandler(*run_.app, run_.tab_id, run_.batch_id, collector, run_.cancel);
    report_request_size(run_.batch_id, turn, run_.system_prompt, run_.tools, run_.messages);

    auto called = call_provider(on_event, run_, run_.messages);
    on_event = nullptr;  // the callback's share of the collector goes with it
    std::string stop_reason = collector->stop_reason.copy();
    TokenTotals counts{collector->input_tokens.copy(), collector->output_tokens.copy(),
                       collector->cache_read_tokens.copy(),
                       collector->cache_creation_tokens.copy()};
    // Added before the stop and error checks, so a turn cut short by a stop still counts in the
    // totals of the `done` event.
    totals_.input_tokens += counts.input_tokens;
    totals_.output_tokens += counts.output_tokens;
    totals_.cache_read_tokens += counts.cache_read_tokens;
    totals_.cache_creation_tokens += counts.cache_creation_tokens;
    log::info(kAgentLogTarget,
              "agent_loop: turn={} tokens in={} out={} cache_read={} cache_creation={}", turn,
              counts.input_tokens, counts.output_tokens, counts.cache_read_tokens,
              counts.cache_creation_tokens);
    last_stop_reason_ = stop_reason;
    // A stop during the answer ends the request; what the page applied before stays for review.
    if (stopped()) {
      log::info(kAgentLogTarget, "agent_loop: cancelled during turn {}", turn);
      finish_done("stopped");
      return;
    }
    if (!called) {
      finish(ErrorEvent{called.error()});
      return;
    }

    std::vector<ToolCall> calls = collector->tool_calls.copy();
    bool called_done =
        std::any_of(calls.begin(), calls.end(), [](const ToolCall& c) { return c.name == "done"; });
    // Without calls there is nothing to send back, so the conversation cannot go on. A `done` call
    // or an `end_turn` reason ends the batch even when other calls came with it; those get no
    // result here.
    if (called_done || calls.empty() || stop_reason == "end_turn") {
      log::info(kAgentLogTarget,
                "agent_loop: stopping after turn {} (done={}, stop_reason={}, tools_this_turn={})",
                turn, called_done, stop_reason, calls.size());
      finish_done(last_stop_reason_);
      return;
    }

    // The assistant message with the calls must come before the user message with their results,
    // since providers match results to calls in the preceding turn.
    run_.messages.push_back(build_assistant_message(*collector));
    PendingResults pending = collector->pending_results.take();
    Json results = Json::array();
    std::vector<std::string> ids;
    ids.reserve(calls.size());
    for (const ToolCall& call : calls) {
      results.push_back(tool_result_block(call.id, result_for(call, pending)));
      ids.push_back(call.id);
    }
    // Drops senders still registered after a timeout or a stop, so a late answer from the page
    // finds no slot and is ignored.
    remove_pending_tool_results(ids);
    run_.messages.push_back({"user", std::move(results)});
    log::info(kAgentLogTarget, "agent_loop: continuing — turn {} stop_reason={} tools_processed={}",
              turn, stop_reason, calls.size());
  }
  // Reached when kMaxAgentTurns turns have passed without an ending; the batch closes as `done`
  // with the last turn's stop reason.
  finish_done(last_stop_reason_);
}

// Picks the source of one call's answer, and the order matters: a refused call must not be run,
// and unawaited tools are settled without looking for a receiver. Only the remaining calls wait
// for the page.
std::string AgentLoop::result_for(const ToolCall& call, PendingResults& pending) {
  if (!call.refusal.empty()) return call.refusal;
  if (call.name == "fetch_web") return web::handle_fetch_web(call.input, run_.batch_id);
  // Answered before the page has run them: what the page will refuse is refused here.
  if (is_unawaited_tool(call.name))
    return refuse_structural_call(call.name, call.input, sheets_).value_or("ok");
  // Takes the receiver out of the map, so it is destroyed on return and the sender can then tell
  // that nobody is listening.
  auto node = pending.extract(call.id);
  if (node.empty()) return "ok";
  std::uint32_t seconds = tool_wait_seconds(call.name, call.input);
  // Waited in short slices, so a stop ends the wait at once.
  constexpr std::chrono::milliseconds kSlice = 100ms;
  auto left = wait_duration(seconds);
  // Starts as timed out, so the code below has a defined outcome even if the loop body does not
  // run.
  OneShotReceiver::Outcome outcome{OneShotReceiver::Status::TimedOut, {}};
  while (left.count() > 0 && !stopped()) {
    outcome = node.mapped().wait_for(std::min(left, kSlice));
    if (outcome.status != OneShotReceiver::Status::TimedOut) break;
    // A 25-second wait is 250 slices of 100 ms; the minimum keeps a shorter last slice from taking
    // `left` below zero.
    left -= std::min(left, kSlice);
  }
  // The outcome is tested too, so an answer that arrived just before the stop is still returned.
  if (stopped() && outcome.status == OneShotReceiver::Status::TimedOut)
    return "stopped by the user";
  switch (outcome.status) {
    case OneShotReceiver::Status::Received:
      return std::move(outcome.value);
    case OneShotReceiver::Status::Closed:
      log::warn(kAgentLogTarget, "agent_loop: tool_result sender for {} dropped", call.id);
      return "ok";
    case OneShotReceiver::Status::TimedOut:
      log::warn(kAgentLogTarget, "agent_loop: tool_result for {} ({}) timed out after {}s", call.id,
                call.name, seconds);
      return "ok";
  }
  return "ok";
}

}  // namespace

std::uint32_t tool_wait_seconds(const std::string& name, const Json& input) {
  constexpr std::uint32_t kDefault = 25;
  if (name != "set_range" || !input.is_object()) return kDefault;
  auto values = input.find("values");
  if (values == input.end() || !values->is_array()) return kDefault;
  std::uint64_t cells = values->size();
  // The first row's length stands for every row. 40 rows of 10 make 400 cells, 400 / 20 = 20, so
  // the wait is 45 seconds; from 1300 cells on the extra stays at 65 and the wait at 90. A flat
  // list counts its elements.
  if (cells != 0 && values->front().is_array()) cells *= values->front().size();
  return kDefault + static_cast<std::uint32_t>(std::min<std::uint64_t>(cells / 20, 65));
}

void agent_task(AgentRun run) {
  AgentLoop loop(run);
  try {
    emit_agent_event(*run.app, {run.tab_id, run.batch_id, StartedEvent{}});
    loop.run();
  } catch (const std::exception& e) {
    log::error(kAgentLogTarget, "agent_loop: batch {} failed: {}", run.batch_id, e.what());
    // Reporting the failure can itself throw; swallowing that lets control reach unregister_batch
    // below.
    try {
      loop.fail(fmt::format("Agent error: {}", e.what()));
    } catch (...) {
    }
  } catch (...) {
    try {
      loop.fail("Agent error: unknown failure");
    } catch (...) {
    }
  }
  unregister_batch(run.batch_id);
}

void start_agent_task(AgentRun run) {
  // Built before `run` is moved into the task, which would leave the id unspecified.
  std::string name = "agent " + run.batch_id;
  // The turn loop waits on the provider, fetched pages and the page's tool
  // results for minutes: it runs in the lane for waiting work.
  spawn_task([run = std::move(run)]() mutable { agent_task(std::move(run)); }, std::move(name),
             TaskLane::LongWait);
}

#ifdef TABRELLE_TEST_SEAMS
namespace testing {
void set_provider_call(ProviderCall call) {
  std::lock_guard lock(seam_mutex);
  provider_call_override = std::move(call);
}
void set_wait_unit(std::chrono::milliseconds unit) {
  std::lock_guard lock(seam_mutex);
  wait_unit = unit;
}
}  // namespace testing
#endif

}  // namespace tabrelle::agent
