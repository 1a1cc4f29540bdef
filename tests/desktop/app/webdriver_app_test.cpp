// The real application driven by WebKitWebDriver: the page comes from the
// embedded table on our own origin, commands round-trip through the bridge,
// the allow-list refuses what it does not grant, and events reach the page.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app_process.h"
#include "fake_watcher.h"
#include "page_app_fixture.h"
#include "webdriver_session.h"

namespace tabrelle::apptest {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// Listens to the close request, closes the window as the page may, and
// answers with the close request the page then receives.
const std::string kListenThenClose = std::string(kCallHelper) + R"JS(
    window.__tabrelle_emit = (name, payload) => {
      if (name === 'tabrelle://close-requested') done({ event: name, payload });
    };
    call('plugin:event|listen', { event: 'tabrelle://close-requested' })
      .then(() => call('plugin:window|close', {}));
  )JS";

TEST(WebDriverApp, ServesThePageRoundTripsCommandsAndDeliversEvents) {
  ASSERT_FALSE(app_binary().empty()) << "TABRELLE_APP is not set";
  // A tray host watches: the window's close hides it.
  ASSERT_TRUE(shared_watcher().ready());
  TempHome home;
  WebDriverSession session(home);
  ASSERT_TRUE(session.driver_ready());
  ASSERT_EQ(session.open(app_binary()), "");

  // The page is the embedded index.html on our own origin; a route without a
  // file of its own falls back to it.
  ASSERT_TRUE(wait_until([&] { return is_page_url(session.get("/url")); }, kPatience))
      << session.get("/url").dump();
  const std::string expected_index =
      read_text(std::filesystem::path(TABRELLE_EMBEDDED_PAGE_DIR) / "index.html");
  auto served = session.execute_async(R"JS(
    const done = arguments[arguments.length - 1];
    Promise.all([fetch('/index.html'), fetch('/settings')])
      .then((rs) => Promise.all(rs.map((r) => r.text().then((t) => [r.status, t]))))
      .then(done, (e) => done(String(e)));
  )JS");
  ASSERT_TRUE(served.is_array()) << served.dump();
  EXPECT_EQ(served[0][0], 200);
  EXPECT_EQ(served[0][1], expected_index);
  EXPECT_EQ(served[1][1], expected_index);

  // The custom scheme is a secure origin with storage and module workers.
  auto platform = session.execute_async(R"JS(
    const done = arguments[arguments.length - 1];
    (async () => {
      localStorage.setItem('app-test', 'kept');
      const idb = await new Promise((resolve) => {
        const open = indexedDB.open('app-test', 1);
        open.onsuccess = () => { open.result.close(); resolve(true); };
        open.onerror = () => resolve(String(open.error));
      });
      const worker = await new Promise((resolve) => {
        const src = URL.createObjectURL(new Blob(['postMessage(6 * 7)'], { type: 'text/javascript' }));
        const w = new Worker(src, { type: 'module' });
        w.onmessage = (e) => { w.terminate(); resolve(e.data); };
        w.onerror = (e) => resolve(String(e.message));
      });
      return {
        origin: location.origin,
        secure: isSecureContext,
        subtle: typeof crypto.subtle === 'object',
        storage: localStorage.getItem('app-test'),
        idb, worker,
      };
    })().then(done, (e) => done(String(e)));
  )JS");
  EXPECT_EQ(platform, Json({{"origin", "tabrelle://localhost"},
                            {"secure", true},
                            {"subtle", true},
                            {"storage", "kept"},
                            {"idb", true},
                            {"worker", 42}}))
      << platform.dump();

  auto answers = session.execute_async(std::string(kCallHelper) + R"JS(
    (async () => [
      await call('vrko_set_setting', { key: 'app_test', value: 'v1' }),
      await call('vrko_get_setting', { key: 'app_test' }),
      await call('vrko_get_setting', {}),
      await call('vrko_Get_setting', { key: 'x' }),
      await call('plugin:window|destroy', { label: 'main' }),
      await call('plugin:dialog|ask', {}),
      await call('plugin:window|is_visible', {}),
      await call('plugin:event|listen', { event: 'app-test' }),
    ])().then(done, (e) => done(String(e)));
  )JS");
  ASSERT_TRUE(answers.is_array()) << answers.dump();
  ASSERT_EQ(answers.size(), 8u) << answers.dump();
  EXPECT_EQ(answers[0], Json({{"ok", nullptr}}));
  EXPECT_EQ(answers[1], Json({{"ok", "v1"}}));
  EXPECT_EQ(answers[2]["err"].get<std::string>().rfind(
                "invalid args `key` for command `vrko_get_setting`", 0),
            0u)
      << answers[2];
  EXPECT_EQ(answers[3], Json({{"err", "Command vrko_Get_setting not found"}}));
  EXPECT_EQ(answers[4], Json({{"err", "Command plugin:window|destroy not allowed by ACL"}}));
  EXPECT_EQ(answers[5], Json({{"err", "Command plugin:dialog|ask not allowed by ACL"}}));
  EXPECT_EQ(answers[6], Json({{"err", "Command plugin:window|is_visible not found"}}));
  EXPECT_TRUE(answers[7]["ok"].is_number_integer()) << answers[7];

  // Events from the native side arrive in emission order.
  auto events = session.execute_async(std::string(kCallHelper) + R"JS(
    const got = [];
    window.__tabrelle_emit = (name, payload) => {
      got.push([name, payload]);
      if (got.length === 3) done(got);
    };
    call('plugin:event|emit', { event: 'app-test', payload: { n: 1 } });
    call('plugin:event|emit', { event: 'app-test', payload: 'two' });
    call('plugin:event|emit', { event: 'other', payload: [3] });
  )JS");
  EXPECT_EQ(events, Json::parse(R"([["app-test",{"n":1}],["app-test","two"],["other",[3]]])"));

  // A second start while this one runs brings its window forward and ends.
  ASSERT_TRUE(std::filesystem::exists(home.lock_file()));
  const std::string pid_text = read_text(home.lock_file());
  ChildProcess second(app_binary(), {}, home.environment(), home.root(), "second");
  EXPECT_EQ(second.wait_exit(kPatience), std::optional<int>(0));
  EXPECT_EQ(second.stderr_text(), "Tabrelle is already running (PID " + pid_text +
                                      "): its window was brought forward.\n");

  // The page's window close is the user's close: with a tray host the window
  // hides into the tray, which is not quitting, so the page is not asked
  // (no unsaved-changes dialog), and the application keeps running.
  auto closed = session.execute_async(std::string(kCallHelper) + R"JS(
    let heard = null;
    window.__tabrelle_emit = (name) => {
      if (name === 'tabrelle://close-requested') heard = name;
    };
    call('plugin:event|listen', { event: 'tabrelle://close-requested' })
      .then(() => call('plugin:window|close', {}))
      .then(() => setTimeout(() => done({ heard }), 1000));
  )JS");
  EXPECT_EQ(closed, Json({{"heard", nullptr}}));
  X11Probe x11;
  const pid_t app_pid = static_cast<pid_t>(std::stoi(pid_text));
  EXPECT_TRUE(wait_until([&] { return !x11.window_viewable(app_pid); }, kPatience));
  EXPECT_TRUE(process_alive(app_pid));
  EXPECT_TRUE(std::filesystem::exists(home.lock_file()));

  // relaunch_app: the lock is released before the new instance checks it, so
  // the new instance starts and takes the lock; this one ends.
  session.execute_async(R"JS(
    const done = arguments[arguments.length - 1];
    window.webkit.messageHandlers.ipc.postMessage({ cmd: 'relaunch_app', args: {} });
    done(true);
  )JS");
  pid_t new_pid = 0;
  EXPECT_TRUE(wait_until(
      [&] {
        const std::string text = read_text(home.lock_file());
        if (text.empty() || text == pid_text) return false;
        new_pid = static_cast<pid_t>(std::stoi(text));
        return process_alive(new_pid);
      },
      kPatience))
      << read_text(home.lock_file());
  EXPECT_TRUE(wait_until([&] { return !process_alive(app_pid); }, kPatience));

  session.close();
  if (process_alive(app_pid)) ::kill(app_pid, SIGKILL);
  if (new_pid > 0 && process_alive(new_pid)) ::kill(new_pid, SIGKILL);
}

// Without a tray host the page's close-request step decides: the window
// stays while the page holds the request (its unsaved-changes dialog), and
// the page's request to destroy the window then ends the application.
struct NoTrayHostPageApp : PageApp {
  void SetUp() override {
    ASSERT_TRUE(shared_watcher().ready());
    shared_watcher().set_host_registered(false);
    PageApp::SetUp();
  }
  void TearDown() override {
    PageApp::TearDown();
    shared_watcher().set_host_registered(true);
  }
};

TEST_F(NoTrayHostPageApp, ThePageCompletesTheCloseAndTheAppQuits) {
  auto closed = session->execute_async(kListenThenClose);
  EXPECT_EQ(closed, Json({{"event", "tabrelle://close-requested"}, {"payload", nullptr}}));
  X11Probe x11;
  EXPECT_FALSE(wait_until([&] { return !x11.window_viewable(app_pid); }, 1s));
  EXPECT_TRUE(process_alive(app_pid));
  EXPECT_TRUE(std::filesystem::exists(home.lock_file()));

  session->execute_async(R"JS(
    const done = arguments[arguments.length - 1];
    window.webkit.messageHandlers.ipc.postMessage({ cmd: 'plugin:window|destroy', args: { label: 'main' } });
    done(true);
  )JS");
  EXPECT_TRUE(wait_until([&] { return !process_alive(app_pid); }, kPatience));
  EXPECT_FALSE(std::filesystem::exists(home.lock_file()));
}

// A restart whose new process cannot start (the program file is gone) leaves
// this instance running: it holds the lock again, so a second start is
// refused, and the page's call is answered with the reason.
TEST(WebDriverApp, RelaunchThatCannotStartAnswersTheErrorAndKeepsTheLock) {
  ASSERT_FALSE(app_binary().empty()) << "TABRELLE_APP is not set";
  TempHome home;
  const std::filesystem::path program = home.root() / "tabrelle-copy";
  std::filesystem::copy_file(app_binary(), program);
  std::filesystem::permissions(program, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add);
  WebDriverSession session(home);
  ASSERT_TRUE(session.driver_ready());
  ASSERT_EQ(session.open(program.string()), "");
  ASSERT_TRUE(wait_until([&] { return is_page_url(session.get("/url")); }, kPatience))
      << session.get("/url").dump();
  const std::string pid_text = read_text(home.lock_file());
  ASSERT_FALSE(pid_text.empty());
  const pid_t app_pid = static_cast<pid_t>(std::stoi(pid_text));
  std::filesystem::remove(program);

  auto outcome = session.execute_async(R"JS(
    const done = arguments[arguments.length - 1];
    const answer = window.webkit.messageHandlers.ipc
        .postMessage({ cmd: 'relaunch_app', args: {} })
        .then((v) => 'answered: ' + JSON.stringify(v), (e) => 'failed: ' + (e.message || e));
    const pending = new Promise((resolve) => setTimeout(() => resolve('pending'), 5000));
    Promise.race([answer, pending]).then(done);
  )JS");
  EXPECT_EQ(outcome, "failed: could not start " + program.string() + ": No such file or directory");
  EXPECT_TRUE(process_alive(app_pid));
  EXPECT_EQ(read_text(home.lock_file()), pid_text);

  // The lock is held again: a second start finds this instance and ends.
  ChildProcess second(app_binary(), {}, home.environment(), home.root(), "second");
  EXPECT_EQ(second.wait_exit(kPatience), 0);
  EXPECT_NE(second.stderr_text().find("Tabrelle is already running (PID " + pid_text + ")"),
            std::string::npos)
      << second.stderr_text();

  session.close();
  if (process_alive(app_pid)) ::kill(app_pid, SIGKILL);
}

}  // namespace
}  // namespace tabrelle::apptest
