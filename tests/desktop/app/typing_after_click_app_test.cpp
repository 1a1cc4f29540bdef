// Keys typed right after a click belong to the clicked cell, however fast
// they come. Real X input (xdotool's XTest events, under a window manager):
// WebDriver's own input is sequenced for it and never showed the keys
// overtaking the click.
#include <gtest/gtest.h>

#include <algorithm>

#include "workspace_app_fixture.h"

namespace tabrelle::apptest {
namespace {

const fs::path kSource = TABRELLE_SOURCE_DIR;
const std::string kTitle = "Quarterly figures for the northern region, first half";

std::string run(const std::string& command) {
  return command_output(command + " 2>&1");
}

// The application runs under the driver so the test can see when the grid
// takes input (the workbook loaded, A1 selected); the click and the keys are
// real X input through the window manager, never the driver's.
struct TypingAfterClickApp : WorkspaceApp {};

TEST_F(TypingAfterClickApp, KeysTypedRightAfterAClickGoToTheClickedCell) {
  if (run("command -v xdotool").empty() || run("command -v openbox").empty())
    GTEST_SKIP() << "xdotool or openbox is not installed (scripts/install-deps.sh)";
  const fs::path book = home.root() / "figures.xlsx";
  run("/usr/bin/python3 -c \"import openpyxl, sys; wb = openpyxl.Workbook(); ws = wb.active; "
      "ws['A1'] = '" +
      kTitle +
      "'; [ws.cell(r, c, 1000 + r * c) for r in range(2, 40) for c in range(1, 9)]; "
      "wb.save(sys.argv[1])\" '" +
      book.string() + "'");
  ASSERT_TRUE(fs::exists(book));
  ChildProcess wm("/usr/bin/openbox", {}, home.environment(), home.root(), "openbox");
  run("xset r off");  // a loaded machine would repeat keys xdotool holds

  open_through_dialog(book);
  // Ready for keys: the title is in the grid and A1 is the selected cell.
  ASSERT_TRUE(page_reaches(
      "const g = window.__tabrelle_automation?.grid(); const s = g?.getActiveSelection();"
      "return !!s && g.getCell(g.getSheetNames()[0], 0, 0)?.value === " +
          Json(kTitle).dump() + " && s.startRow === 0 && s.startCol === 0;",
      true))
      << page("return JSON.stringify(window.__tabrelle_automation?.grid()?.getActiveSelection());");
  ASSERT_TRUE(page_reaches(kGridDrawn, true));  // marks the grid's canvas as it is now
  const Json rect = page(
      "const r = document.querySelector('canvas[data-test-grid]').getBoundingClientRect();"
      "return [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)];");
  ASSERT_TRUE(rect.is_array()) << rect.dump();

  // Under a window manager the window is framed: xdotool finds the client window.
  std::string window;
  ASSERT_TRUE(wait_until(
      [&] {
        window = run("xdotool search --onlyvisible --pid " + std::to_string(app_pid) +
                     " --name '^Tabrelle$' | tail -1");
        while (!window.empty() && (window.back() == '\n' || window.back() == ' '))
          window.pop_back();
        return !window.empty() && window.find_first_not_of("0123456789") == std::string::npos;
      },
      kPatience))
      << window;
  run("xdotool windowactivate --sync " + window);

  // A click in the grid's body, then 777 at 15 ms a key; at once a click two
  // columns to the right and 888; then Enter: no pause anywhere. Each number
  // belongs to the cell clicked just before it.
  const int x = rect[0].get<int>() + rect[2].get<int>() / 2;
  const int y = rect[1].get<int>() + rect[3].get<int>() / 2;
  run("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
      " click 1 type --delay 15 777");
  run("xdotool mousemove --window " + window + " " + std::to_string(x + 200) + " " +
      std::to_string(y) + " click 1 type --delay 15 888");
  run("xdotool key Return");
  ASSERT_TRUE(
      page_reaches("return !!document.querySelector('[data-testid=\"tab-dirty\"]');", true));
  run("xdotool key ctrl+s");
  ASSERT_TRUE(page_reaches(
      R"JS(return document.querySelector('[data-testid="status-bar"]').innerText.includes('saved just now');)JS",
      true));

  // Read from the saved file, as a person would find it.
  const std::string saved =
      run("/usr/bin/python3 -c \"import openpyxl, sys; ws = "
          "openpyxl.load_workbook(sys.argv[1]).active; "
          "print(repr(ws['A1'].value)); print(sorted(c.coordinate + '=' + str(c.value) for row in "
          "ws.iter_rows() for c in row if str(c.value).strip('78') == ''))\" '" +
          book.string() + "'");
  // The title in A1 is untouched; 777 and 888 landed whole, each in its own cell.
  EXPECT_NE(saved.find("'" + kTitle + "'"), std::string::npos) << saved;
  EXPECT_NE(saved.find("=777'"), std::string::npos) << saved;
  EXPECT_NE(saved.find("=888'"), std::string::npos) << saved;
  EXPECT_EQ(std::count(saved.begin(), saved.end(), '='), 2) << saved;
}

}  // namespace
}  // namespace tabrelle::apptest
