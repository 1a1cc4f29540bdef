// The workspace in the real application: a workbook opened through the open
// dialog (answered by the test build's dialog script), edited in the grid
// with the keyboard, saved to its file and read back from disk; and an update
// announced at start that reaches the page's notice when it mounts later.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include "workspace_app_fixture.h"

namespace tabrelle::apptest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kFixture = fs::path(TABRELLE_SOURCE_DIR) / "web/src/xlsx/fixtures/lo-budget.xlsx";

TEST_F(WorkspaceApp, OpensAWorkbookThroughTheDialogEditsItAndSavesItToDisk) {
  const fs::path book = home.root() / "budget.xlsx";
  fs::copy_file(kFixture, book);
  write_text(dialogs.root / "open", book.string());

  ASSERT_TRUE(
      page_reaches("return !!document.querySelector('[data-testid=\"empty-state\"]');", true));
  ASSERT_TRUE(click_button("Open existing"));
  const std::string active_tab =
      R"JS(return document.querySelector('[data-tab-id][aria-selected="true"]')?.innerText.trim() ?? '';)JS";
  ASSERT_TRUE(page_reaches(active_tab, "Untitled session\nbudget.xlsx"))
      << page(active_tab).dump() << " / "
      << page("return document.body.innerText.slice(0, 400);").dump();
  const Json request = Json::parse(read_text(dialogs.root / "open.request"), nullptr, false);
  EXPECT_EQ(request["filters"], Json::parse(R"([{"name":"Excel","extensions":["xlsx"]}])"));
  ASSERT_TRUE(page_reaches(kGridDrawn, true));
  std::this_thread::sleep_for(1500ms);  // the workbook's content is drawn after the canvas appears

  // Walk to A9 (below the data) and type.
  go_to(8, 0);
  ASSERT_FALSE(session->post("/actions", key_actions({{"type", "W"}})).contains("error"));
  std::this_thread::sleep_for(300ms);  // the first key opens the cell editor
  ASSERT_FALSE(
      session
          ->post("/actions",
                 key_actions({{"type", "ritten by WebDriver"}, {"down", kEnter}, {"up", kEnter}}))
          .contains("error"));

  const auto before = fs::last_write_time(book);
  // The tab is marked saved once the write has answered; the toast follows.
  ASSERT_TRUE(save_with_keyboard());
  EXPECT_TRUE(page_reaches(
      "return [...document.querySelectorAll('div')].some((d) => d.innerText === 'Saved');", true,
      kPatience));
  EXPECT_NE(fs::last_write_time(book), before);
  EXPECT_FALSE(fs::exists(dialogs.root / "save.request"))
      << "a file-backed save asked for a location";

  // The file on disk holds the typed text (written in its cell) and still the workbook's own.
  const std::string sheet = zip_member(book, "xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("<c r=\"A9\" t=\"inlineStr\"><is><t>Written by WebDriver</t></is></c>"),
            std::string::npos)
      << sheet.substr(0, 2000);
  EXPECT_NE(zip_member(book, "xl/sharedStrings.xml").find("Rent"), std::string::npos);

  // What a person sees: the workspace's own colours and texts under WebKit.
  auto look = page(R"JS(
    const css = (el) => el ? getComputedStyle(el) : null;
    const ws = document.querySelector('[data-testid="agent-workspace"]');
    const tab = document.querySelector('[data-tab-id][aria-selected="true"]');
    const status = document.querySelector('[data-testid="status-bar"]');
    return {
      background: css(ws).backgroundColor,
      font: css(ws).fontFamily.split(',')[0],
      activeTabTop: css(tab).borderTopColor,
      activeTabBackground: css(tab).backgroundColor,
      sessions: document.querySelector('[data-testid="session-count"]').innerText,
      status: status.innerText.replace(/\s+/g, ' ').trim(),
      statusHeight: Math.round(status.getBoundingClientRect().height),
    };
  )JS");
  EXPECT_EQ(look["background"], "rgb(30, 30, 30)");
  EXPECT_EQ(look["font"], "-apple-system");
  EXPECT_EQ(look["activeTabTop"], "rgb(51, 99, 173)");
  EXPECT_EQ(look["activeTabBackground"], "rgb(37, 37, 38)");
  EXPECT_EQ(look["sessions"], "1 session");
  EXPECT_EQ(look["statusHeight"], 24);
  EXPECT_TRUE(look["status"].get<std::string>().starts_with("Ready budget.xlsx · saved just now"))
      << look.dump();
  EXPECT_TRUE(screenshot("workspace.png"));
}

// The engine's memory release (the web process module) runs while a workbook
// is open, and the workbook goes on as before: its edits are saved.
TEST_F(WorkspaceApp, TheEnginesMemoryReleaseLeavesAnOpenWorkbookWhole) {
  const fs::path modules =
      home.root() / "data" / "com.tabrelle.desktop" / "webview" / "web-process";
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(modules))
    names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"libtabrelle-web-process.so"});
  EXPECT_EQ(fs::status(modules).permissions() & fs::perms::all, fs::perms::owner_all);

  const fs::path book = home.root() / "budget.xlsx";
  fs::copy_file(kFixture, book);
  open_through_dialog(book);
  std::this_thread::sleep_for(1500ms);  // the workbook's content is drawn after the canvas appears
  ASSERT_EQ(page("return typeof window.tabrelleReleaseMemory;"), "function");
  EXPECT_EQ(page("return window.tabrelleReleaseMemory();"), true);
  EXPECT_EQ(page("return window.tabrelleReleaseMemory();"), true);  // served by the same release
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(page_reaches(kGridDrawn, true));

  go_to(8, 1);
  ASSERT_FALSE(session->post("/actions", key_actions({{"type", "4"}})).contains("error"));
  std::this_thread::sleep_for(300ms);  // the first key opens the cell editor
  ASSERT_FALSE(
      session->post("/actions", key_actions({{"type", "2"}, {"down", kEnter}, {"up", kEnter}}))
          .contains("error"));
  ASSERT_TRUE(save_with_keyboard());
  const std::string sheet = zip_member(book, "xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("<c r=\"B9\"><v>42</v></c>"), std::string::npos) << sheet.substr(0, 2000);
  EXPECT_NE(zip_member(book, "xl/sharedStrings.xml").find("Rent"), std::string::npos);
}

// A manifest server on 127.0.0.1 offering a newer version.
struct ManifestServer {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::mutex mutex;
  int served = 0;

  ManifestServer() {
    server.Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      const Json manifest = {{"version", "9.9.0"},
                             {"notes", "Faster saves, and the chart tool learned pie charts."},
                             {"pub_date", "2025-10-20T14:03:27Z"},
                             {"platforms",
                              {{"linux-x86_64",
                                {{"url", "http://127.0.0.1:" + std::to_string(port) + "/tabrelle"},
                                 {"signature", "c2ln"}}}}}};
      res.set_content(manifest.dump(), "application/json");
      std::lock_guard lock(mutex);
      ++served;
    });
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
  }
  ~ManifestServer() {
    server.stop();
    thread.join();
  }
  int served_count() {
    std::lock_guard lock(mutex);
    return served;
  }
};

struct UpdateAtStartApp : PageApp {
  ManifestServer manifest;
  ScopedEnv endpoint{"TABRELLE_TEST_UPDATE_ENDPOINT",
                     "http://127.0.0.1:" + std::to_string(manifest.port) + "/latest.json"};
};

TEST_F(UpdateAtStartApp, AnUpdateAnnouncedAtStartShowsWhenTheWorkspaceMountsLater) {
  ASSERT_TRUE(wait_until([&] { return manifest.served_count() > 0; }, kPatience));
  // Let the announcement go out, then mount a new workspace: the page is
  // loaded again, so its notice subscribes well after the announcement.
  std::this_thread::sleep_for(1s);
  session->post("/refresh");
  ASSERT_TRUE(wait_until(
      [&] {
        return session->execute(
                   "return document.querySelector('[data-testid=\"update-toast\"]')?.innerText ?? "
                   "'';") != "";
      },
      kPatience));
  const Json card = session->execute(
      "return document.querySelector('[data-testid=\"update-toast\"]').innerText.replace(/\\s+/g, "
      "' ').trim();");
  EXPECT_EQ(
      card,
      "Tabrelle update available v9.9.0 Faster saves, and the chart tool learned pie charts. Later "
      "Install & restart")
      << card.dump();
  EXPECT_EQ(manifest.served_count(), 1)
      << "the page's mount checked again instead of hearing the kept announcement";
  // Shown, not only present: the card ends its slide-in fully opaque and lies
  // inside the window.
  EXPECT_TRUE(wait_until(
      [&] {
        return session->execute(
                   "const card = document.querySelector('[data-testid=\"update-toast\"]');"
                   "const box = card.getBoundingClientRect();"
                   "return getComputedStyle(card).opacity === '1' && box.width > 0 &&"
                   "  box.right <= innerWidth && box.bottom <= innerHeight && box.top >= 0;") ==
               true;
      },
      kPatience));
  EXPECT_TRUE(screenshot("update.png"));

  ASSERT_TRUE(session->execute("document.querySelector('[aria-label=\"Dismiss update "
                               "notification\"]').click(); return true;") == true);
  EXPECT_TRUE(wait_until(
      [&] {
        return session->execute(
                   "return !document.querySelector('[data-testid=\"update-toast\"]');") == true;
      },
      kPatience));
}

}  // namespace
}  // namespace tabrelle::apptest
