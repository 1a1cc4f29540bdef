// Keys typed right after a click belong to the clicked cell, however fast
// they come. Real X input (xdotool's XTest events, under a window manager)
// against the application started without a driver: WebDriver's own input
// is sequenced for it and never showed the keys overtaking the click. The
// result is read from the saved file, as a person would find it.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "workspace_app_fixture.h"

// After the fixture: Xlib's macros (Success, Status) clash with the HTTP
// library's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tabrelle::apptest {
namespace {

const fs::path kSource = TABRELLE_SOURCE_DIR;
const std::string kTitle = "Quarterly figures for the northern region, first half";

std::string run(const std::string& command) {
  return command_output(command + " 2>&1");
}

// How many colours the window shows in a rectangle: a drawn grid has text.
int colours_in(Display* display, Window window, int x, int y, int w, int h) {
  XImage* image = XGetImage(display, window, x, y, w, h, AllPlanes, ZPixmap);
  if (image == nullptr) return 0;
  std::set<unsigned long> seen;
  for (int j = 0; j < h; j += 2)
    for (int i = 0; i < w; i += 2) seen.insert(XGetPixel(image, i, j));
  XDestroyImage(image);
  return static_cast<int>(seen.size());
}

// Disabled until it waits for the grid to take input by something surer than
// colours on screen: at load averages of 40-60 its keys came before the grid
// was ready. Run it with --gtest_also_run_disabled_tests.
TEST(TypingAfterClickApp, DISABLED_KeysTypedRightAfterAClickGoToTheClickedCell) {
  ASSERT_FALSE(app_binary().empty()) << "TABRELLE_APP is not set";
  if (run("command -v xdotool").empty() || run("command -v openbox").empty())
    GTEST_SKIP() << "xdotool or openbox is not installed (scripts/install-deps.sh)";
  TempHome home;
  DialogFolder dialogs;
  const fs::path book = home.root() / "figures.xlsx";
  run("/usr/bin/python3 -c \"import openpyxl, sys; wb = openpyxl.Workbook(); ws = wb.active; "
      "ws['A1'] = '" +
      kTitle +
      "'; [ws.cell(r, c, 1000 + r * c) for r in range(2, 40) for c in range(1, 9)]; "
      "wb.save(sys.argv[1])\" '" +
      book.string() + "'");
  ASSERT_TRUE(fs::exists(book));
  write_text(dialogs.root / "open", book.string());

  ChildProcess wm("/usr/bin/openbox", {}, home.environment(), home.root(), "openbox");
  run("xset r off");  // a loaded machine would repeat keys xdotool holds
  auto env = home.environment();
  env.push_back("TABRELLE_TEST_DIALOG_ANSWERS=" + dialogs.root.string());
  ChildProcess app(app_binary(), {}, env, home.root(), "app");
  // Under a window manager the window is framed: xdotool finds the client window.
  std::string window;
  ASSERT_TRUE(wait_until(
      [&] {
        window = run("xdotool search --onlyvisible --pid " + std::to_string(app.pid()) +
                     " --name '^Tabrelle$' | tail -1");
        while (!window.empty() && (window.back() == '\n' || window.back() == ' '))
          window.pop_back();
        return !window.empty() && window.find_first_not_of("0123456789") == std::string::npos;
      },
      300s))
      << app.stderr_text() << window;
  const Window xid = std::stoul(window);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);

  // The empty workspace answers Ctrl+T with the open dialog (answered from the folder).
  ASSERT_TRUE(wait_until(
      [&] {
        run("xdotool windowactivate --sync " + window + " key --window " + window + " ctrl+t");
        return wait_until([&] { return colours_in(display, xid, 270, 300, 500, 400) > 12; }, 10s);
      },
      180s))
      << app.stdout_text();
  std::this_thread::sleep_for(2s);  // the grid settles its first selection (A1)

  // A click in the grid's body, then 777 at 15 ms a key, then Enter: no pause.
  run("xdotool mousemove --window " + window + " 560 450 click 1 type --delay 15 777");
  run("xdotool key Return");
  std::this_thread::sleep_for(1s);
  run("xdotool key ctrl+s");
  const std::string read =
      "/usr/bin/python3 -c \"import openpyxl, sys; ws = "
      "openpyxl.load_workbook(sys.argv[1]).active; "
      "print(repr(ws['A1'].value)); print(sorted(c.coordinate + '=' + str(c.value) for row in "
      "ws.iter_rows() for c in row if str(c.value) in ('7', '77', '777')))\" '" +
      book.string() + "'";
  std::string saved;
  ASSERT_TRUE(wait_until([&] { return (saved = run(read)).find("777") != std::string::npos; }, 60s))
      << saved;
  // The title in A1 is untouched, and 777 landed whole in one cell.
  EXPECT_NE(saved.find("'" + kTitle + "'"), std::string::npos) << saved;
  EXPECT_EQ(std::count(saved.begin(), saved.end(), '='), 1) << saved;
  XCloseDisplay(display);
}

}  // namespace
}  // namespace tabrelle::apptest
