// Moving through a sheet with the keyboard in the real application: PageDown
// and PageUp move the active cell, and the view with it, by one screen.
#include <gtest/gtest.h>

#include <thread>

#include "keyboard.h"
#include "workspace_app_fixture.h"

namespace tabrelle::apptest {
namespace {

using namespace std::chrono_literals;

struct GridKeysApp : PageApp {
  Json page(const std::string& script) { return session->execute(script); }

  // The active cell as [row, column] (0-based), or null.
  Json active_cell() {
    return page(R"JS(
      const grid = window.__tabrelle_automation && window.__tabrelle_automation.grid();
      const s = grid && grid.getActiveSelection();
      return s ? [s.startRow, s.startCol] : null;
    )JS");
  }

  bool keys(const std::vector<std::pair<std::string, std::string>>& sequence) {
    return !session->post("/actions", key_actions(sequence)).contains("error");
  }
};

TEST_F(GridKeysApp, PageDownAndPageUpMoveTheActiveCellByOneScreen) {
  ASSERT_TRUE(wait_until(
      [&] {
        return page(
                   "const b = [...document.querySelectorAll('button')].find((b) => "
                   "b.innerText.includes('New blank')); if (b) b.click(); return !!b;") == true;
      },
      kPatience));
  ASSERT_TRUE(wait_until([&] { return page(kGridDrawn) == true; }, kPatience));
  std::this_thread::sleep_for(1500ms);  // the workbook is drawn after the canvas appears
  ASSERT_TRUE(wait_until([&] { return page(kGridDrawn) == true; }, kPatience));
  ASSERT_TRUE(session->click(session->find("canvas[data-test-grid]")));

  // From A1: the grid's own keys take the cursor home first.
  std::vector<std::pair<std::string, std::string>> home;
  for (int i = 0; i < 40; ++i) home.push_back({"down", kUp}), home.push_back({"up", kUp});
  for (int i = 0; i < 12; ++i) home.push_back({"down", kLeft}), home.push_back({"up", kLeft});
  ASSERT_TRUE(keys(home));
  ASSERT_TRUE(wait_until(
      [&] {
        return active_cell() == Json::array({0, 0});
      },
      kPatience))
      << active_cell().dump();

  ASSERT_TRUE(keys(press(kPageDown)));
  ASSERT_TRUE(wait_until([&] { return active_cell() != Json::array({0, 0}); }, kPatience));
  const Json first_page = active_cell();
  const int screen = first_page[0].get<int>();
  // A screen of this window shows dozens of rows; the column stays.
  EXPECT_GT(screen, 15) << first_page.dump();
  EXPECT_LT(screen, 80) << first_page.dump();
  EXPECT_EQ(first_page[1], 0);

  // The view moved with the cell: the next page is as long again.
  ASSERT_TRUE(keys(press(kPageDown)));
  ASSERT_TRUE(wait_until([&] { return active_cell() != first_page; }, kPatience));
  EXPECT_EQ(active_cell(), Json::array({2 * screen, 0}));
  EXPECT_TRUE(screenshot("grid-page-down.png"));

  ASSERT_TRUE(keys(press(kPageUp)));
  ASSERT_TRUE(wait_until([&] { return active_cell() == first_page; }, kPatience))
      << active_cell().dump();
  ASSERT_TRUE(keys(press(kPageUp)));
  ASSERT_TRUE(wait_until(
      [&] {
        return active_cell() == Json::array({0, 0});
      },
      kPatience))
      << active_cell().dump();
  // At the top, PageUp stays on the first row.
  ASSERT_TRUE(keys(press(kPageUp)));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(active_cell(), Json::array({0, 0}));
}

}  // namespace
}  // namespace tabrelle::apptest
