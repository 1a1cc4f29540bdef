// What the session keeps of each request, in the real application against a
// model service faked on 127.0.0.1: a request that failed after an edit, one
// the person stopped and one that failed before any edit come back after a
// restart with their prompts, texts, errors and edits, still open to review;
// accepting after a save marks the tab unsaved and the next save writes the
// batch's format; a workbook saved without a request is a recent session; an
// agent's row insert leaves the person's selection on their cells.
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "budget_review_fixture.h"

namespace tabrelle::apptest {
namespace {

using namespace std::chrono_literals;
using Send = std::function<void(const Json&)>;
using Turn = FakeModelServer::Turn;

const std::string kSheet = kBudgetSheet;
const std::string kShift = "\xEE\x80\x88";  // U+E008

// A turn that says `text` and makes one tool call; the batch goes on after it.
Turn call_turn(const std::string& text, const std::string& tool, const Json& input) {
  return [text, tool, input](const Json&, const Send& send) {
    send(FakeModelServer::message_start(500));
    send(FakeModelServer::text_start(0));
    send(FakeModelServer::text_delta(0, text));
    send(FakeModelServer::block_stop(0));
    FakeModelServer::tool_use(send, 1, "toolu_" + tool, tool, input);
    FakeModelServer::message_end(send, "tool_use", 40);
  };
}

Turn done_turn() {
  return [](const Json&, const Send& send) {
    send(FakeModelServer::message_start(600));
    FakeModelServer::tool_use(send, 0, "toolu_done", "done", {{"justification", "Done it."}});
    FakeModelServer::message_end(send, "tool_use", 20);
  };
}

// The service gives up in the middle of its answer.
Turn overloaded_turn() {
  return [](const Json&, const Send& send) {
    send(FakeModelServer::message_start(500));
    send({{"type", "error"}, {"error", {{"type", "overloaded_error"}, {"message", "Overloaded"}}}});
  };
}

// A reply streamed slowly for about four seconds (the person stops it).
Turn slow_turn() {
  return [](const Json&, const Send& send) {
    send(FakeModelServer::message_start(500));
    send(FakeModelServer::text_start(0));
    for (int i = 0; i < 80; ++i) {
      send(FakeModelServer::text_delta(0, "piece" + std::to_string(i) + " "));
      std::this_thread::sleep_for(50ms);
    }
    send(FakeModelServer::block_stop(0));
    FakeModelServer::message_end(send, "end_turn", 40);
  };
}

Json one_cell(const std::string& text) {
  return Json::array({Json::array({text})});
}

std::vector<Turn> turns_for_this_test() {
  const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  if (name.starts_with("Failed")) {
    return {
        // A value, then the service fails.
        call_turn("Writing A9. ", "set_range",
                  {{"sheet", kSheet}, {"top_left", "A9"}, {"values", one_cell("before failure")}}),
        overloaded_turn(),
        // A value, then a reply the person stops.
        call_turn("Writing A10. ", "set_range",
                  {{"sheet", kSheet}, {"top_left", "A10"}, {"values", one_cell("before stop")}}),
        slow_turn(),
        // A failure before anything else.
        overloaded_turn()};
  }
  if (name.starts_with("ASaveWhile")) {
    return {
        call_turn("Formatting the header. ", "set_format",
                  {{"sheet", kSheet},
                   {"range", "A1:B1"},
                   {"format",
                    {{"bold", true}, {"background_color", "#dbeafe"}, {"vertical_align", "top"}}}}),
        done_turn()};
  }
  if (name.starts_with("AnAgent")) {
    return {call_turn("Adding a row at the top. ", "insert_rows",
                      {{"sheet", kSheet}, {"before", 1}, {"count", 1}}),
            done_turn()};
  }
  return {};
}

struct SessionRecordApp : BudgetReviewApp {
  SessionRecordApp() : BudgetReviewApp(turns_for_this_test()) {}

  // The text of the n-th element with this test id ("" when there is none).
  std::string text_of(const std::string& test_id, int n = 0) {
    const Json v = page("const e = document.querySelectorAll('[data-testid=\"" + test_id +
                        "\"]')[" + std::to_string(n) + "]; return e ? e.textContent : '';");
    return v.is_string() ? v.get<std::string>() : "";
  }

  // The texts each agent bubble shows with this test id ("" where it has none).
  Json per_bubble(const std::string& test_id) {
    return page(
        "return [...document.querySelectorAll('[data-testid=\"agent-bubble\"]')].map((b) => {"
        " const e = b.querySelector('[data-testid=\"" +
        test_id + "\"]'); return e ? e.textContent : ''; });");
  }

  Json cell(int row, int col) {
    return page("return window.__tabrelle_automation.grid().getCell(" + Json(kSheet).dump() + ", " +
                std::to_string(row) + ", " + std::to_string(col) + ")?.value ?? null;");
  }

  Json selection() {
    return page("return window.__tabrelle_automation.grid().getActiveSelection();");
  }

  bool dirty() {
    return page("return !!document.querySelector('[data-testid=\"tab-dirty\"]');") == true;
  }

  // The roles of the session's stored messages.
  Json stored_roles(const std::string& session_id) {
    return session->execute_async(
        std::string(kCallHelper) + "call('spreadsheet_session_get_messages', { sessionId: " +
        Json(session_id).dump() + " }).then((r) => done(r.ok ? r.ok.map((m) => m.role) : r));");
  }

  // Ends the application as a crash would and starts it again in the same home.
  void restart() {
    session->close();
    ::kill(app_pid, SIGKILL);
    ASSERT_TRUE(wait_until([&] { return !process_alive(app_pid); }, 20s));
    ASSERT_NO_FATAL_FAILURE(launch(app_binary()));
  }

  // Resumes the recent session of the workbook from the sidebar.
  void resume_from_sidebar() {
    ASSERT_TRUE(page_reaches("return document.querySelectorAll('[data-session-id]').length;", 1));
    ASSERT_EQ(
        page("const i = document.querySelector('[data-session-id]'); i.click(); return true;"),
        true);
    ASSERT_TRUE(page_reaches(kGridDrawn, true));
  }
};

TEST_F(SessionRecordApp, FailedAndStoppedRequestsStayInTheSessionAcrossARestart) {
  const std::string tab_id = page("return window.__tabrelle_automation.activeTabId();");

  // A value lands, then the service fails: the edit stays for review and the tab is unsaved.
  ASSERT_NO_FATAL_FAILURE(ask("Fill A9"));
  ASSERT_TRUE(wait_until([&] { return !text_of("agent-error", 0).empty(); }, 30s));
  EXPECT_EQ(cell(8, 0), "before failure");
  EXPECT_TRUE(dirty());

  // A value lands, then the person stops the reply.
  ASSERT_NO_FATAL_FAILURE(ask("Fill A10 and explain"));
  ASSERT_TRUE(wait_until(
      [&] { return text_of("agent-reply", 1).find("piece3 ") != std::string::npos; }, 30s))
      << text_of("agent-reply", 1);
  ASSERT_EQ(page("const b = document.querySelector('[data-testid=\"stop-button\"]');"
                 "if (b) b.click(); return !!b;"),
            true);
  ASSERT_TRUE(wait_until([&] { return !text_of("batch-stopped").empty(); }, 20s));
  EXPECT_EQ(text_of("batch-stopped"),
            "Stopped before the agent finished. The 1 edit it made is kept for review.");
  EXPECT_NE(text_of("status-bar").find("Stopped · 1 edit pending review"), std::string::npos)
      << text_of("status-bar");
  EXPECT_EQ(cell(9, 0), "before stop");

  // The service fails before anything else.
  ASSERT_NO_FATAL_FAILURE(ask("Sum the column"));
  ASSERT_TRUE(wait_until([&] { return !text_of("agent-error", 1).empty(); }, 30s));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(painted_screenshot("session-record-before-restart.png"));
  const Json errors = per_bubble("agent-error");
  const Json replies = per_bubble("agent-reply");
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0], "Writing A9.");
  // What streamed before the Stop stays.
  EXPECT_TRUE(replies[1].get<std::string>().starts_with("Writing A10. piece0 piece1 piece2 piece3"))
      << replies.dump();
  EXPECT_EQ(replies[2], "");

  // The person saves; every request is in the store before the restart.
  ASSERT_TRUE(save_with_keyboard());
  ASSERT_TRUE(wait_until(
      [&] {
        const Json roles = stored_roles(tab_id);
        return roles.is_array() && std::count(roles.begin(), roles.end(), "agent_batch") == 3;
      },
      20s))
      << stored_roles(tab_id).dump();
  EXPECT_EQ(stored_roles(tab_id), Json::parse(R"(["user","agent_text","agent_batch","user",
      "agent_text","agent_batch","user","agent_batch"])"));

  ASSERT_NO_FATAL_FAILURE(restart());
  ASSERT_NO_FATAL_FAILURE(resume_from_sidebar());
  ASSERT_TRUE(
      page_reaches("return document.querySelectorAll('[data-testid=\"user-bubble\"]').length;", 3));
  EXPECT_EQ(page("return [...document.querySelectorAll('[data-testid=\"user-bubble\"]')]"
                 ".map((b) => b.textContent);"),
            Json::parse(R"(["Fill A9","Fill A10 and explain","Sum the column"])"));
  EXPECT_EQ(per_bubble("agent-reply"), replies);
  EXPECT_EQ(per_bubble("agent-error"), errors);
  EXPECT_NE(errors[0].get<std::string>().find("Overloaded"), std::string::npos) << errors.dump();
  EXPECT_EQ(errors[1], "");
  EXPECT_EQ(errors[2], errors[0]);
  EXPECT_EQ(
      per_bubble("batch-stopped"),
      Json::parse(
          R"(["","Stopped before the agent finished. The 1 edit it made is kept for review.",""])"));
  // Both batches with edits are pending review, with their buttons.
  EXPECT_EQ(page("return [...document.querySelectorAll('[data-testid=\"batch-status\"]')]"
                 ".map((e) => e.textContent);"),
            Json::parse(R"(["pending","pending"])"));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(painted_screenshot("session-record-resumed.png"));

  // The saved edits are in the grid, and the failed request's edit can still be rejected.
  ASSERT_TRUE(wait_until([&] { return cell(8, 0) == "before failure"; }, 20s));
  EXPECT_EQ(cell(9, 0), "before stop");
  ASSERT_TRUE(click_card_button(0, "Reject"));
  ASSERT_TRUE(wait_until([&] { return text_of("batch-status", 0) == "rejected"; }, 10s));
  EXPECT_EQ(cell(8, 0), nullptr);
  EXPECT_EQ(cell(9, 0), "before stop");
}

TEST_F(SessionRecordApp,
       ASaveWhileABatchIsPendingWritesWhatTheGridShowsAndRejectMarksTheTabUnsaved) {
  ASSERT_NO_FATAL_FAILURE(ask("Make the header stand out"));
  ASSERT_TRUE(wait_until([&] { return text_of("batch-status") == "pending"; }, 30s));
  // The card names every part of the format.
  ASSERT_EQ(page("document.querySelector('[data-testid=\"batch-count\"]').click(); return true;"),
            true);
  ASSERT_TRUE(wait_until([&] { return !text_of("diff-row").empty(); }, 5s));
  EXPECT_EQ(text_of("diff-row"), "A1:B1fmtbold + fill #dbeafe + valign top");
  EXPECT_TRUE(painted_screenshot("session-record-format-card.png"));

  const Json before = Json::parse(R"({"A1":{"bold":true,"background":null},
      "B1":{"bold":false,"background":"#ffff00"}})");
  const Json header = Json::parse(R"({"A1":{"bold":true,"background":"#dbeafe"},
      "B1":{"bold":true,"background":"#dbeafe"}})");
  const auto file_holds = [&](const Json& expected) {
    return wait_until([&] { return file_styles({"A1", "B1"}) == expected; }, 10s);
  };
  // The grid shows the pending batch's format: the save writes it.
  ASSERT_TRUE(save_with_keyboard());
  EXPECT_FALSE(dirty());
  EXPECT_TRUE(file_holds(header)) << file_styles({"A1", "B1"}).dump();
  // Rejected, the grid no longer holds what the file does: the tab says so, and the next save
  // gives the header its own format back.
  ASSERT_TRUE(click_card_button(0, "Reject"));
  ASSERT_TRUE(wait_until([&] { return text_of("batch-status") == "rejected"; }, 10s));
  EXPECT_TRUE(wait_until([&] { return dirty(); }, 5s));
  EXPECT_TRUE(painted_screenshot("session-record-rejected-unsaved.png"));
  ASSERT_TRUE(save_with_keyboard());
  EXPECT_TRUE(file_holds(before)) << file_styles({"A1", "B1"}).dump();
}

TEST_F(SessionRecordApp, AWorkbookSavedWithoutARequestIsARecentSessionAcrossARestart) {
  ASSERT_TRUE(wait_for("[data-testid=\"sessions-empty\"]"));
  EXPECT_EQ(text_of("sessions-empty"),
            "No recent sessions yet. An open workbook is listed here once you save it or send a "
            "request.");
  ASSERT_TRUE(save_with_keyboard());
  ASSERT_TRUE(
      page_reaches("return document.querySelectorAll('[data-session-id]').length;", 1, 10s));
  EXPECT_NE(page("return document.querySelector('[data-session-id]').textContent;")
                .get<std::string>()
                .find("budget.xlsx"),
            std::string::npos);
  EXPECT_TRUE(painted_screenshot("session-record-saved-listed.png"));

  ASSERT_NO_FATAL_FAILURE(restart());
  ASSERT_NO_FATAL_FAILURE(resume_from_sidebar());
  EXPECT_NE(page("return document.querySelector('[data-tab-id]')?.textContent ?? '';")
                .get<std::string>()
                .find("budget.xlsx"),
            std::string::npos);
  EXPECT_TRUE(wait_until([&] { return cell(0, 0) == "Item"; }, 20s));
  EXPECT_TRUE(painted_screenshot("session-record-saved-resumed.png"));
}

TEST_F(SessionRecordApp, AnAgentRowInsertLeavesThePersonsSelectionOnTheirCells) {
  // B2:C3, chosen with the keyboard.
  ASSERT_NO_FATAL_FAILURE(go_to(1, 1));
  ASSERT_FALSE(session
                   ->post("/actions", key_actions({{"down", kShift},
                                                   {"down", kRight},
                                                   {"up", kRight},
                                                   {"down", kDown},
                                                   {"up", kDown},
                                                   {"up", kShift}}))
                   .contains("error"));
  const auto chosen = [&](int first_row) {
    return Json{{"sheet", kSheet},
                {"startRow", first_row},
                {"startCol", 1},
                {"endRow", first_row + 1},
                {"endCol", 2}};
  };
  ASSERT_TRUE(wait_until([&] { return selection() == chosen(1); }, 5s)) << selection().dump();

  ASSERT_NO_FATAL_FAILURE(ask("Add a row at the top"));
  ASSERT_TRUE(wait_until([&] { return text_of("batch-status") == "pending"; }, 30s));
  EXPECT_EQ(cell(1, 0), "Item");
  // The person's cells moved down with the insert; the selection went with them.
  EXPECT_EQ(selection(), chosen(2));
  EXPECT_TRUE(wait_until(
      [&] { return text_of("selection-chip") == "Selected: " + kSheet + "!B3:C4 (4 cells)"; }, 10s))
      << text_of("selection-chip");
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(painted_screenshot("session-record-selection-after-insert.png"));

  ASSERT_NO_FATAL_FAILURE(ask("Fill the selection"));
  ASSERT_TRUE(wait_until([&] { return model.requests().size() >= 3; }, 30s));
  const auto focus_of = [&](std::size_t request) {
    return model.requests()[request].body["messages"][0].dump();
  };
  EXPECT_NE(focus_of(0).find("The user has selected " + kSheet + "!B2:C3 (4 cells)"),
            std::string::npos)
      << focus_of(0);
  const std::string next = focus_of(2);
  EXPECT_NE(next.find("The user has selected " + kSheet + "!B3:C4 (4 cells)"), std::string::npos)
      << next;
  EXPECT_EQ(next.find("The user has selected " + kSheet + "!A"), std::string::npos) << next;
}

}  // namespace
}  // namespace tabrelle::apptest
