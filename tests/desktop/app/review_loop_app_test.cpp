// The review loop in the real application, against a model service faked on
// 127.0.0.1: a batch that formats a workbook's header is accepted, undone,
// redone, and a second one rejected; after each step the grid's cell styles
// are compared with what the saved file holds (read by openpyxl, not by the
// page), and the restore brings back the header's own prior format.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "batch_card_app.h"
#include "fake_model_server.h"
#include "model_settings.h"

namespace tabrelle::apptest {
namespace {

using namespace std::chrono_literals;
using Send = std::function<void(const Json&)>;

const fs::path kSource = fs::path(TABRELLE_SOURCE_DIR);
const fs::path kFixture = kSource / "web/src/xlsx/fixtures/lo-budget.xlsx";
const fs::path kTools = kSource / "tests/desktop/app/workbook_tools.py";
const std::string kSheet = "Budget 2024";

// A turn that formats `range` and then a turn that closes the batch.
std::vector<FakeModelServer::Turn> format_batch(const std::string& range, const Json& format) {
  return {[range, format](const Json&, const Send& send) {
            send(FakeModelServer::message_start(500));
            send(FakeModelServer::text_start(0));
            send(FakeModelServer::text_delta(0, "Formatting the header."));
            send(FakeModelServer::block_stop(0));
            FakeModelServer::tool_use(send, 1, "toolu_format", "set_format",
                                      {{"sheet", kSheet}, {"range", range}, {"format", format}});
            FakeModelServer::message_end(send, "tool_use", 40);
          },
          [](const Json&, const Send& send) {
            send(FakeModelServer::message_start(600));
            FakeModelServer::tool_use(send, 0, "toolu_done", "done",
                                      {{"justification", "Formatted the header."}});
            FakeModelServer::message_end(send, "tool_use", 20);
          }};
}

std::vector<FakeModelServer::Turn> two_batches() {
  auto turns = format_batch("A1:B1", {{"bold", true}, {"background_color", "#dbeafe"}});
  for (auto& t : format_batch("A2:B2", {{"bold", true}, {"background_color", "#fde68a"}}))
    turns.push_back(std::move(t));
  return turns;
}

// A reply streamed in small pieces for about three seconds, then an edit: a
// Stop during the text must keep the edit out of the grid.
std::vector<FakeModelServer::Turn> slow_reply() {
  return {[](const Json&, const Send& send) {
    send(FakeModelServer::message_start(500));
    send(FakeModelServer::text_start(0));
    for (int i = 0; i < 60; ++i) {
      send(FakeModelServer::text_delta(0, "piece" + std::to_string(i) + " "));
      std::this_thread::sleep_for(50ms);
    }
    send(FakeModelServer::block_stop(0));
    FakeModelServer::tool_use(
        send, 1, "toolu_late", "set_range",
        {{"sheet", kSheet}, {"top_left", "A9"}, {"values", Json::parse(R"([["after stop"]])")}});
    FakeModelServer::message_end(send, "tool_use", 40);
  }};
}

// One batch that writes 10,000 cells (100 rows by 100 columns from A1).
Json big_block() {
  Json rows = Json::array();
  for (int r = 0; r < 100; ++r) {
    Json row = Json::array();
    for (int c = 0; c < 100; ++c) row.push_back(r * 100 + c);
    rows.push_back(row);
  }
  return rows;
}

std::vector<FakeModelServer::Turn> big_batch() {
  return {[](const Json&, const Send& send) {
            send(FakeModelServer::message_start(500));
            FakeModelServer::tool_use(
                send, 0, "toolu_big", "set_range",
                {{"sheet", kSheet}, {"top_left", "A1"}, {"values", big_block()}});
            FakeModelServer::message_end(send, "tool_use", 40);
          },
          format_batch("A1", {{"bold", true}})[1]};
}

std::vector<FakeModelServer::Turn> turns_for_this_test() {
  const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  if (name.starts_with("Stop")) return slow_reply();
  if (name.starts_with("Undo")) return big_batch();
  return two_batches();
}

struct ReviewLoopApp : BatchCardApp {
  FakeModelServer model{turns_for_this_test()};
  ScopedEnv claude_base{"TABRELLE_TEST_CLAUDE_API_BASE", model.base_url()};
  fs::path book = home.root() / "budget.xlsx";

  void SetUp() override {
    BatchCardApp::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(choose_claude_with_test_key(*session));
    fs::copy_file(kFixture, book);
    ASSERT_NO_FATAL_FAILURE(open_through_dialog(book));
    ASSERT_TRUE(
        page_reaches("const a = window.__tabrelle_automation; const g = a && a.grid();"
                     "return !!g && g.getSheetNames().includes('Budget 2024');",
                     true));
  }

  // The bold and fill of the cells as the grid holds them.
  Json grid_styles(const std::vector<std::string>& cells) {
    return page(R"JS(
      const g = window.__tabrelle_automation.grid();
      const out = {};
      for (const ref of )JS" +
                Json(cells).dump() + R"JS() {
        const col = ref.charCodeAt(0) - 65, row = Number(ref.slice(1)) - 1;
        const f = g.getCellFormat('Budget 2024', row, col) || {};
        out[ref] = { bold: f.bold === true,
                     background: f.background_color ? f.background_color.toLowerCase() : null };
      }
      return out;
    )JS");
  }

  Json file_styles(const std::vector<std::string>& cells) {
    std::string args;
    for (const auto& c : cells) args += " " + c;
    return Json::parse(command_output("/usr/bin/python3 '" + kTools.string() + "' styles '" +
                                      book.string() + "' '" + kSheet + "'" + args),
                       nullptr, false);
  }

  // Saves with Ctrl+S and waits until the file on disk holds `expected`,
  // which must also be what the grid shows.
  void expect_saved(const Json& expected, const std::string& step) {
    std::vector<std::string> cells;
    for (auto it = expected.begin(); it != expected.end(); ++it) cells.push_back(it.key());
    EXPECT_EQ(grid_styles(cells), expected) << step << ": grid";
    ASSERT_FALSE(
        session
            ->post("/actions", key_actions({{"down", kControl}, {"type", "s"}, {"up", kControl}}))
            .contains("error"));
    Json on_disk;
    const bool reached = wait_until(
        [&] {
          on_disk = file_styles(cells);
          return on_disk == expected;
        },
        10s);
    EXPECT_TRUE(reached) << step << ": file holds " << on_disk.dump() << ", expected "
                         << expected.dump();
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(painted_screenshot("review-" + step + ".png"));
  }
};

TEST_F(ReviewLoopApp, AcceptUndoRedoAndRejectKeepTheGridAndTheSavedFileAlike) {
  const Json before = Json::parse(R"({"A1":{"bold":true,"background":null},
      "B1":{"bold":false,"background":"#ffff00"},"A2":{"bold":false,"background":null},
      "B2":{"bold":false,"background":null}})");
  EXPECT_EQ(file_styles({"A1", "B1", "A2", "B2"}), before);
  Json header = before;
  header["A1"] = {{"bold", true}, {"background", "#dbeafe"}};
  header["B1"] = {{"bold", true}, {"background", "#dbeafe"}};

  ASSERT_NO_FATAL_FAILURE(ask("Make the header bold and blue"));
  ASSERT_TRUE(wait_until([&] { return status(0) == "pending"; }, 30s)) << status(0);
  ASSERT_TRUE(click_card_button(0, "Accept"));
  ASSERT_TRUE(wait_until([&] { return status(0) == "accepted"; }, 10s)) << status(0);
  ASSERT_NO_FATAL_FAILURE(expect_saved(header, "accepted"));

  ASSERT_TRUE(click_card_button(0, "Undo"));
  ASSERT_TRUE(wait_until([&] { return status(0) != "accepted"; }, 10s));
  const std::string undone = status(0);
  ASSERT_NO_FATAL_FAILURE(expect_saved(before, "undone"));

  ASSERT_TRUE(click_card_button(0, "Redo")) << undone;
  ASSERT_TRUE(wait_until([&] { return status(0) == "accepted"; }, 10s)) << status(0);
  ASSERT_NO_FATAL_FAILURE(expect_saved(header, "redone"));

  // A second batch, rejected: the first one's format stays, the second's goes.
  ASSERT_NO_FATAL_FAILURE(ask("Highlight the first row of data"));
  ASSERT_TRUE(wait_until([&] { return status(1) == "pending"; }, 30s)) << status(1);
  EXPECT_EQ(grid_styles({"A2"})["A2"], Json::parse(R"({"bold":true,"background":"#fde68a"})"));
  ASSERT_TRUE(click_card_button(1, "Reject"));
  ASSERT_TRUE(wait_until([&] { return status(1) == "rejected"; }, 10s)) << status(1);
  ASSERT_NO_FATAL_FAILURE(expect_saved(header, "rejected"));
}

// Stop while the reply streams: the text stops growing, the reply ends,
// and the edit the model sends afterwards never reaches the grid.
// The time from the click to the last streamed piece painted is printed.
TEST_F(ReviewLoopApp, StopDuringAStreamedReplyLandsNoLaterEdit) {
  ASSERT_NO_FATAL_FAILURE(ask("Explain the budget, then fill A9"));
  ASSERT_TRUE(
      page_reaches("const e = document.querySelector('[data-testid=\"agent-reply\"]');"
                   "return !!e && e.textContent.includes('piece5 ');",
                   true, 20s));
  // Each change of the reply's text is stamped at the frame that paints it.
  const Json stopped_at = page(R"JS(
    window.__paints = [];
    const reply = document.querySelector('[data-testid="agent-reply"]');
    new MutationObserver(() => requestAnimationFrame(() => window.__paints.push(performance.now())))
        .observe(reply, { subtree: true, childList: true, characterData: true });
    const stop = document.querySelector('[data-testid="stop-button"]');
    const t = performance.now();
    stop.click();
    return t;
  )JS");
  ASSERT_TRUE(stopped_at.is_number());
  // The reply ends: the composer's Send comes back in place of Stop.
  EXPECT_TRUE(
      page_reaches("return !document.querySelector('[data-testid=\"stop-button\"]') && "
                   "!!document.querySelector('[data-testid=\"send-button\"]');",
                   true, 10s));
  const Json text_at_stop =
      page("return document.querySelector('[data-testid=\"agent-reply\"]').textContent;");
  // Past the time the model would have sent the edit.
  std::this_thread::sleep_for(4s);
  EXPECT_EQ(page("return document.querySelector('[data-testid=\"agent-reply\"]')"
                 ".textContent;"),
            text_at_stop);
  EXPECT_EQ(page("return window.__tabrelle_automation.grid().getCell('Budget 2024', 8, 0)?.value "
                 "?? null;"),
            Json(nullptr))
      << "an edit landed after Stop";
  const Json paints = page("return window.__paints;");
  double last = stopped_at.get<double>();
  for (const auto& p : paints) last = std::max(last, p.get<double>());
  std::printf("stop: %zu repaints of the reply after the click, the last %.1f ms after it\n",
              paints.size(), last - stopped_at.get<double>());
  EXPECT_TRUE(painted_screenshot("review-stopped.png"));
}

// A hand edit marks the tab unsaved; closing it asks first. Cancel keeps the
// tab and its edit, Discard closes it and leaves the file as it was.
TEST_F(ReviewLoopApp, AHandEditMarksTheTabAndClosingItAsks) {
  const std::string dirty = "return !!document.querySelector('[data-testid=\"tab-dirty\"]');";
  ASSERT_TRUE(page_reaches(dirty, false));
  const auto written = fs::last_write_time(book);
  std::this_thread::sleep_for(1500ms);  // the workbook's content is drawn after the canvas
  go_to(8, 0);
  ASSERT_FALSE(session->post("/actions", key_actions({{"type", "h"}})).contains("error"));
  std::this_thread::sleep_for(300ms);  // the first key opens the cell editor
  ASSERT_FALSE(
      session->post("/actions", key_actions({{"type", "and"}, {"down", kEnter}, {"up", kEnter}}))
          .contains("error"));
  ASSERT_TRUE(page_reaches(dirty, true, 5s));
  EXPECT_TRUE(painted_screenshot("review-dirty-tab.png"));

  const std::string close =
      "const b = document.querySelector('[aria-label=\"Close session\"]'); if (b) b.click(); "
      "return !!b;";
  const std::string dialog =
      "return !!document.querySelector('[role=\"dialog\"][aria-label=\"Unsaved changes\"]');";
  const std::string tabs = "return document.querySelectorAll('[data-tab-id]').length;";
  ASSERT_EQ(page(close), true);
  ASSERT_TRUE(page_reaches(dialog, true, 5s));
  EXPECT_TRUE(painted_screenshot("review-close-asks.png"));
  ASSERT_TRUE(click_button("Cancel"));
  ASSERT_TRUE(page_reaches(dialog, false, 5s));
  EXPECT_EQ(page(tabs), 1);
  EXPECT_EQ(page("return window.__tabrelle_automation.grid().getCell('Budget 2024', 8, 0).value;"),
            "hand");

  ASSERT_EQ(page(close), true);
  ASSERT_TRUE(page_reaches(dialog, true, 5s));
  ASSERT_TRUE(click_button("Discard"));
  EXPECT_TRUE(page_reaches(tabs, 0, 5s));
  EXPECT_EQ(fs::last_write_time(book), written);
}

// Undo of a 10,000-cell batch, from the click to the grid repainted, beside the
// grid's own write of the same cells to repainted in the same run: printed.
TEST_F(ReviewLoopApp, UndoOfATenThousandCellBatchIsTimed) {
  ASSERT_NO_FATAL_FAILURE(ask("Fill a 100 by 100 block"));
  ASSERT_TRUE(wait_until([&] { return status(0) == "pending"; }, 60s)) << status(0);
  ASSERT_TRUE(click_card_button(0, "Accept"));
  ASSERT_TRUE(wait_until([&] { return status(0) == "accepted"; }, 10s)) << status(0);
  EXPECT_EQ(
      page("return window.__tabrelle_automation.grid().getCell('Budget 2024', 99, 99).value;"),
      9999);
  EXPECT_TRUE(painted_screenshot("review-big-accepted.png"));

  // Both waits end at the second frame after the grid holds the new cells.
  const std::string repainted = R"JS(
    const until = (test, done, t0) => {
      const tick = () => {
        if (!test()) { requestAnimationFrame(tick); return; }
        requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - t0)));
      };
      tick();
    };
  )JS";
  const Json undo_ms = session->execute_async(repainted + R"JS(
    const done = arguments[arguments.length - 1];
    const g = window.__tabrelle_automation.grid();
    const card = document.querySelector('[data-testid="batch-card"]');
    const button = [...card.querySelectorAll('button')].find((b) => b.innerText.trim() === 'Undo');
    const t0 = performance.now();
    button.click();
    until(() => g.getCell('Budget 2024', 0, 0)?.value === 'Item' &&
                g.getCell('Budget 2024', 99, 99)?.value == null, done, t0);
  )JS");
  const Json write_ms = session->execute_async(repainted + R"JS(
    const done = arguments[arguments.length - 1];
    const g = window.__tabrelle_automation.grid();
    const values = Array.from({ length: 100 }, (_, r) => Array.from({ length: 100 }, (_, c) => r * 100 + c));
    const t0 = performance.now();
    g.setRangeValues('Budget 2024', 0, 0, values);
    until(() => g.getCell('Budget 2024', 99, 99)?.value === 9999, done, t0);
  )JS");
  ASSERT_TRUE(undo_ms.is_number()) << undo_ms.dump();
  ASSERT_TRUE(write_ms.is_number()) << write_ms.dump();
  std::printf(
      "undo of a 10000-cell batch: %.0f ms from the click to the grid repainted; baseline, the "
      "grid writing the same 10000 cells to repainted: %.0f ms\n",
      undo_ms.get<double>(), write_ms.get<double>());
}

}  // namespace
}  // namespace tabrelle::apptest
