#pragma once
// Test doubles for agent runs: a page that records events and can answer
// tool calls through the real command, and a scripted provider.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/spreadsheet_agent/agent_run.h"
#include "main/command_bodies.h"
#include "support/fake_app.h"

namespace tabrelle::agent::testing_support {

// Answers tool calls the way the page does: through spreadsheet_tool_result.
inline void answer_tool_call(const std::string& id, const std::string& content) {
  CommandArgs args;
  args.set("toolUseId", id);
  args.set("content", content);
  tabrelle::testing::FakeApp app;
  (void)commands::spreadsheet_tool_result(app, args);
}

class FakePage : public tabrelle::testing::FakeApp {
 public:
  using Reaction = std::function<void(const Json& event)>;

  ~FakePage() override { join(); }

  void on_event(Reaction reaction) { reaction_ = std::move(reaction); }

  std::expected<void, std::string> emit(std::string_view event, std::string payload) override {
    Json parsed = Json::parse(payload);
    auto sent = FakeApp::emit(event, std::move(payload));
    if (reaction_) reaction_(parsed);
    {
      std::lock_guard lock(mutex_);
      if (parsed["kind"] == "done" || parsed["kind"] == "error") finished_ = true;
    }
    cv_.notify_all();
    return sent;
  }

  // Answers `id` with `content` after `delay`, on a thread of its own.
  void answer_later(std::string id, std::string content, std::chrono::milliseconds delay) {
    std::lock_guard lock(threads_mutex_);
    threads_.emplace_back([id = std::move(id), content = std::move(content), delay] {
      std::this_thread::sleep_for(delay);
      answer_tool_call(id, content);
    });
  }

  bool wait_finished(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return finished_; });
  }

  std::vector<Json> payloads() const {
    std::vector<Json> out;
    for (const auto& [name, payload] : events()) out.push_back(Json::parse(payload));
    return out;
  }

  std::vector<std::string> kinds() const {
    std::vector<std::string> out;
    for (const auto& p : payloads()) out.push_back(p["kind"]);
    return out;
  }

  void join() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(threads_mutex_);
      threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
  }

 private:
  Reaction reaction_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool finished_ = false;
  std::mutex threads_mutex_;
  std::vector<std::thread> threads_;
};

// A provider answering each call from a script; records the conversations.
struct ScriptedProvider {
  using Turn = std::function<llm::StreamResult(const llm::StreamCallback&)>;
  std::vector<Turn> turns;
  std::mutex mutex;
  std::vector<std::vector<llm::ChatMessage>> seen;

  ProviderCall as_call() {
    return [this](const llm::StreamCallback& cb, const AgentRun&,
                  const std::vector<llm::ChatMessage>& messages) -> llm::StreamResult {
      std::size_t n;
      {
        std::lock_guard lock(mutex);
        seen.push_back(messages);
        n = seen.size() - 1;
      }
      if (n >= turns.size()) return std::unexpected(std::string("script exhausted"));
      return turns[n](cb);
    };
  }

  static Turn events(std::vector<llm::StreamEvent> events) {
    return [events](const llm::StreamCallback& cb) -> llm::StreamResult {
      for (const auto& e : events) cb(e);
      return {};
    };
  }
};

inline llm::Completed completed(std::string reason, std::uint32_t in = 10, std::uint32_t out = 5) {
  return {std::move(reason), {in, out, 1, 2}};
}

inline AgentRun make_run(AppHandle& app, const std::string& batch_id) {
  AgentRun run;
  run.app = &app;
  run.tab_id = "tab-1";
  run.batch_id = batch_id;
  run.credential = "sk-test";
  run.system_prompt = "system";
  run.tools = {Json{{"name", "set_cell"}}};
  run.messages = {{"user", Json::array({Json{{"text", "hello"}, {"type", "text"}}})}};
  run.cancel = register_batch(batch_id);
  return run;
}

}  // namespace tabrelle::agent::testing_support
