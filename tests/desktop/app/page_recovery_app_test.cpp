// The page's web process killed in the real application: the window loads the
// page again and brings back the open tabs with their unsaved edits (an
// untitled workbook's and a saved file's).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "web_process.h"
#include "workspace_app_fixture.h"

namespace tabrelle::apptest {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const fs::path kTools = fs::path(TABRELLE_SOURCE_DIR) / "tests/desktop/app/workbook_tools.py";

std::string tool(const std::string& args) {
  return command_output("/usr/bin/python3 '" + kTools.string() + "' " + args);
}

// Each open tab's id, dirty mark and the edited cell's value, from the record
// the workspace keeps of its open tabs and from their grids.
constexpr const char* kTabsShown = R"JS(
  const a = window.__tabrelle_automation;
  const tabs = [...document.querySelectorAll('[data-tab-id]')];
  if (!a || tabs.length === 0) return null;
  return tabs.map((t) => {
    const g = a.grid(t.getAttribute('data-tab-id'));
    const names = g ? g.getSheetNames() : [];
    const sheet = names.includes('People') ? 'People' : names[0];
    return sheet ? g.getCell(sheet, 4, 0)?.value ?? null : null;
  });
)JS";

constexpr const char* kKeptRecord = R"JS(
  call('vrko_get_setting', { key: 'open_tabs' }).then((r) => {
    try { done(JSON.parse(r.ok).tabs.map((t) => t.fromSnapshot)); } catch { done(null); }
  });
)JS";

using PageRecoveryApp = WorkspaceApp;

TEST_F(PageRecoveryApp, AKilledWebProcessComesBackWithBothDirtyTabsAndTheirEdits) {
  // An untitled workbook with an edit.
  ASSERT_NO_FATAL_FAILURE(new_blank_with_edit(4, 0, "draft row"));

  // A saved workbook with an edit typed by hand.
  const fs::path book = home.root() / "people.xlsx";
  tool("people '" + book.string() + "'");
  write_text(dialogs.root / "open", book.string());
  ASSERT_TRUE(click_button("Open existing") ||
              page("const b = document.querySelector('button[title^=\"Open existing\"]'); if (b) "
                   "b.click(); return !!b;") == true);
  ASSERT_TRUE(page_reaches(
      "return window.__tabrelle_automation?.grid()?.getCell('People', 1, 0)?.value ?? null;", "Ada",
      60s));
  std::this_thread::sleep_for(1500ms);  // the loaded workbook's own canvas
  // The grid to click is the file's, not the hidden first tab's marked before.
  page(
      "document.querySelectorAll('canvas[data-test-grid]').forEach((c) => "
      "c.removeAttribute('data-test-grid')); return null;");
  go_to(4, 0);
  ASSERT_FALSE(session->post("/actions", key_actions({{"type", "Z"}})).contains("error"));
  std::this_thread::sleep_for(300ms);  // the first key opens the cell editor
  ASSERT_FALSE(
      session->post("/actions", key_actions({{"type", "oe"}, {"down", kEnter}, {"up", kEnter}}))
          .contains("error"));
  const Json edited = Json::array({"draft row", "Zoe"});
  ASSERT_TRUE(page_reaches(kTabsShown, edited)) << page(kTabsShown).dump();

  // Both tabs' unsaved work is kept within seconds.
  const fs::path data = home.root() / "data";
  fs::path database;
  for (const auto& entry : fs::recursive_directory_iterator(data))
    if (entry.path().filename() == "tabrelle.sqlite") database = entry.path();
  ASSERT_FALSE(database.empty());
  const fs::path drafts = database.parent_path() / "untitled_sessions";
  // The stored record of the open tabs (the WebDriver session ends with the
  // web process, so what the new page does is read from its database).
  const auto kept = [&] {
    return Json::parse(command_output("sqlite3 -readonly '" + database.string() +
                                      "' \"SELECT setting_value FROM settings WHERE "
                                      "setting_key = 'open_tabs'\" 2>/dev/null"),
                       nullptr, false);
  };
  const auto from_snapshots = [](const Json& record) {
    Json out = Json::array();
    if (record.is_object() && record.contains("tabs"))
      for (const auto& tab : record["tabs"]) out.push_back(tab.value("fromSnapshot", false));
    return out;
  };
  ASSERT_TRUE(wait_until(
      [&] {
        return from_snapshots(kept()) == Json::array({true, true});
      },
      60s))
      << kept().dump();
  const Json before = kept();
  const std::vector<fs::path> snapshots = {
      drafts / (before["tabs"][0]["path"].get<std::string>() + ".tbsnap"),
      drafts / ("recovery-" + before["tabs"][1]["id"].get<std::string>() + ".tbsnap")};

  const auto killed = web_processes_of(app_pid);
  ASSERT_EQ(killed.size(), 1u);
  const auto killed_at = fs::file_time_type::clock::now();
  ASSERT_EQ(::kill(killed[0].pid, SIGKILL), 0);
  const auto start = Clock::now();

  // A new web process loads the page, which reopens both tabs (the record is
  // written again once they are loaded) with their unsaved edits: snapshots
  // taken from the reopened grids hold them.
  bool restore_begun = false;
  const auto reopened = [&] {
    const Json record = kept();
    if (record.is_object() && record.value("restoring", false)) restore_begun = true;
    if (!restore_begun) return false;
    if (!record.is_object() || record.value("restoring", false) || !record.contains("tabs") ||
        record["tabs"].size() != 2)
      return false;
    for (int i = 0; i < 2; ++i)
      if (record["tabs"][i]["id"] != before["tabs"][i]["id"]) return false;
    return true;
  };
  ASSERT_TRUE(wait_until(reopened, 180s)) << kept().dump();
  const auto back_after =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  std::printf("[figures] both tabs loaded again %lld ms after the web process was killed\n",
              static_cast<long long>(back_after.count()));
  const auto snapshot_again = [&](const fs::path& file, const std::string& edit) {
    std::error_code ec;
    return fs::last_write_time(file, ec) > killed_at && !ec &&
           read_text(file).find(edit) != std::string::npos;
  };
  EXPECT_TRUE(wait_until(
      [&] {
        return from_snapshots(kept()) == Json::array({true, true}) &&
               snapshot_again(snapshots[0], "draft row") && snapshot_again(snapshots[1], "Zoe");
      },
      60s))
      << kept().dump();
  // The screen, for a person to look at when the tests run by hand (the
  // WebDriver session that takes the other screenshots ended with the process).
  if (const char* keep = std::getenv("TABRELLE_KEEP_SCREENSHOTS")) {
    std::this_thread::sleep_for(2s);
    command_output(
        "/usr/bin/python3 -c \"import sys, gi; gi.require_version('Gdk', '3.0'); from "
        "gi.repository "
        "import Gdk; w = Gdk.get_default_root_window(); Gdk.pixbuf_get_from_window(w, 0, 0, "
        "w.get_width(), w.get_height()).savev(sys.argv[1], 'png', [], [])\" '" +
        (fs::path(keep) / "recovered.png").string() + "'");
  }
}

}  // namespace
}  // namespace tabrelle::apptest
