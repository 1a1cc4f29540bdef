// The sign-in page and the settings dialog as the real application draws
// them: the styles apply in WebKit, the texts are there and the dialog reads
// the stored settings through the native commands.
#include <gtest/gtest.h>
#include <signal.h>

#include <httplib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "page_app_fixture.h"

namespace tabrelle::apptest {
namespace {

using namespace std::chrono_literals;

struct AccountApp : PageApp {
  // Sets the test build's hooks (see web/src/auth/testSeams.ts) and waits for the reloaded page.
  void reload_with_hooks(const std::string& hooks_json) {
    session->execute(
        "localStorage.setItem('tabrelle.test', arguments[0]); window.__beforeReload = true;"
        "setTimeout(() => location.reload(), 0);",
        Json::array({hooks_json}));
    ASSERT_TRUE(wait_until(
        [&] {
          return session->execute(
                     "return window.__beforeReload !== true && document.readyState === "
                     "'complete';") == true;
        },
        kPatience));
  }
};

TEST_F(AccountApp, TheSignInPageIsDrawnWithItsTextsAndColours) {
  reload_with_hooks(R"({"gate":true})");
  ASSERT_TRUE(wait_for("[data-testid=login-page] input[type=email]"));
  // The start-up overlay leaves shortly after the page has loaded.
  ASSERT_TRUE(wait_until(
      [&] { return session->execute("return !document.getElementById('loading');") == true; },
      kPatience));
  auto look = session->execute(R"JS(
    const page = document.querySelector('[data-testid=login-page]');
    const heading = [...page.querySelectorAll('h2')].find((h) => h.textContent === 'Welcome to Tabrelle');
    const card = page.firstElementChild;
    const email = page.querySelector('input[type=email]');
    const buttons = [...page.querySelectorAll('button')];
    const cont = buttons.find((b) => b.textContent === 'Continue');
    const google = buttons.find((b) => b.textContent.includes('Continue with Google'));
    return {
      heading: !!heading,
      subtitle: page.textContent.includes('Sign in to continue'),
      pageBackground: getComputedStyle(page).backgroundColor,
      cardBackground: getComputedStyle(card).backgroundColor,
      cardMaxWidth: getComputedStyle(card).maxWidth,
      emailPlaceholder: email.placeholder,
      inputBackground: getComputedStyle(email).backgroundColor,
      continueBackground: getComputedStyle(cont).backgroundColor,
      google: !!google && !!google.querySelector('svg'),
      links: [...page.querySelectorAll('a')].map((a) => a.textContent),
    };
  )JS");
  EXPECT_EQ(look, Json({{"heading", true},
                        {"subtitle", true},
                        {"pageBackground", "rgb(30, 30, 30)"},
                        {"cardBackground", "rgb(37, 37, 38)"},
                        {"cardMaxWidth", "400px"},
                        {"emailPlaceholder", "Enter your email address"},
                        {"inputBackground", "rgb(22, 22, 22)"},
                        {"continueBackground", "rgb(51, 99, 173)"},
                        {"google", true},
                        {"links", Json::array({"Terms", "Privacy Policy", "Contact support"})}}))
      << look.dump();
  EXPECT_TRUE(painted_screenshot("login.png"));
}

TEST_F(AccountApp, TheSettingsDialogShowsTheStoredSettings) {
  reload_with_hooks("{}");
  ASSERT_TRUE(wait_for("[data-testid=empty-state]"));
  session->execute(
      "[...document.querySelectorAll('button')].find((b) => "
      "b.textContent.includes('Settings')).click();");
  ASSERT_TRUE(wait_for("[role=dialog] #model-input-claude"));
  // The fields fill in once the native answers arrive.
  ASSERT_TRUE(wait_until(
      [&] {
        return session->execute("return document.querySelector('#model-input-claude').value;") !=
               "";
      },
      kPatience));
  auto look = session->execute(R"JS(
    const dialog = document.querySelector('[role=dialog]');
    const backdrop = dialog.parentElement;
    const tab = [...dialog.querySelectorAll('button')].find((b) => b.textContent === 'General');
    const chosen = dialog.querySelector('[role=radio][aria-checked=true]');
    const secrets = [...dialog.querySelectorAll('input[aria-label]')];
    return {
      modalBackground: getComputedStyle(dialog).backgroundColor,
      modalWidth: getComputedStyle(dialog).width,
      modalRadius: getComputedStyle(dialog).borderTopLeftRadius,
      backdrop: getComputedStyle(backdrop).backgroundColor,
      activeTabLine: getComputedStyle(tab).borderBottomColor,
      chosen: chosen.textContent,
      status: dialog.querySelector('[data-testid=provider-status]').textContent,
      secrets: secrets.map((i) => [i.getAttribute('aria-label'), i.type, i.autocomplete]),
      model: dialog.querySelector('#model-input-claude').value,
      sections: ['Active provider', 'Behavior', 'Claude', 'ChatGPT (subscription)'].every((t) =>
        dialog.textContent.includes(t)),
    };
  )JS");
  EXPECT_EQ(look["modalBackground"], "rgb(30, 30, 30)");
  EXPECT_EQ(look["modalWidth"], "540px");
  EXPECT_EQ(look["modalRadius"], "10px");
  EXPECT_EQ(look["backdrop"], "rgba(0, 0, 0, 0.55)");
  EXPECT_EQ(look["activeTabLine"], "rgb(51, 99, 173)");
  // A fresh database holds api_choice "proxy" and no credential.
  EXPECT_EQ(look["chosen"],
            "Claude subscriptionAnthropic OAuth · use your Claude Pro/Max plan Not set");
  EXPECT_EQ(look["status"],
            " Claude subscription selected but its credential isn't configured below. Add one or "
            "pick a different provider.");
  EXPECT_EQ(look["secrets"],
            Json::parse(R"([["Anthropic API key","password","off"],)"
                        R"(["Claude subscription OAuth token","password","off"]])"));
  EXPECT_EQ(look["model"], "claude-sonnet-4-5-20250929");
  EXPECT_EQ(look["sections"], true);
  EXPECT_TRUE(painted_screenshot("settings.png"));
}

// Google sign-in through the real loopback server. A stand-in browser (the
// desktop's default handler for http and https in the test home) records the
// address the application opens; the test then plays the browser's part at
// the loopback server, as the success page's script would.
struct GoogleSignInApp : AccountApp {
  std::filesystem::path opened_file;

  void SetUp() override {
    opened_file = home.root() / "opened-urls.txt";
    const auto script = home.root() / "fake-browser.sh";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened_file.string()
                          << "'\n";
    ::chmod(script.c_str(), 0755);
    std::filesystem::create_directories(home.root() / "data/applications");
    std::filesystem::create_directories(home.root() / "config");
    std::ofstream(home.root() / "data/applications/fake-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Fake browser\nExec=" << script.string()
        << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
    std::ofstream(home.root() / "config/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/http=fake-browser.desktop\n"
           "x-scheme-handler/https=fake-browser.desktop\n";
    AccountApp::SetUp();
    // No identity service answers on port 9: a sign-in that gets that far is refused.
    reload_with_hooks(R"({"gate":true,"identityEmulator":"http://127.0.0.1:9"})");
    ASSERT_TRUE(wait_for("[data-testid=login-page]"));
  }

  // Clicks "Continue with Google" and answers the address the browser was asked to open.
  std::string start_google_sign_in() {
    std::filesystem::remove(opened_file);
    session->execute(
        "[...document.querySelectorAll('button')].find((b) => b.textContent.includes('Continue "
        "with "
        "Google')).click();");
    std::string url;
    wait_until([&] { return !(url = read_text(opened_file)).empty(); }, kPatience);
    if (!url.empty() && url.back() == '\n') url.pop_back();
    return url;
  }

  // What the success page's script does: the full address, fragment included, back to "/cb".
  bool post_full_url(int port, const std::string& full_url) {
    httplib::Client browser("127.0.0.1", port);
    browser.set_connection_timeout(2, 0);
    auto res = browser.Get("/cb", {{"Full-Url", full_url}});
    return res && res->status == 200;
  }
};

TEST_F(GoogleSignInApp, OnlyTheRedirectOfThisAttemptIsUsedAndEveryOtherEndingIsReported) {
  const std::regex authorize(
      R"(^https://accounts\.google\.com/o/oauth2/auth\?response_type=token&client_id=[^&]+)"
      R"(&redirect_uri=http%3A//localhost:(\d+)&scope=email%20profile%20openid&prompt=consent)"
      R"(&state=([0-9a-f]{32})$)");
  std::smatch m;

  // Cancel on the loading screen stops the server.
  std::string url = start_google_sign_in();
  ASSERT_TRUE(std::regex_match(url, m, authorize)) << url;
  int port = std::stoi(m[1]);
  ASSERT_TRUE(wait_for("[data-testid=gate-loading] button"));
  session->execute("document.querySelector('[data-testid=gate-loading] button').click();");
  EXPECT_TRUE(page_says("Sign-in cancelled"));
  EXPECT_TRUE(wait_for("[data-testid=login-page]"));
  EXPECT_TRUE(wait_until([&] { return !post_full_url(port, "http://localhost/"); }, kPatience));

  // Forged addresses (another state, another scheme or host, an unreadable
  // one) are refused by the server and do not end the attempt.
  url = start_google_sign_in();
  ASSERT_TRUE(std::regex_match(url, m, authorize)) << url;
  port = std::stoi(m[1]);
  const std::string state = m[2];
  const std::string own = "localhost:" + std::to_string(port);
  ASSERT_TRUE(wait_for("[data-testid=gate-loading] button"));
  for (const std::string forged :
       {"http://" + own + "/#access_token=forged&state=0123456789abcdef0123456789abcdef",
        "javascript:alert(1)//?code=x#state=" + state, "https://" + own + "/#state=" + state,
        "http://evil.example:" + std::to_string(port) + "/#state=" + state,
        std::string("not a url")})
    EXPECT_FALSE(post_full_url(port, forged)) << forged;
  EXPECT_EQ(
      session->execute("return !!document.querySelector('[data-testid=gate-loading] button');"),
      true);

  // The right state value reaches the identity service (none answers here).
  ASSERT_TRUE(
      post_full_url(port, "http://" + own + "/#access_token=tok&token_type=Bearer&state=" + state));
  EXPECT_TRUE(page_says("Google sign-in failed"));
  // In the page's own words, not the identity SDK's.
  EXPECT_TRUE(page_says("Couldn't reach the sign-in service."));
  EXPECT_EQ(session->execute("return document.body.textContent.includes('Firebase:');"), false);
  EXPECT_TRUE(wait_for("[data-testid=login-page]"));
  // One address is all the server is for.
  EXPECT_TRUE(wait_until([&] { return !post_full_url(port, "http://localhost/"); }, kPatience));
}

}  // namespace
}  // namespace tabrelle::apptest
