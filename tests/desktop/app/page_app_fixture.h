#pragma once
// A fixture that starts the real application under WebDriver and waits for
// its page, for tests that look at the page as a person would.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "webdriver_session.h"

namespace tabrelle::apptest {

using namespace std::chrono_literals;

struct PageApp : ::testing::Test {
  TempHome home;
  std::unique_ptr<WebDriverSession> session;
  pid_t app_pid = 0;

  void SetUp() override {
    ASSERT_FALSE(app_binary().empty()) << "TABRELLE_APP is not set";
    launch(app_binary());
  }

  // Starts `binary` in this home under a new WebDriver session and waits for its page.
  void launch(const std::string& binary) {
    session = std::make_unique<WebDriverSession>(home);
    ASSERT_TRUE(session->driver_ready());
    ASSERT_EQ(session->open(binary), "");
    ASSERT_TRUE(wait_until([&] { return is_page_url(session->get("/url")); }, kPatience))
        << session->get("/url").dump();
    // The page's module has run (it installs the event dispatcher): a test
    // that replaces the dispatcher is not overwritten by it later.
    ASSERT_TRUE(wait_until(
        [&] { return session->execute("return typeof window.__tabrelle_emit;") == "function"; },
        kPatience));
    app_pid = static_cast<pid_t>(std::stoi(read_text(home.lock_file())));
  }

  // A screenshot of the window; a copy lands in $TABRELLE_KEEP_SCREENSHOTS for
  // a person to look at when the tests run by hand.
  bool screenshot(const std::string& name) {
    const auto shot = home.root() / name;
    if (!session->screenshot(shot)) return false;
    if (const char* keep = std::getenv("TABRELLE_KEEP_SCREENSHOTS")) {
      std::filesystem::copy_file(shot, std::filesystem::path(keep) / name,
                                 std::filesystem::copy_options::overwrite_existing);
    }
    return true;
  }

  // A screenshot once the window has drawn two more frames.
  bool painted_screenshot(const std::string& name) {
    session->execute_async(
        "const done = arguments[arguments.length - 1];"
        "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));");
    return screenshot(name);
  }

  // Waits until an element matches the CSS selector.
  bool wait_for(const std::string& css, std::chrono::milliseconds timeout = kPatience) {
    return wait_until(
        [&] {
          return session->execute("return !!document.querySelector(arguments[0]);",
                                  Json::array({css})) == true;
        },
        timeout);
  }

  // Waits until the page's text contains `text`.
  bool page_says(const std::string& text, std::chrono::milliseconds timeout = kPatience) {
    return wait_until(
        [&] {
          return session->execute("return document.body.textContent.includes(arguments[0]);",
                                  Json::array({text})) == true;
        },
        timeout);
  }

  void TearDown() override {
    if (session) session->close();
    if (app_pid > 0 && process_alive(app_pid)) ::kill(app_pid, SIGKILL);
  }
};

}  // namespace tabrelle::apptest
