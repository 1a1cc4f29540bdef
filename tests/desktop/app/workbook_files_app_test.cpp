// Workbooks from other programs and hostile files in the real application:
// an openpyxl workbook opens from the dialog through a one-time address; an
// openpyxl workbook with a chart and a table is edited, saved and read back by
// openpyxl; a zip bomb and a sheet of two million rows are refused
// while the page keeps answering and another tab keeps its unsaved edit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "web_process.h"
#include "workspace_app_fixture.h"

namespace tabrelle::apptest {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const fs::path kSource = fs::path(TABRELLE_SOURCE_DIR);
const fs::path kTools = kSource / "tests/desktop/app/workbook_tools.py";

std::string tool(const std::string& args) {
  return command_output("/usr/bin/python3 '" + kTools.string() + "' " + args);
}

// Peak resident memory (kB) of the application's web processes, from /proc.
long web_process_peak_kb(pid_t app) {
  long peak = 0;
  for (const auto& process : web_processes_of(app)) peak = std::max(peak, process.peak_kb);
  return peak;
}

constexpr const char* kOpenExisting =
    "const b = document.querySelector('button[title^=\"Open existing\"]'); if (b) b.click(); "
    "return !!b;";
constexpr const char* kToastText =
    "return [...document.querySelectorAll('[role=\"alert\"], [role=\"status\"]')].map((t) => "
    "t.innerText).join(' | ');";

using WorkbookFilesApp = WorkspaceApp;

TEST_F(WorkbookFilesApp, AnOpenpyxlWorkbookWithAChartAndATableIsEditedAndSavedAndOpenpyxlReadsIt) {
  const fs::path book = home.root() / "sales.xlsx";
  fs::copy_file(kSource / "web/src/xlsx/fixtures/op-chart-table.xlsx", book);
  ASSERT_NO_FATAL_FAILURE(open_through_dialog(book));
  ASSERT_TRUE(
      page_reaches("const g = window.__tabrelle_automation?.grid(); return g?.getCell('Data', 1, "
                   "1)?.value ?? null;",
                   3));

  // The loaded workbook draws on a canvas of its own, after the first one.
  std::this_thread::sleep_for(1500ms);
  go_to(1, 1);
  ASSERT_FALSE(session->post("/actions", key_actions({{"type", "1"}})).contains("error"));
  std::this_thread::sleep_for(300ms);  // the first key opens the cell editor
  ASSERT_FALSE(
      session->post("/actions", key_actions({{"type", "0"}, {"down", kEnter}, {"up", kEnter}}))
          .contains("error"));
  ASSERT_TRUE(page_reaches(
      "return window.__tabrelle_automation.grid().getCell('Data', 1, 1)?.value ?? null;", 10));
  ASSERT_TRUE(save_with_keyboard());

  const Json facts = Json::parse(tool("facts '" + book.string() + "'"), nullptr, false);
  EXPECT_EQ(facts, Json::parse(R"J({
    "qty": 10, "total": "=Sales[[#This Row],[Qty]]*Sales[[#This Row],[Price]]",
    "sum": "=SUM(Sales[Qty])", "sumCached": null, "charts": 1, "tables": {"Sales": "A1:D4"},
    "fullCalcOnLoad": true})J"))
      << facts.dump();
  EXPECT_TRUE(screenshot("chart-table-saved.png"));
}

// A row dragged by its header to another place takes what the file anchored
// to it along: openpyxl finds the comment on the row's new place.
TEST_F(WorkbookFilesApp, ARowDraggedInTheGridTakesItsCommentAlongInTheSavedFile) {
  const fs::path book = home.root() / "noted.xlsx";
  fs::copy_file(kSource / "web/src/xlsx/fixtures/op-comment.xlsx", book);
  ASSERT_NO_FATAL_FAILURE(open_through_dialog(book));
  ASSERT_TRUE(page_reaches(
      "return window.__tabrelle_automation?.grid()?.getCell('S', 0, 0)?.value ?? null;", "Noted"));
  std::this_thread::sleep_for(1500ms);  // the loaded workbook's own canvas
  ASSERT_TRUE(page_reaches(kGridDrawn, true));

  // Row 1's header (below the column headers, in the row headers' strip):
  // a click selects the row, a drag from it drops the row below row 3.
  const Json at = page(
      "const b = document.querySelector('canvas[data-test-grid]').getBoundingClientRect();"
      "return [Math.round(b.left + 20), Math.round(b.top + 33)];");
  ASSERT_TRUE(at.is_array()) << at.dump();
  const int x = at[0], y = at[1];
  Json moves = Json::array({{{"type", "pointerMove"}, {"origin", "viewport"}, {"x", x}, {"y", y}},
                            {{"type", "pointerDown"}, {"button", 0}},
                            {{"type", "pointerUp"}, {"button", 0}},
                            {{"type", "pause"}, {"duration", 300}},
                            {{"type", "pointerDown"}, {"button", 0}}});
  for (int dy = 5; dy <= 55; dy += 5)
    moves.push_back({{"type", "pointerMove"}, {"origin", "viewport"}, {"x", x}, {"y", y + dy}});
  moves.push_back({{"type", "pointerUp"}, {"button", 0}});
  const Json drag = {{"actions", Json::array({{{"type", "pointer"},
                                               {"id", "mouse"},
                                               {"parameters", {{"pointerType", "mouse"}}},
                                               {"actions", moves}}})}};
  ASSERT_FALSE(session->post("/actions", drag).contains("error"));
  ASSERT_TRUE(page_reaches(
      "return window.__tabrelle_automation.grid().getCell('S', 2, 0)?.value ?? null;", "Noted"));
  EXPECT_TRUE(screenshot("row-dragged.png"));
  ASSERT_TRUE(save_with_keyboard());

  const Json found = Json::parse(tool("comments '" + book.string() + "' S"), nullptr, false);
  EXPECT_EQ(found, Json::parse(R"J({"A3": {"value": "Noted", "comment": "Check this figure"}})J"))
      << found.dump();
}

// The open dialog's file reaches the page as binary from a one-time address on
// the page's own scheme: the grid shows what openpyxl wrote, and an address is
// good for one plain GET only.
TEST_F(WorkbookFilesApp, AnOpenpyxlWorkbookOpensFromAOneTimeAddress) {
  const fs::path book = home.root() / "people.xlsx";
  tool("people '" + book.string() + "'");
  ASSERT_TRUE(fs::exists(book));
  ASSERT_NO_FATAL_FAILURE(open_through_dialog(book));
  const std::string shown = R"JS(
    const g = window.__tabrelle_automation?.grid();
    if (!g || !g.getSheetNames().includes('People')) return null;
    const v = (r, c) => g.getCell('People', r, c);
    return { sheets: g.getSheetNames(), header: v(0, 0)?.value, bold: !!g.getCellFormat('People', 0, 0).bold,
             name: v(2, 0)?.value, age: v(2, 1)?.value, twice: v(2, 2), note: g.getCell('Notes', 0, 0)?.value };
  )JS";
  ASSERT_TRUE(page_reaches(shown, Json::parse(R"J({
    "sheets": ["People", "Notes"], "header": "Name", "bold": true, "name": "Grace", "age": 85,
    "twice": {"value": 170, "formula": "=B3*2"}, "note": "written by openpyxl"})J")))
      << page(shown).dump();
  EXPECT_TRUE(painted_screenshot("openpyxl-opened.png"));

  // Fetched by hand: the first GET takes the bytes, a second finds nothing;
  // another method neither gets nor spends an address.
  const Json statuses = session->execute_async(R"JS(
    const done = arguments[arguments.length - 1];
    const offer = () => window.webkit.messageHandlers.ipc.postMessage(
        { cmd: 'offer_workbook_file', args: { path: arguments[0] } });
    (async () => {
      const first = await offer();
      const got = await fetch(first.url);
      const bytes = (await got.arrayBuffer()).byteLength;
      const again = (await fetch(first.url)).status;
      const second = await offer();
      const posted = (await fetch(second.url, { method: 'POST' })).status;
      const after = (await fetch(second.url)).status;
      return { first: got.status, sized: bytes === first.size && bytes > 0, again, posted, after,
               fresh: first.url !== second.url && first.url.startsWith('tabrelle://localhost/handoff/') };
    })().then(done, (e) => done(String(e)));
  )JS",
                                               Json::array({book.string()}));
  EXPECT_EQ(statuses, Json::parse(R"J({"first": 200, "sized": true, "again": 404, "posted": 404,
                                      "after": 200, "fresh": true})J"))
      << statuses.dump();
}

// A workbook whose sheet relationship attribute has a prefix of its own
// ("rel:id") opens with its sheet, and an edit saved lands in the file.
TEST_F(WorkbookFilesApp, ASheetRelationshipUnderAnotherPrefixOpensAndItsSavedEditLandsInTheFile) {
  const fs::path book = home.root() / "budget.xlsx";
  tool("prefixed '" + book.string() + "'");
  ASSERT_TRUE(fs::exists(book));
  ASSERT_NO_FATAL_FAILURE(open_through_dialog(book));
  const std::string shown = R"JS(
    const g = window.__tabrelle_automation?.grid();
    if (!g || g.getSheetNames().length === 0) return null;
    return { sheets: g.getSheetNames(), rent: g.getCell('Budget 2024', 0, 1)?.value ?? null };
  )JS";
  ASSERT_TRUE(page_reaches(shown, Json::parse(R"J({"sheets": ["Budget 2024"], "rent": 1200})J")))
      << page(shown).dump();
  std::this_thread::sleep_for(1500ms);  // the loaded workbook's own canvas
  go_to(1, 1);
  ASSERT_FALSE(session->post("/actions", key_actions({{"type", "4"}})).contains("error"));
  std::this_thread::sleep_for(300ms);  // the first key opens the cell editor
  ASSERT_FALSE(
      session
          ->post("/actions",
                 key_actions({{"type", "5"}, {"type", "0"}, {"down", kEnter}, {"up", kEnter}}))
          .contains("error"));
  ASSERT_TRUE(page_reaches(
      "return window.__tabrelle_automation.grid().getCell('Budget 2024', 1, 1)?.value ?? null;",
      450));
  ASSERT_TRUE(save_with_keyboard());
  const Json saved =
      Json::parse(tool("values '" + book.string() + "' 'Budget 2024' A1 B1 B2"), nullptr, false);
  EXPECT_EQ(saved, Json::parse(R"J({"A1": "Rent", "B1": 1200, "B2": 450})J")) << saved.dump();
}

TEST_F(WorkbookFilesApp, HostileFilesAreRefusedWhileThePageAnswersAndAnotherTabKeepsItsEdit) {
  ASSERT_NO_FATAL_FAILURE(new_blank_with_edit(0, 0, "unsaved edit"));
  const std::string kept =
      "const g = window.__tabrelle_automation.grid(); return g.getCell(g.getSheetNames()[0], 0, "
      "0)?.value ?? null;";
  ASSERT_TRUE(page_reaches(kept, "unsaved edit"));

  struct Case {
    std::string file, make, reason;
  };
  const std::vector<Case> cases = {
      {"bomb.xlsx", "bomb", "inflates to more than 512 MiB"},
      {"rows.xlsx", "rows", "has more than 1,048,576 rows"},
  };
  for (const auto& c : cases) {
    const fs::path file = home.root() / c.file;
    tool(c.make + " '" + file.string() + "'" + (c.make == "rows" ? " 2000000" : ""));
    ASSERT_TRUE(fs::exists(file));
    write_text(dialogs.root / "open", file.string());
    const long peak_before = web_process_peak_kb(app_pid);
    const auto start = Clock::now();
    ASSERT_TRUE(page(kOpenExisting) == true);
    // The page answers all along; the refusal names the reason.
    std::chrono::milliseconds longest{0};
    std::string toast;
    while (Clock::now() - start < kPatience) {
      const auto asked = Clock::now();
      toast = page(kToastText).get<std::string>();
      longest = std::max(
          longest, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked));
      if (toast.find("Open failed") != std::string::npos) break;
      std::this_thread::sleep_for(50ms);
    }
    const auto refused_after =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_NE(toast.find("Open failed"), std::string::npos) << c.file << ": " << toast;
    EXPECT_NE(toast.find(c.reason), std::string::npos) << c.file << ": " << toast;
    // The fault this guards against is a page that stops answering for minutes
    // while it inflates. The answer times themselves are figures (printed
    // below), not assertions: a loaded machine stretches a single answer past
    // many seconds.
    EXPECT_LT(longest, 60s) << c.file;
    std::printf(
        "[figures] %s refused after %lld ms; longest page answer %lld ms; web process peak %ld MiB "
        "(%ld MiB before)\n",
        c.file.c_str(), static_cast<long long>(refused_after.count()),
        static_cast<long long>(longest.count()), web_process_peak_kb(app_pid) / 1024,
        peak_before / 1024);
    if (c.make == "bomb") EXPECT_TRUE(screenshot("hostile-refused.png"));
    // The refused file's tab is gone; the other tab keeps its edit.
    EXPECT_TRUE(page_reaches(kept, "unsaved edit", kPatience));
    EXPECT_TRUE(wait_until(
        [&] {
          return page(kToastText).get<std::string>().find("Open failed") == std::string::npos;
        },
        kPatience));
  }
}

}  // namespace
}  // namespace tabrelle::apptest
