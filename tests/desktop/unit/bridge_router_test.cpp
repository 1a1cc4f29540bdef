#include "desktop/logic/bridge_router.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <condition_variable>
#include <mutex>

#include "support/fake_app.h"

namespace tabrelle::desktop {
namespace {

// Collects the one answer of a call, which may come from another thread.
struct AnswerBox {
  std::mutex mutex;
  std::condition_variable ready;
  std::vector<CommandResult> answers;

  Answer sink() {
    return [this](CommandResult r) {
      std::lock_guard lock(mutex);
      answers.push_back(std::move(r));
      ready.notify_all();
    };
  }
  CommandResult wait() {
    std::unique_lock lock(mutex);
    ready.wait_for(lock, std::chrono::seconds(10), [&] { return !answers.empty(); });
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? CommandResult(std::unexpected(std::string("no answer")))
                           : answers.front();
  }
};

struct RouterFixture : ::testing::Test {
  PluginRegistry plugins;
  AppHandlePtr app = std::make_shared<tabrelle::testing::FakeApp>();
  BridgeCaller caller{"main", "main", true};
  std::vector<std::string> checked;
  AccessCheck access = [this](std::string_view key, std::string_view window, std::string_view,
                              bool local) -> std::expected<void, std::string> {
    checked.emplace_back(key);
    if (key == "plugin:window|destroy" || window != "main" || !local)
      return std::unexpected("Command " + std::string(key) + " not allowed by ACL");
    return {};
  };

  CommandResult call(std::string cmd, Json args = Json::object()) {
    return route(IpcRequest{std::move(cmd), std::move(args)});
  }

  CommandResult route(IpcRequest request) {
    AnswerBox box;
    route_ipc_call(std::move(request), caller, access, plugins, app, box.sink());
    return box.wait();
  }

  // A page message as the bridge receives it, as JSON text.
  CommandResult post(const std::string& text) {
    auto request = read_ipc_message(text.c_str(), kToken);
    if (!request) return std::unexpected(request.error());
    return route(std::move(*request));
  }

  static constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";
};

// {"t":token,"m":{"cmd":...,"args":{"<key>":<value>}}} around a value given as text.
std::string message_text(std::string_view cmd, std::string_view key, const std::string& value) {
  return fmt::format(R"({{"t":"{}","m":{{"cmd":"{}","args":{{"{}":{}}}}}}})", RouterFixture::kToken,
                     cmd, key, value);
}

std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST_F(RouterFixture, PluginCommandsPassTheAccessCheckThenTheirHandler) {
  Json seen;
  plugins.add("plugin:event|listen", [&](PluginCall c) {
    seen = c.args;
    c.answer(ok_json(Json(7)));
  });
  auto answer = call("plugin:event|listen", {{"event", "spreadsheet:event"}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, "7");
  EXPECT_EQ(seen, (Json{{"event", "spreadsheet:event"}}));

  auto refused = call("plugin:window|destroy");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Command plugin:window|destroy not allowed by ACL");

  // Granted but handled by nobody.
  auto missing = call("plugin:window|is_visible");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Command plugin:window|is_visible not found");
  EXPECT_EQ(checked, (std::vector<std::string>{"plugin:event|listen", "plugin:window|destroy",
                                               "plugin:window|is_visible"}));
}

TEST_F(RouterFixture, CallsFromElsewhereGetNoPluginCommand) {
  plugins.add("plugin:event|listen", [](PluginCall c) { c.answer(ok_null()); });
  caller.from_local_origin = false;
  EXPECT_FALSE(call("plugin:event|listen", {{"event", "x"}}));
  caller = {"other", "other", true};
  EXPECT_FALSE(call("plugin:event|listen", {{"event", "x"}}));
}

TEST_F(RouterFixture, OwnCommandsAreNotCheckedAndUnknownNamesAreNotFound) {
  auto unknown = call("Vrko_get_setting");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Command Vrko_get_setting not found");

  // A known command goes to the dispatcher (its answer comes from a task).
  auto bad_args = call("vrko_get_setting", Json::object());
  ASSERT_FALSE(bad_args);
  EXPECT_NE(bad_args.error().find("invalid args `key` for command `vrko_get_setting`"),
            std::string::npos)
      << bad_args.error();
  EXPECT_TRUE(checked.empty());
}

TEST_F(RouterFixture, WithoutAnAccessCheckPluginCommandsAreRefused) {
  plugins.add("plugin:event|listen", [](PluginCall c) { c.answer(ok_null()); });
  access = nullptr;
  EXPECT_FALSE(call("plugin:event|listen", {{"event", "x"}}));
}

TEST_F(RouterFixture, AThrowingPluginStillAnswers) {
  plugins.add("plugin:dialog|open", [](PluginCall) { throw std::runtime_error("boom"); });
  auto answer = call("plugin:dialog|open");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "boom");
}

TEST(EventListeners, ListenUnlistenAndQuery) {
  EventListeners listeners;
  const auto a = listeners.listen("tabrelle://close-requested");
  const auto b = listeners.listen("tabrelle://close-requested");
  EXPECT_NE(a, b);
  EXPECT_TRUE(listeners.has("tabrelle://close-requested"));
  EXPECT_FALSE(listeners.unlisten("spreadsheet:event", a));  // wrong event for that id
  EXPECT_TRUE(listeners.unlisten("tabrelle://close-requested", a));
  EXPECT_FALSE(listeners.unlisten("tabrelle://close-requested", a));
  EXPECT_TRUE(listeners.has("tabrelle://close-requested"));
  EXPECT_TRUE(listeners.unlisten("tabrelle://close-requested", b));
  EXPECT_FALSE(listeners.has("tabrelle://close-requested"));
}

// An event announced before anyone listens is owed to later listeners: the
// last payload of a kept event, nothing for other events.
TEST(EventListeners, KeepsTheLastPayloadOfKeptEventsForLaterListeners) {
  EventListeners listeners;
  listeners.keep_last_payload_of("update-available");
  EXPECT_EQ(listeners.kept_payload("update-available"), std::nullopt);

  listeners.record_emitted("update-available", R"({"version":"0.2.0"})");
  listeners.record_emitted("update-available", R"({"version":"0.3.0"})");
  listeners.record_emitted("spreadsheet:event", R"({"kind":"done"})");
  EXPECT_EQ(listeners.kept_payload("update-available"), R"({"version":"0.3.0"})");
  EXPECT_EQ(listeners.kept_payload("spreadsheet:event"), std::nullopt);
  // Still owed to a listener registered after another one was told.
  listeners.listen("update-available");
  EXPECT_EQ(listeners.kept_payload("update-available"), R"({"version":"0.3.0"})");
}

// Size and nesting are bounded before the message becomes a tree: copying or
// freeing 20,000 levels overflowed the stack, and a 256 MiB string was taken.
TEST_F(RouterFixture, DeepOrHugeMessagesAreRefusedBeforeTheDispatcher) {
  const auto deep = post(message_text("vrko_get_model", "provider", nested_arrays(20'000)));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), "IPC message refused: it nests deeper than 128 levels");

  const std::string huge(std::size_t{256} << 20, 'a');
  const auto big = post(message_text("vrko_get_model", "provider", '"' + huge + '"'));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "IPC message refused: it is larger than 128 MiB");

  const auto unreadable = read_ipc_message(nullptr, kToken);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error(), "IPC message refused: it could not be read as JSON");
}

// Below the bounds a message reaches the dispatcher: arguments nested up to
// the limit (counting the message's own three levels: itself, `m`, `args`),
// and a string as long as a large workbook's base64.
TEST_F(RouterFixture, MessagesWithinTheBoundsReachTheDispatcher) {
  const auto nested = post(message_text("vrko_get_model", "provider", nested_arrays(125)));
  ASSERT_FALSE(nested);
  EXPECT_TRUE(nested.error().starts_with("invalid args `provider` for command `vrko_get_model`"))
      << nested.error();
  const auto too_deep = post(message_text("vrko_get_model", "provider", nested_arrays(126)));
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error(), "IPC message refused: it nests deeper than 128 levels");

  const std::string workbook(std::size_t{40} << 20, 'A');  // a 30 MiB workbook as base64
  const auto saved = post(fmt::format(
      R"({{"t":"{}","m":{{"cmd":"spreadsheet_tool_result","args":{{"toolUseId":"none","content":"{}"}}}}}})",
      kToken, workbook));
  EXPECT_TRUE(saved) << saved.error();
}

}  // namespace
}  // namespace tabrelle::desktop
