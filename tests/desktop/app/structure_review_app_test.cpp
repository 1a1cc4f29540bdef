// Batches that change a sheet's structure, reviewed in the real application
// against a model service faked on 127.0.0.1. A saved table (a header, three
// rows, a formula column) gets one batch that formats the header, inserts a
// row under it and writes that row; after each review step the grid and the
// file saved over the table (read by openpyxl, not by the page) must both
// equal the table before the batch or after it: values, formulas, the
// header's bold and fill, and the new row, which takes the header's format in
// the grid and so must in the file. Beside it: a restore that a later batch
// stands in the way of, and the undo key walking back through batches and
// hand edits newest first.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "batch_card_app.h"
#include "fake_model_server.h"
#include "model_settings.h"

namespace tabrelle::apptest {
namespace {

using namespace std::chrono_literals;
using Send = std::function<void(const Json&)>;
using Turn = FakeModelServer::Turn;

const fs::path kTools = fs::path(TABRELLE_SOURCE_DIR) / "tests/desktop/app/workbook_tools.py";
const std::string kSheet = "Stock";
// The area compared: the table, the row it gains and one row below.
const std::string kArea = "A1:C6";
constexpr int kRows = 6, kCols = 3;

// One model turn that makes tool calls (name and input each) and asks for the next turn.
Turn calls(std::vector<std::pair<std::string, Json>> tools) {
  return [tools](const Json&, const Send& send) {
    send(FakeModelServer::message_start(500));
    for (std::size_t i = 0; i < tools.size(); ++i)
      FakeModelServer::tool_use(send, static_cast<int>(i), "toolu_" + std::to_string(i),
                                tools[i].first, tools[i].second);
    FakeModelServer::message_end(send, "tool_use", 40);
  };
}

// The turns of one batch: its tool calls, then `done`.
std::vector<Turn> batch(std::vector<std::pair<std::string, Json>> tools) {
  return {calls(std::move(tools)), calls({{"done", {{"justification", "Done as asked."}}}})};
}

std::vector<Turn> structural_batch() {
  return batch({{"set_format",
                 {{"sheet", kSheet},
                  {"range", "A1:C1"},
                  {"format", {{"bold", true}, {"background_color", "#dbeafe"}}}}},
                {"insert_rows", {{"sheet", kSheet}, {"before", 2}, {"count", 1}}},
                {"set_range",
                 {{"sheet", kSheet},
                  {"top_left", "A2"},
                  {"values", Json::parse(R"([["Clips", 7, "=B2*2"]])")}}}});
}

std::vector<Turn> write_a1(const std::string& text) {
  return batch(
      {{"set_range", {{"sheet", kSheet}, {"top_left", "A1"}, {"values", Json::array({{text}})}}}});
}

std::vector<Turn> turns_for_this_test() {
  const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  if (name.starts_with("ALaterBatch")) {
    auto turns = write_a1("one");
    for (auto& t : write_a1("two")) turns.push_back(std::move(t));
    return turns;
  }
  if (name.starts_with("AHandEdit")) return write_a1("agent");
  return structural_batch();
}

// A cell as compared: its value (a formula as its text), bold and fill colour.
Json cell(const Json& value, bool bold = false, const Json& background = nullptr) {
  return {{"value", value}, {"bold", bold}, {"background", background}};
}

std::string a1(int row, int col) {
  return std::string(1, static_cast<char>('A' + col)) + std::to_string(row + 1);
}

// The area with every cell empty and plain, then the given rows from the top.
Json table(const std::vector<std::vector<Json>>& rows) {
  Json out = Json::object();
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) out[a1(r, c)] = cell(nullptr);
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c)
      out[a1(static_cast<int>(r), static_cast<int>(c))] = rows[r][c];
  return out;
}

const Json kHeaderFill = "#dbeafe";

// The table as the file holds it before the batch.
Json before_batch() {
  return table({{cell("Item"), cell("Qty"), cell("Twice")},
                {cell("Pens"), cell(4), cell("=B2*2")},
                {cell("Paper"), cell(5), cell("=B3*2")},
                {cell("Tape"), cell(2), cell("=B4*2")}});
}

// After it: the header bold and filled, the new row under it with the header's
// format (the grid gives an inserted row the format of the row above), the
// rows below moved down with their formulas.
Json after_batch() {
  const auto header = [](const char* v) { return cell(v, true, kHeaderFill); };
  return table({{header("Item"), header("Qty"), header("Twice")},
                {cell("Clips", true, kHeaderFill), cell(7, true, kHeaderFill),
                 cell("=B2*2", true, kHeaderFill)},
                {cell("Pens"), cell(4), cell("=B3*2")},
                {cell("Paper"), cell(5), cell("=B4*2")},
                {cell("Tape"), cell(2), cell("=B5*2")}});
}

struct StructureReviewApp : BatchCardApp {
  FakeModelServer model{turns_for_this_test()};
  ScopedEnv claude_base{"TABRELLE_TEST_CLAUDE_API_BASE", model.base_url()};
  fs::path book = home.root() / "stock.xlsx";

  void SetUp() override {
    BatchCardApp::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(choose_claude_with_test_key(*session));
    command_output("/usr/bin/python3 '" + kTools.string() + "' table '" + book.string() + "'");
    ASSERT_EQ(file_cells(), before_batch());
    ASSERT_NO_FATAL_FAILURE(open_through_dialog(book));
    ASSERT_TRUE(
        page_reaches("const g = window.__tabrelle_automation?.grid(); return !!g && "
                     "g.getCell('Stock', 3, 0)?.value "
                     "=== 'Tape';",
                     true));
    // The workbook's content is drawn after the canvas, and its formulas computed after that.
    ASSERT_TRUE(page_reaches(
        "return window.__tabrelle_automation.grid().getCell('Stock', 3, 2)?.value;", 4));
  }

  // The area as the grid holds it.
  Json grid_cells() {
    return page(R"JS(
      const g = window.__tabrelle_automation.grid();
      const out = {};
      for (let row = 0; row < )JS" +
                std::to_string(kRows) + R"JS(; row++) {
        for (let col = 0; col < )JS" +
                std::to_string(kCols) + R"JS(; col++) {
          const c = g.getCell('Stock', row, col);
          const f = g.getCellFormat('Stock', row, col) || {};
          out[String.fromCharCode(65 + col) + (row + 1)] = {
            value: c?.formula || (c?.value ?? null),
            bold: f.bold === true,
            background: f.background_color ? f.background_color.toLowerCase() : null,
          };
        }
      }
      return out;
    )JS");
  }

  Json file_cells() {
    return Json::parse(command_output("/usr/bin/python3 '" + kTools.string() + "' cells '" +
                                      book.string() + "' " + kSheet + " " + kArea),
                       nullptr, false);
  }

  Json a1_value() {
    return page(
        "return window.__tabrelle_automation.grid().getCell('Stock', 0, 0)?.value ?? null;");
  }

  // Asks for a batch and waits until it is ready for review.
  void ask_for_batch(const std::string& text, int card) {
    ASSERT_NO_FATAL_FAILURE(ask(text));
    ASSERT_TRUE(wait_until([&] { return status(card) == "pending"; }, 60s)) << status(card);
  }

  // Ctrl+Z with the grid focused.
  void undo_key() {
    ASSERT_TRUE(page_reaches(kGridDrawn, true));
    // From the prompt (where the key is the field's own) to the grid; a second
    // click on the grid could open its cell editor.
    if (page("return ['INPUT', 'TEXTAREA'].includes(document.activeElement?.tagName);") == true)
      ASSERT_TRUE(session->click(session->find("canvas[data-test-grid]")));
    ASSERT_FALSE(
        session
            ->post("/actions", key_actions({{"down", kControl}, {"type", "z"}, {"up", kControl}}))
            .contains("error"));
  }

  // Clicks the card's button, waits for the batch's new status, and checks
  // the grid and then the file saved over the table against `expected`.
  void review_step(const std::string& button, const std::string& reaches, const Json& expected) {
    ASSERT_TRUE(click_card_button(0, button)) << button;
    ASSERT_TRUE(wait_until([&] { return status(0) == reaches; }, 20s))
        << button << ": " << status(0) << " " << notice(0);
    EXPECT_EQ(notice(0), "") << button;
    EXPECT_TRUE(page_reaches(
        "return window.__tabrelle_automation.grid().getCell('Stock', 4, 2)?.value ?? null;",
        expected["C5"]["value"].is_null() ? Json(nullptr) : Json(4), 10s))
        << button << ": the moved formula computes its row";
    EXPECT_EQ(grid_cells(), expected) << button << ": grid";
    ASSERT_TRUE(save_with_keyboard()) << button;
    Json on_disk;
    EXPECT_TRUE(wait_until(
        [&] {
          on_disk = file_cells();
          return on_disk == expected;
        },
        10s))
        << button << ": file holds " << on_disk.dump() << "\nexpected " << expected.dump();
    EXPECT_TRUE(painted_screenshot("structure-" + reaches + "-after-" + button + ".png"));
  }
};

TEST_F(StructureReviewApp, AStructuralBatchAcceptedUndoneAndRedoneLeavesGridAndFileAlike) {
  ASSERT_NO_FATAL_FAILURE(ask_for_batch("Style the header and add Clips on top", 0));
  EXPECT_EQ(grid_cells(), after_batch()) << "pending";
  ASSERT_NO_FATAL_FAILURE(review_step("Accept", "accepted", after_batch()));
  ASSERT_NO_FATAL_FAILURE(review_step("Undo", "rejected", before_batch()));
  ASSERT_NO_FATAL_FAILURE(review_step("Redo", "accepted", after_batch()));
}

TEST_F(StructureReviewApp, AStructuralBatchRejectedWhilePendingGivesTheTableBack) {
  ASSERT_NO_FATAL_FAILURE(ask_for_batch("Style the header and add Clips on top", 0));
  ASSERT_NO_FATAL_FAILURE(review_step("Reject", "rejected", before_batch()));
}

// Batch 2 wrote over batch 1's cell: taking batch 1 back alone would destroy
// it, so that is refused and said on the card; the undo key goes newest first.
TEST_F(StructureReviewApp, ALaterBatchOverTheSameCellStopsTheEarlierOnesUndo) {
  ASSERT_NO_FATAL_FAILURE(ask_for_batch("Write one in A1", 0));
  ASSERT_TRUE(click_card_button(0, "Accept"));
  ASSERT_TRUE(wait_until([&] { return status(0) == "accepted"; }, 10s));
  ASSERT_NO_FATAL_FAILURE(ask_for_batch("Write two in A1", 1));
  ASSERT_TRUE(click_card_button(1, "Accept"));
  ASSERT_TRUE(wait_until([&] { return status(1) == "accepted"; }, 10s));

  ASSERT_TRUE(click_card_button(0, "Undo"));
  EXPECT_TRUE(wait_until([&] { return notice(0).find("Undo refused") != std::string::npos; }, 10s))
      << notice(0);
  // It names the cell the later batch wrote, not the whole sheet.
  EXPECT_NE(notice(0).find("\"Write two in A1\" at Stock!A1"), std::string::npos) << notice(0);
  EXPECT_TRUE(
      page_reaches("return [...document.querySelectorAll('[role=\"alert\"], [role=\"status\"]')]"
                   ".some((t) => t.innerText.includes('Undo refused'));",
                   true, 5s));
  EXPECT_TRUE(painted_screenshot("structure-undo-refused.png"));
  EXPECT_EQ(a1_value(), "two");
  EXPECT_EQ(status(0), "accepted");
  EXPECT_EQ(status(1), "accepted");

  ASSERT_NO_FATAL_FAILURE(undo_key());
  EXPECT_TRUE(wait_until([&] { return status(1) == "rejected"; }, 10s)) << status(1);
  EXPECT_EQ(a1_value(), "one");
  EXPECT_EQ(status(0), "accepted");
  ASSERT_NO_FATAL_FAILURE(undo_key());
  EXPECT_TRUE(wait_until([&] { return status(0) == "rejected"; }, 10s)) << status(0);
  EXPECT_EQ(a1_value(), "Item");
  EXPECT_TRUE(painted_screenshot("structure-both-undone.png"));
}

// A hand edit made before a batch stays reachable: the undo key takes the
// batch back, then the hand edit.
TEST_F(StructureReviewApp, AHandEditBeforeABatchIsUndoneAfterIt) {
  ASSERT_TRUE(page_reaches(kGridDrawn, true));
  go_to(0, 0);
  ASSERT_FALSE(session->post("/actions", key_actions({{"type", "h"}})).contains("error"));
  std::this_thread::sleep_for(300ms);  // the first key opens the cell editor
  ASSERT_FALSE(
      session->post("/actions", key_actions({{"type", "and"}, {"down", kEnter}, {"up", kEnter}}))
          .contains("error"));
  ASSERT_TRUE(page_reaches(
      "return window.__tabrelle_automation.grid().getCell('Stock', 0, 0)?.value;", "hand", 10s));

  ASSERT_NO_FATAL_FAILURE(ask_for_batch("Write agent in A1", 0));
  ASSERT_TRUE(click_card_button(0, "Accept"));
  ASSERT_TRUE(wait_until([&] { return status(0) == "accepted"; }, 10s));
  EXPECT_EQ(a1_value(), "agent");

  ASSERT_NO_FATAL_FAILURE(undo_key());
  EXPECT_TRUE(wait_until([&] { return status(0) == "rejected"; }, 10s)) << status(0);
  EXPECT_EQ(a1_value(), "hand");
  ASSERT_NO_FATAL_FAILURE(undo_key());
  EXPECT_TRUE(page_reaches(
      "return window.__tabrelle_automation.grid().getCell('Stock', 0, 0)?.value;", "Item", 10s))
      << a1_value();
  EXPECT_EQ(status(0), "rejected");
  EXPECT_TRUE(painted_screenshot("structure-hand-edit-undone.png"));
}

}  // namespace
}  // namespace tabrelle::apptest
