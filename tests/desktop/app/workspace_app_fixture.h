#pragma once
// The workspace in the real application with its file dialogs answered from a
// folder the test writes (the test build's dialog script), for tests that open
// and save workbooks as a person would.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "keyboard.h"
#include "page_app_fixture.h"

namespace tabrelle::apptest {

namespace fs = std::filesystem;

inline void write_text(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::trunc) << text;
}

// What a shell command writes to its standard output.
inline std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    std::array<char, 4096> buffer{};
    for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
      out.append(buffer.data(), n);
    ::pclose(pipe);
  }
  return out;
}

// One member of a zip file as text (unzip's own reader, not the page's).
inline std::string zip_member(const fs::path& zip, const std::string& member) {
  return command_output("unzip -p '" + zip.string() + "' '" + member + "' 2>/dev/null");
}

// Sets an environment variable for the application the fixture starts.
struct ScopedEnv {
  std::string name;
  ScopedEnv(std::string n, const std::string& value) : name(std::move(n)) {
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  ~ScopedEnv() { ::unsetenv(name.c_str()); }
};

// The dialog answers live in a folder the application reads at each dialog.
struct DialogFolder {
  fs::path root;
  DialogFolder() {
    char pattern[] = "/tmp/tabrelle-dialogs-XXXXXX";
    root = ::mkdtemp(pattern);
  }
  ~DialogFolder() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

inline const std::string kRight = "\xEE\x80\x94";  // U+E014

inline constexpr const char* kGridDrawn = R"JS(
  const grid = [...document.querySelectorAll('canvas')]
      .filter((c) => getComputedStyle(c).visibility === 'visible' && c.getBoundingClientRect().height > 200);
  if (grid.length === 0) return false;
  grid[0].setAttribute('data-test-grid', '1');
  return true;
)JS";

struct WorkspaceApp : PageApp {
  DialogFolder dialogs;
  ScopedEnv scripted{"TABRELLE_TEST_DIALOG_ANSWERS", dialogs.root.string()};

  Json page(const std::string& script) { return session->execute(script); }

  // Waits for a script's value to equal `expected`.
  bool page_reaches(const std::string& script, const Json& expected,
                    std::chrono::milliseconds t = kPatience) {
    return wait_until([&] { return page(script) == expected; }, t);
  }

  // Moves the grid's selection to a cell (0-based) by the keyboard, from
  // wherever a click on the grid lands.
  void go_to(int row, int col) {
    ASSERT_TRUE(page_reaches(kGridDrawn, true));
    const std::string grid = session->find("canvas[data-test-grid]");
    ASSERT_FALSE(grid.empty());
    ASSERT_TRUE(session->click(grid));
    std::vector<std::pair<std::string, std::string>> keys;
    for (int i = 0; i < 12; ++i) keys.push_back({"down", kLeft}), keys.push_back({"up", kLeft});
    for (int i = 0; i < 30; ++i) keys.push_back({"down", kUp}), keys.push_back({"up", kUp});
    for (int i = 0; i < col; ++i) keys.push_back({"down", kRight}), keys.push_back({"up", kRight});
    for (int i = 0; i < row; ++i) keys.push_back({"down", kDown}), keys.push_back({"up", kDown});
    ASSERT_FALSE(session->post("/actions", key_actions(keys)).contains("error"));
  }

  // Ctrl+S, then the status bar's "saved just now".
  bool save_with_keyboard() {
    if (session
            ->post("/actions", key_actions({{"down", kControl}, {"type", "s"}, {"up", kControl}}))
            .contains("error"))
      return false;
    return page_reaches(
        R"JS(return document.querySelector('[data-testid="status-bar"]').innerText.includes('saved just now');)JS",
        true, kPatience);
  }

  // Opens `book` from the empty workspace through the open dialog and waits
  // for its grid's canvas.
  void open_through_dialog(const fs::path& book) {
    write_text(dialogs.root / "open", book.string());
    ASSERT_TRUE(
        page_reaches("return !!document.querySelector('[data-testid=\"empty-state\"]');", true));
    ASSERT_TRUE(click_button("Open existing"));
    ASSERT_TRUE(page_reaches(kGridDrawn, true));
  }

  // Starts a blank workbook from the empty workspace and types `text` into
  // its first sheet's cell (0-based) through the grid's handle, which the
  // page hands out once the sheet exists: the tab has unsaved work.
  void new_blank_with_edit(int row, int col, const std::string& text) {
    ASSERT_TRUE(session->click_button_when_shown("New blank"));
    ASSERT_TRUE(page_reaches(kGridDrawn, true));
    ASSERT_TRUE(wait_until(
        [&] {
          return page(
                     "const g = window.__tabrelle_automation?.grid();"
                     "if (!g || g.getSheetNames().length === 0) return false;"
                     "g.setCell(g.getSheetNames()[0], " +
                     std::to_string(row) + ", " + std::to_string(col) + ", " + Json(text).dump() +
                     "); return true;") == true;
        },
        kPatience));
  }

  bool click_button(const std::string& text) {
    return page(
               "const b = [...document.querySelectorAll('button')].find((b) => "
               "b.innerText.includes(" +
               Json(text).dump() + ")); if (b) b.click(); return !!b;") == true;
  }
};

}  // namespace tabrelle::apptest
