// The grid's footer in the real application beside the sessions sidebar and
// the chat panel: at the default window size and at 1024x700 its parts keep
// clear of each other and every sheet tab of a six-sheet workbook (written by
// openpyxl) can be brought into view with the tab arrows and clicked; at the
// smallest window the footer keeps the sheet list, which reaches every sheet;
// with both panels closed the selection statistics come back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "workspace_app_fixture.h"

namespace tabrelle::apptest {
namespace {

using namespace std::chrono_literals;

const fs::path kTools = fs::path(TABRELLE_SOURCE_DIR) / "tests/desktop/app/workbook_tools.py";
const std::vector<std::string> kSheets = {"Summary",     "January sales", "February sales",
                                          "March sales", "Forecast 2025", "Notes"};
inline const std::string kShift = "\xEE\x80\x88";  // U+E008

// The shown tab's grid host, as `host`.
const std::string kVisibleHost = R"JS(
  const host = [...document.querySelectorAll('[data-grid-host]')]
      .find((h) => h.getBoundingClientRect().width > 0 && getComputedStyle(h).visibility === 'visible');
)JS";

// The footer's visible parts and where they overlap each other or leave the
// footer: {parts: {name: [left, right]}, clashes: [text]}.
const std::string kFooterLayout = kVisibleHost + R"JS(
  const bar = host && host.querySelector('footer > section');
  if (!bar) return null;
  const shown = (el) => el && el.getClientRects().length > 0 && el.getBoundingClientRect().width > 0;
  const named = [];
  const sheetBar = bar.firstElementChild;
  const strip = sheetBar.querySelector(':scope > :has(> [data-u-comp="slide-tab-bar"])');
  for (const part of sheetBar.children)
    named.push([part === strip ? 'tabs' : part.querySelector('.univerjs-icon-more-icon') ? 'arrows' : 'sheet buttons', part]);
  for (const part of [...bar.children].slice(1))
    named.push([part.tagName === 'SECTION' ? 'zoom' : part.classList.contains('univer-overflow-hidden') ? 'statistics' : 'menus', part]);
  const footer = bar.getBoundingClientRect();
  const parts = {};
  const clashes = [];
  const boxes = named.filter(([, el]) => shown(el)).map(([name, el]) => [name, el.getBoundingClientRect()]);
  for (const [name, r] of boxes) {
    parts[name] = [Math.round(r.left - footer.left), Math.round(r.right - footer.left)];
    if (r.left < footer.left - 0.5 || r.right > footer.right + 0.5) clashes.push(name + ' leaves the footer');
  }
  for (let i = 0; i < boxes.length; ++i)
    for (let j = i + 1; j < boxes.length; ++j) {
      const [a, ra] = boxes[i], [b, rb] = boxes[j];
      if (Math.min(ra.right, rb.right) - Math.max(ra.left, rb.left) > 0.5) clashes.push(a + ' overlaps ' + b);
    }
  return { width: Math.round(footer.width), parts, clashes };
)JS";

// Where the named sheet's tab lies against the strip: "shown", "left",
// "right" (out of view on that side) or "missing"; a shown tab gets the
// attribute data-test-tab for the driver to click.
const std::string kTabPlace = kVisibleHost + R"JS(
  const strip = host && host.querySelector('footer :has(> [data-u-comp="slide-tab-bar"])');
  if (!strip) return 'missing';
  document.querySelectorAll('[data-test-tab]').forEach((t) => t.removeAttribute('data-test-tab'));
  const tab = [...strip.querySelectorAll('[data-u-comp="slide-tab-item"]')]
      .find((t) => t.textContent.trim() === arguments[0]);
  if (!tab) return 'missing';
  const s = strip.getBoundingClientRect(), r = tab.getBoundingClientRect();
  if (r.left < s.left - 0.5) return 'left';
  if (r.right > s.right + 0.5) return 'right';
  tab.setAttribute('data-test-tab', '1');
  return 'shown';
)JS";

// Clicks the tab arrow on one side; false when there is none to click.
const std::string kClickArrow = kVisibleHost + R"JS(
  const icons = host ? [...host.querySelectorAll('footer .univerjs-icon-more-icon')] : [];
  const icon = icons.find((i) => i.classList.contains('univer-rotate-180') === (arguments[0] === 'left'));
  const button = icon && icon.closest('button');
  if (!button || button.disabled) return false;
  button.click();
  return true;
)JS";

struct GridFooterApp : WorkspaceApp {
  fs::path book = home.root() / "months.xlsx";

  void SetUp() override {
    WorkspaceApp::SetUp();
    if (HasFatalFailure()) return;
    std::string command =
        "/usr/bin/python3 '" + kTools.string() + "' sheets '" + book.string() + "'";
    for (const auto& name : kSheets) command += " '" + name + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(open_through_dialog(book));
    ASSERT_TRUE(
        page_reaches("const a = window.__tabrelle_automation; const g = a && a.grid();"
                     "return !!g && g.getSheetNames().length;",
                     static_cast<int>(kSheets.size())));
  }

  void resize(int width, int height) {
    session->post("/window/rect", {{"width", width}, {"height", height}});
    ASSERT_TRUE(page_reaches("return [window.innerWidth, window.innerHeight];",
                             Json::array({width, height})));
  }

  // Selects B1:B5 (numbers) so the grid has statistics to show.
  void select_numbers() {
    ASSERT_NO_FATAL_FAILURE(go_to(0, 1));
    std::vector<std::pair<std::string, std::string>> keys = {{"down", kShift}};
    for (int i = 0; i < 4; ++i) keys.push_back({"down", kDown}), keys.push_back({"up", kDown});
    keys.push_back({"up", kShift});
    ASSERT_FALSE(session->post("/actions", key_actions(keys)).contains("error"));
  }

  Json footer_layout() {
    Json layout;
    // The footer settles a frame or two after a resize.
    wait_until([&] {
      const Json before = page(kFooterLayout);
      std::this_thread::sleep_for(150ms);
      layout = page(kFooterLayout);
      return layout == before && !layout.is_null();
    });
    return layout;
  }

  // The shown grid's active sheet, as its (possibly hidden) tab says.
  bool active_sheet_is(const std::string& name) {
    return page_reaches(kVisibleHost + R"JS(
      const t = host.querySelector('[data-u-comp="slide-tab-item"][aria-selected="true"]');
      return t ? t.textContent.trim() : null;)JS",
                        name, kPatience);
  }

  // Opens the sheet list button's menu, as a person would when the footer has
  // no room for tabs, and checks that it lists every sheet. (Choosing from it
  // is not driven here: under the driver the menu closes again right after it
  // opens at this width.)
  void list_every_sheet(const std::string& size) {
    ASSERT_EQ(page(kVisibleHost + R"JS(
      const icon = host.querySelector('footer .univerjs-icon-convert-icon');
      if (!icon) return false;
      icon.closest('button').setAttribute('data-test-list', '1');
      return true;)JS"),
              true)
        << size;
    const std::string every_sheet_listed =
        "const names = [...document.querySelectorAll('[role=\"menuitem\"]')]"
        ".map((i) => i.textContent.trim());"
        "return " +
        Json(kSheets).dump() + ".every((n) => names.includes(n));";
    bool listed = false;
    for (int attempt = 0; attempt < 3 && !listed; ++attempt) {
      ASSERT_TRUE(session->click(session->find("[data-test-list]"))) << size;
      listed = page_reaches(every_sheet_listed, true, 30s);
    }
    EXPECT_TRUE(listed) << size << ": the sheet list does not name every sheet";
  }

  // Brings each sheet's tab into view with the arrows, clicks it as a person
  // would (the driver refuses a click on a covered element) and checks that
  // its sheet became the active one.
  void click_every_tab(const std::string& size) {
    for (const auto& name : kSheets) {
      std::string place;
      for (int step = 0; step < 20; ++step) {
        place = session->execute(kTabPlace, Json::array({name})).get<std::string>();
        if (place != "left" && place != "right") break;
        ASSERT_EQ(session->execute(kClickArrow, Json::array({place})), true)
            << size << ": no arrow brings " << name << " into view";
        std::this_thread::sleep_for(250ms);
      }
      ASSERT_EQ(place, "shown") << size << ": " << name;
      ASSERT_TRUE(session->click(session->find("[data-test-tab]"))) << size << ": " << name;
      EXPECT_TRUE(active_sheet_is(name)) << size << ": " << name;
    }
  }
};

TEST_F(GridFooterApp, EveryTabIsReachableAndNothingOverlapsBesideBothPanels) {
  struct Size {
    int width, height;
    std::string name;
    bool tabs;  // room for the tab strip; else the sheet list reaches every sheet
  };
  for (const Size& size : {Size{1200, 720, "default", true}, Size{1024, 700, "1024x700", true},
                           Size{800, 600, "800x600 (the smallest window)", false}}) {
    SCOPED_TRACE(size.name);
    ASSERT_NO_FATAL_FAILURE(resize(size.width, size.height));
    ASSERT_NO_FATAL_FAILURE(select_numbers());
    const Json layout = footer_layout();
    ASSERT_TRUE(layout.is_object()) << layout.dump();
    EXPECT_EQ(layout["clashes"], Json::array()) << layout.dump();
    EXPECT_EQ(layout["parts"].contains("tabs"), size.tabs) << layout.dump();
    EXPECT_TRUE(
        painted_screenshot("grid-footer-" + size.name.substr(0, size.name.find(' ')) + ".png"));
    if (size.tabs)
      ASSERT_NO_FATAL_FAILURE(click_every_tab(size.name));
    else
      ASSERT_NO_FATAL_FAILURE(list_every_sheet(size.name));
    EXPECT_EQ(footer_layout()["clashes"], Json::array());
    EXPECT_TRUE(painted_screenshot("grid-footer-" + size.name.substr(0, size.name.find(' ')) +
                                   "-last-sheet.png"));
  }

  // The whole default window for the grid: the statistics have room again.
  ASSERT_NO_FATAL_FAILURE(resize(1200, 720));
  for (const char* title : {"Hide sessions sidebar", "Hide chat panel"})
    ASSERT_EQ(page("const b = document.querySelector('button[title=\"" + std::string(title) +
                   "\"]'); if (b) b.click(); return !!b;"),
              true)
        << title;
  ASSERT_NO_FATAL_FAILURE(select_numbers());
  ASSERT_TRUE(
      wait_until([&] { return footer_layout()["parts"].contains("statistics"); }, kPatience))
      << footer_layout().dump();
  EXPECT_EQ(footer_layout()["clashes"], Json::array());
  EXPECT_TRUE(painted_screenshot("grid-footer-wide.png"));
}

}  // namespace
}  // namespace tabrelle::apptest
