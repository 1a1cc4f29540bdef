// An agent batch in the real application, against a model service faked on
// 127.0.0.1: the request sets values and a format, the edits land in the
// grid, the card offers them for review, and Accept writes the change log.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "fake_model_server.h"
#include "webdriver_session.h"

namespace tabrelle::apptest {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Send = std::function<void(const Json&)>;

// The model's first answer: a sentence, then the values and the header format.
void fill_and_format(const Json&, const Send& send) {
  send(FakeModelServer::message_start(900));
  send(FakeModelServer::text_start(0));
  send(FakeModelServer::text_delta(0, "I'll add a small "));
  send(FakeModelServer::text_delta(0, "<b>budget</b> table."));
  send(FakeModelServer::block_stop(0));
  FakeModelServer::tool_use(
      send, 1, "toolu_values", "set_range",
      {{"sheet", "Sheet1"},
       {"top_left", "A1"},
       {"values",
        Json::parse(
            R"J([["Item","Amount"],["Rent",1200],["Food",450],["Total","=SUM(B2:B3)"]])J")}});
  FakeModelServer::tool_use(send, 2, "toolu_format", "set_format",
                            {{"sheet", "Sheet1"},
                             {"range", "A1:B1"},
                             {"format", {{"bold", true}, {"background_color", "#dbeafe"}}}});
  FakeModelServer::message_end(send, "tool_use", 120);
}

// The second answer, after the page's read-back: the closing tool call.
void finish(const Json&, const Send& send) {
  send(FakeModelServer::message_start(1100));
  FakeModelServer::tool_use(send, 0, "toolu_done", "done",
                            {{"justification", "Added the budget with a bold header."}});
  FakeModelServer::message_end(send, "tool_use", 30);
}

// The tool results of a request, by tool-use id, parsed from their text.
std::map<std::string, Json> tool_results(const Json& request) {
  std::map<std::string, Json> out;
  for (const auto& message : request.value("messages", Json::array())) {
    if (!message.contains("content") || !message["content"].is_array()) continue;
    for (const auto& block : message["content"]) {
      if (block.value("type", "") != "tool_result") continue;
      Json content = block["content"];
      if (content.is_array() && !content.empty()) content = content[0].value("text", "");
      out[block.value("tool_use_id", "")] = Json::parse(content.get<std::string>(), nullptr, false);
    }
  }
  return out;
}

std::string page_text(WebDriverSession& session, const std::string& test_id) {
  const Json v = session.execute(
      "const e = document.querySelector('[data-testid=\"' + arguments[0] + '\"]');"
      "return e ? e.textContent : null;",
      Json::array({test_id}));
  return v.is_string() ? v.get<std::string>() : "";
}

TEST(AgentApp, ABatchFromTheFakeModelLandsInTheGridAndIsAccepted) {
  ASSERT_FALSE(app_binary().empty()) << "TABRELLE_APP is not set";
  FakeModelServer model({fill_and_format, finish});
  // The driver starts the application with this process's environment.
  ::setenv("TABRELLE_TEST_CLAUDE_API_BASE", model.base_url().c_str(), 1);
  TempHome home;
  WebDriverSession session(home);
  ::unsetenv("TABRELLE_TEST_CLAUDE_API_BASE");
  ASSERT_TRUE(session.driver_ready());
  ASSERT_EQ(session.open(app_binary()), "");
  ASSERT_TRUE(wait_until([&] { return is_page_url(session.get("/url")); }, 20s));
  const pid_t app_pid = static_cast<pid_t>(std::stoi(read_text(home.lock_file())));

  auto stored = session.execute_async(std::string(kCallHelper) + R"JS(
    (async () => [
      await call('vrko_set_setting', { key: 'api_choice', value: 'claude' }),
      await call('vrko_set_setting', { key: 'api_key_claude', value: 'sk-ant-api03-app-test' }),
    ])().then(done, (e) => done(String(e)));
  )JS");
  ASSERT_EQ(stored, Json::parse(R"([{"ok":null},{"ok":null}])")) << stored.dump();

  auto opened = session.execute_async(kClickNewBlank);
  ASSERT_EQ(opened, "clicked");
  ASSERT_TRUE(wait_until(
      [&] {
        return session.execute(
                   "const a = window.__tabrelle_automation; const g = a && a.grid();"
                   "return !!g && g.getSheetNames().length > 0;") == true;
      },
      20s));

  const auto take_screenshot = [&](const std::string& name) {
    const fs::path shot = home.root() / name;
    EXPECT_TRUE(session.screenshot(shot));
    if (const char* keep = std::getenv("TABRELLE_KEEP_SCREENSHOTS")) {
      fs::copy_file(shot, fs::path(keep) / name, fs::copy_options::overwrite_existing);
    }
  };

  // Typed keys stay in the composer even though the grid has just drawn.
  const std::string prompt = session.find("[data-testid=\"prompt-input\"]");
  ASSERT_TRUE(session.click(prompt));
  ASSERT_TRUE(session.type(prompt, "Add a small budget table with a bold header"));
  EXPECT_EQ(
      session.execute("return document.querySelector('[data-testid=\"prompt-input\"]').value;"),
      "Add a small budget table with a bold header");
  take_screenshot("agent-prompt-typed.png");
  ASSERT_TRUE(wait_until(
      [&] {
        return session.execute(
                   "return !document.querySelector('[data-testid=\"send-button\"]').disabled;") ==
               true;
      },
      5s));
  const std::string send = session.find("[data-testid=\"send-button\"]");
  ASSERT_TRUE(session.click(send));

  ASSERT_TRUE(wait_until([&] { return page_text(session, "batch-status") == "pending"; }, 30s))
      << page_text(session, "batch-status");

  // What the service saw: the key, the workbook and the request, then the
  // page's read-back of the written cells, with the formula calculated.
  const auto requests = model.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].api_key, "sk-ant-api03-app-test");
  EXPECT_EQ(requests[0].body.value("stream", false), true);
  const std::string first_prompt = requests[0].body["messages"][0].dump();
  EXPECT_NE(first_prompt.find("## Sheet: Sheet1"), std::string::npos) << first_prompt;
  EXPECT_NE(first_prompt.find("# User request\\nAdd a small budget table with a bold header"),
            std::string::npos)
      << first_prompt;
  const auto results = tool_results(requests[1].body);
  ASSERT_TRUE(results.contains("toolu_values")) << requests[1].body.dump();
  EXPECT_EQ(results.at("toolu_values"), Json::parse(R"J({"cells":[
      {"cell":"A1","value":"Item","formula":null},{"cell":"B1","value":"Amount","formula":null},
      {"cell":"A2","value":"Rent","formula":null},{"cell":"B2","value":1200,"formula":null},
      {"cell":"A3","value":"Food","formula":null},{"cell":"B3","value":450,"formula":null},
      {"cell":"A4","value":"Total","formula":null},{"cell":"B4","value":1650,"formula":"=SUM(B2:B3)"}]})J"));
  // The format call is not awaited by the agent; its answer does not reach the service.

  // The grid holds the values and the header's format.
  auto grid = session.execute(R"JS(
    const g = window.__tabrelle_automation.grid();
    const f = g.getCellFormat('Sheet1', 0, 1);
    return { b4: g.getCell('Sheet1', 3, 1), a2: g.getCell('Sheet1', 1, 0).value,
             bold: f.bold === true, background: f.background_color || null,
             a2bold: g.getCellFormat('Sheet1', 1, 0).bold === true };
  )JS");
  EXPECT_EQ(grid, Json::parse(R"J({"b4":{"value":1650,"formula":"=SUM(B2:B3)"},"a2":"Rent",
      "bold":true,"background":"#dbeafe","a2bold":false})J"))
      << grid.dump();

  // The card: the model's text as text, the edits with their count.
  EXPECT_EQ(page_text(session, "agent-reply"), "I'll add a small <b>budget</b> table.");
  EXPECT_EQ(session.execute(
                "return document.querySelectorAll('[data-testid=\"agent-reply\"] b').length;"),
            0);
  EXPECT_EQ(page_text(session, "batch-count"), "9 edits · Sheet1");
  EXPECT_EQ(page_text(session, "agent-justification"), "Added the budget with a bold header.");

  auto accepted = session.execute_async(R"JS(
    const done = arguments[arguments.length - 1];
    const button = [...document.querySelectorAll('button')].find((b) => b.innerText.trim() === 'Accept');
    if (!button) { done('no Accept button'); return; }
    button.click();
    const start = Date.now();
    const poll = () => {
      const status = document.querySelector('[data-testid="batch-status"]').textContent;
      if (status === 'accepted' || Date.now() - start > 10000) done(status); else setTimeout(poll, 50);
    };
    poll();
  )JS");
  EXPECT_EQ(accepted, "accepted");
  // The first batch of the tab asked for a title, which now names the tab.
  EXPECT_TRUE(wait_until(
      [&] {
        return session.execute("return document.body.innerText.includes('Monthly budget');") ==
               true;
      },
      15s));
  EXPECT_EQ(model.one_shot_requests(), 1);

  // The accepted batch is the change log's one line, beside the untitled draft.
  const fs::path drafts = home.root() / "data" / "com.tabrelle.desktop" / "untitled_sessions";
  Json logged;
  ASSERT_TRUE(wait_until(
      [&] {
        if (!fs::is_directory(drafts)) return false;
        for (const auto& entry : fs::directory_iterator(drafts)) {
          const std::string name = entry.path().filename();
          if (!name.ends_with(".changes.jsonl")) continue;
          logged = Json::parse(read_text(entry.path()), nullptr, false);
          return !logged.is_discarded();
        }
        return false;
      },
      10s));
  EXPECT_EQ(logged.value("status", ""), "accepted");
  EXPECT_EQ(logged["mutations"].size(), 9u);

  // Let the window draw the accepted card before the picture.
  std::this_thread::sleep_for(500ms);
  take_screenshot("agent.png");

  session.close();
  if (process_alive(app_pid)) ::kill(app_pid, SIGKILL);
}

}  // namespace
}  // namespace tabrelle::apptest
