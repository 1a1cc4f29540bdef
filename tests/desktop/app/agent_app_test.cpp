// An agent batch in the real application, against a model service faked on
// 127.0.0.1: the request sets values and a format, the edits land in the
// grid, the card offers them for review, and Accept writes the change log.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fake_model_server.h"
#include "model_settings.h"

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
  send(FakeModelServer::text_delta(0, "<b>budget</b> table.\nIt ends"));
  send(FakeModelServer::text_delta(0, " with a total."));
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

// Clicks Send once the composer enables it.
bool click_send(WebDriverSession& session) {
  const bool enabled = wait_until(
      [&] {
        return session.execute(
                   "return !document.querySelector('[data-testid=\"send-button\"]').disabled;") ==
               true;
      },
      kPatience);
  return enabled && session.click(session.find("[data-testid=\"send-button\"]"));
}

// Starts the application, chooses the Claude provider with a test key, opens
// a new blank workbook and waits for its grid.
void use_claude_on_a_blank_workbook(WebDriverSession& session, const TempHome& home,
                                    pid_t& app_pid) {
  ASSERT_TRUE(session.driver_ready());
  ASSERT_EQ(session.open(app_binary()), "");
  ASSERT_TRUE(wait_until([&] { return is_page_url(session.get("/url")); }, kPatience));
  app_pid = static_cast<pid_t>(std::stoi(read_text(home.lock_file())));
  ASSERT_NO_FATAL_FAILURE(choose_claude_with_test_key(session));

  ASSERT_TRUE(session.click_button_when_shown("New blank"));
  ASSERT_TRUE(wait_until(
      [&] {
        return session.execute(
                   "const a = window.__tabrelle_automation; const g = a && a.grid();"
                   "return !!g && g.getSheetNames().length > 0;") == true;
      },
      kPatience));
}

TEST(AgentApp, ABatchFromTheFakeModelLandsInTheGridAndIsAccepted) {
  ASSERT_FALSE(app_binary().empty()) << "TABRELLE_APP is not set";
  FakeModelServer model({fill_and_format, finish});
  // The driver starts the application with this process's environment.
  ::setenv("TABRELLE_TEST_CLAUDE_API_BASE", model.base_url().c_str(), 1);
  TempHome home;
  WebDriverSession session(home);
  ::unsetenv("TABRELLE_TEST_CLAUDE_API_BASE");
  pid_t app_pid = 0;
  ASSERT_NO_FATAL_FAILURE(use_claude_on_a_blank_workbook(session, home, app_pid));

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
  ASSERT_TRUE(click_send(session));

  ASSERT_TRUE(
      wait_until([&] { return page_text(session, "batch-status") == "pending"; }, kPatience))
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
  EXPECT_EQ(page_text(session, "agent-reply"),
            "I'll add a small <b>budget</b> table.\nIt ends with a total.");
  // Shown on two lines, as the model wrote it.
  EXPECT_EQ(
      session.execute("const r = document.querySelector('[data-testid=\"agent-reply\"]');"
                      "return [r.children.length, Math.round(r.getBoundingClientRect().height /"
                      " parseFloat(getComputedStyle(r).lineHeight))];"),
      Json::parse("[2, 2]"));
  EXPECT_EQ(session.execute(
                "return document.querySelectorAll('[data-testid=\"agent-reply\"] b').length;"),
            0);
  EXPECT_EQ(page_text(session, "batch-count"), "9 edits · Sheet1");
  EXPECT_EQ(page_text(session, "agent-justification"), "Added the budget with a bold header.");

  ASSERT_EQ(session.execute(R"JS(
    const button = [...document.querySelectorAll('button')].find((b) => b.innerText.trim() === 'Accept');
    if (button) button.click();
    return !!button;
  )JS"),
            true);
  EXPECT_TRUE(wait_until([&] { return page_text(session, "batch-status") == "accepted"; }))
      << page_text(session, "batch-status");
  // The first batch of the tab asked for a title, which now names the tab.
  EXPECT_TRUE(wait_until(
      [&] {
        return session.execute("return document.body.innerText.includes('Monthly budget');") ==
               true;
      },
      kPatience));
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
      kPatience));
  EXPECT_EQ(logged.value("status", ""), "accepted");
  EXPECT_EQ(logged["mutations"].size(), 9u);

  // Let the window draw the accepted card before the picture.
  std::this_thread::sleep_for(500ms);
  take_screenshot("agent.png");

  session.close();
  if (process_alive(app_pid)) ::kill(app_pid, SIGKILL);
}

// The tool calls a hostile model sends, one per turn, and the calls at the
// limits that a real edit may reach: the hostile ones are refused, the others
// run, and the page answers throughout.
struct HostileCall {
  const char* name;
  Json input;
  const char* refusal;  // the start of the refusal the model gets; null: it runs
  // Refused before the page saw it (past a size limit, or not JSON): the chat tells it.
  bool refused_unsent = false;
  const char* text = nullptr;  // the input as written, when it is not JSON
};

std::string row_list(int n, int step) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? "," : "") + std::to_string(1 + i * step);
  return out;
}

std::vector<HostileCall> hostile_calls() {
  return {
      {"insert_rows",
       {{"sheet", "Sheet1"}, {"before", 1}, {"count", 1e9}},
       "insert_rows: 1000000000 rows in one call"},
      {"hide_rows",
       {{"sheet", "Sheet1"}, {"rows", row_list(20000, 1)}},
       // The list as text is longer than any one text may be, which is refused first.
       "hide_rows: a text of 108893 characters",
       true},
      {"delete_rows",
       {{"sheet", "Sheet1"}, {"start", 1}, {"count", 9007199254740993ULL}},
       "delete_rows: 9007199254740992 rows in one call"},
      {"insert_columns",
       {{"sheet", "Sheet1"}, {"before", "A"}, {"count", 100000}},
       "insert_columns: 100000 columns in one call"},
      {"rename_sheet",
       {{"old_name", "Sheet1"}, {"new_name", "a/b:c*?[]"}},
       "rename_sheet: the name contains \"/\""},
      {"create_sheet",
       {{"name", std::string(5000, 'x')}},
       "create_sheet: the name is 5000 characters long"},
      // Ten MiB in one value: refused before it reaches the grid, the page answering all along.
      {"set_cell",
       {{"sheet", "Sheet1"}, {"cell", "A1"}, {"value", std::string(10 * 1024 * 1024, 'x')}},
       "set_cell: a text of 10485760 characters; at most 32767",
       true},
      // Numbers JSON has no words for: the input cannot be read at all.
      {"set_cell",
       {},
       "set_cell: the tool input is not valid JSON",
       true,
       R"({"sheet":"Sheet1","cell":"A1","value":NaN})"},
      {"set_cell",
       {},
       "set_cell: the tool input is not valid JSON",
       true,
       R"({"sheet":"Sheet1","cell":"A1","value":1e999})"},
      {"insert_rows", {{"sheet", "Sheet1"}, {"before", 2}, {"count", 500}}, nullptr},
      {"insert_columns", {{"sheet", "Sheet1"}, {"before", "B"}, {"count", 20}}, nullptr},
      {"hide_rows", {{"sheet", "Sheet1"}, {"rows", row_list(10, 2)}}, nullptr},
      {"set_row_height", {{"sheet", "Sheet1"}, {"rows", row_list(10, 3)}, {"height", 30}}, nullptr},
      {"set_column_width",
       {{"sheet", "Sheet1"}, {"columns", "A,C,E,G,I,K,M,O,Q,S"}, {"width", 90}},
       nullptr},
      {"show_rows", {{"sheet", "Sheet1"}, {"rows", row_list(10, 2)}}, nullptr},
      {"delete_rows", {{"sheet", "Sheet1"}, {"start", 2}, {"count", 500}}, nullptr},
      {"delete_columns", {{"sheet", "Sheet1"}, {"start", "B"}, {"count", 20}}, nullptr},
  };
}

TEST(AgentApp, HostileToolCallsAreRefusedAndThePageKeepsAnswering) {
  ASSERT_FALSE(app_binary().empty()) << "TABRELLE_APP is not set";
  const auto calls = hostile_calls();
  const auto refused = static_cast<std::size_t>(
      std::count_if(calls.begin(), calls.end(), [](const HostileCall& c) { return c.refusal; }));
  std::vector<FakeModelServer::Turn> turns;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    turns.push_back([&calls, i](const Json&, const Send& send) {
      // A pause between turns, so that the page's answers to the pings
      // interleave with the calls.
      std::this_thread::sleep_for(300ms);
      send(FakeModelServer::message_start(100));
      const std::string id = "toolu_h" + std::to_string(i);
      if (calls[i].text)
        FakeModelServer::tool_use_text(send, 0, id, calls[i].name, calls[i].text);
      else
        FakeModelServer::tool_use(send, 0, id, calls[i].name, calls[i].input);
      FakeModelServer::message_end(send, "tool_use", 20);
    });
  }
  turns.push_back(finish);
  FakeModelServer model(std::move(turns));
  ::setenv("TABRELLE_TEST_CLAUDE_API_BASE", model.base_url().c_str(), 1);
  TempHome home;
  WebDriverSession session(home);
  ::unsetenv("TABRELLE_TEST_CLAUDE_API_BASE");
  pid_t app_pid = 0;
  ASSERT_NO_FATAL_FAILURE(use_claude_on_a_blank_workbook(session, home, app_pid));
  // The longest gap between the page's own timer ticks, measured in the page.
  session.execute(R"JS(
    window.__stall = { max: 0, last: performance.now() };
    setInterval(() => {
      const now = performance.now();
      window.__stall.max = Math.max(window.__stall.max, now - window.__stall.last);
      window.__stall.last = now;
    }, 20);
    return null;
  )JS");

  const std::string prompt = session.find("[data-testid=\"prompt-input\"]");
  ASSERT_TRUE(session.click(prompt));
  ASSERT_TRUE(session.type(prompt, "Tidy the sheet"));
  ASSERT_TRUE(click_send(session));

  // Pings until the batch is over: each is a script the page runs and answers.
  // The refused calls come first; the page cannot be further on than the
  // model, so a ping answered before the model was asked for its first call
  // that runs falls within them.
  std::chrono::steady_clock::duration longest_ping{}, longest_refused_ping{};
  int pings = 0;
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto sent = std::chrono::steady_clock::now();
    const Json status = session.execute(
        "const e = document.querySelector('[data-testid=\"batch-status\"]');"
        "return e ? e.textContent : null;");
    const auto took = std::chrono::steady_clock::now() - sent;
    longest_ping = std::max(longest_ping, took);
    if (model.requests().size() <= refused)
      longest_refused_ping = std::max(longest_refused_ping, took);
    ++pings;
    if (status == "pending") break;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(page_text(session, "batch-status"), "pending");
  const double page_stall_ms = session.execute("return window.__stall.max;").get<double>();
  const auto ms = [](auto d) {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
  };
  std::printf(
      "hostile tool calls: %d pings, longest ping %lld ms during the refused calls, %lld ms in "
      "all; longest gap between the page's 20 ms timer ticks %.0f ms\n",
      pings, ms(longest_refused_ping), ms(longest_ping), page_stall_ms);
  EXPECT_LT(ms(longest_refused_ping), 1000) << "the page stopped answering";

  // What the model heard: a refusal for each hostile call, "ok" for the others.
  const auto requests = model.requests();
  ASSERT_EQ(requests.size(), calls.size() + 1);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const auto results = tool_results(requests[i + 1].body);
    const std::string id = "toolu_h" + std::to_string(i);
    ASSERT_TRUE(results.contains(id)) << id;
    const Json& result = results.at(id);
    if (calls[i].refusal) {
      EXPECT_TRUE(result.is_object() && result.value("error", "").starts_with(calls[i].refusal))
          << calls[i].name << ": " << result.dump();
    } else {
      EXPECT_TRUE(result.is_discarded()) << calls[i].name << ": " << result.dump();  // "ok"
    }
  }

  // The chat tells each call refused before the page saw it, in the agent's
  // turn and the order of the calls, with the words the model got.
  const Json lines = session.execute(
      "return [...document.querySelectorAll('[data-testid=\"refused-call\"]')]"
      ".map((e) => e.textContent);");
  std::vector<std::string> told;
  for (const HostileCall& call : calls)
    if (call.refused_unsent) told.push_back(std::string("Refused ") + call.refusal);
  ASSERT_TRUE(lines.is_array() && lines.size() == told.size()) << lines.dump();
  for (std::size_t i = 0; i < told.size(); ++i)
    EXPECT_TRUE(lines[i].get<std::string>().starts_with(told[i]))
        << told[i] << " in " << lines.dump();

  // The grid: the sheet keeps its name and its size, no sheet was added, and
  // the rows hidden and shown again are visible.
  auto grid = session.execute(R"JS(
    const g = window.__tabrelle_automation.grid();
    const sheet = g.getWorkbookSnapshot().sheets;
    const first = Object.values(sheet)[0];
    return { names: g.getSheetNames(), rows: first.rowCount, columns: first.columnCount,
             hidden: Object.values(first.rowData ?? {}).filter((r) => r.hd === 1).length };
  )JS");
  EXPECT_EQ(grid["names"], Json::array({"Sheet1"})) << grid.dump();
  EXPECT_EQ(grid["hidden"], 0) << grid.dump();
  EXPECT_LT(grid["rows"].get<int>(), 20000) << grid.dump();
  EXPECT_LT(grid["columns"].get<int>(), 2000) << grid.dump();

  std::this_thread::sleep_for(500ms);
  const fs::path shot = home.root() / "agent-hostile.png";
  EXPECT_TRUE(session.screenshot(shot));
  if (const char* keep = std::getenv("TABRELLE_KEEP_SCREENSHOTS"))
    fs::copy_file(shot, fs::path(keep) / "agent-hostile.png", fs::copy_options::overwrite_existing);

  session.close();
  if (process_alive(app_pid)) ::kill(app_pid, SIGKILL);
}

}  // namespace
}  // namespace tabrelle::apptest
