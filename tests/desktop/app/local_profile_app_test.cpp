// The local profile as a person meets it: the application built with the
// local profile's page and content policy, signing in against the identity
// emulator and the local account service on their fixed 127.0.0.1 ports
// (web/.env.localprofile). Sign-up, the verification link, onboarding, the
// workspace; a restart that comes back signed in; and the sign-out's
// confirmation answered Cancel, then OK.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/file.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "page_app_fixture.h"

namespace tabrelle::apptest {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path kSourceDir = TABRELLE_SOURCE_DIR;
const std::filesystem::path kFirebase =
    kSourceDir / "web/test-tools/node_modules/firebase-tools/lib/bin/firebase.js";

int port_of(const std::string& origin) {
  return std::stoi(origin.substr(origin.rfind(':') + 1));
}

std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool answers(int port, const std::string& path) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(1, 0);
  return static_cast<bool>(client.Get(path.c_str()));
}

// The emulator and the account service on the profile's fixed ports, for the
// whole suite. A lock file keeps two test runs on this machine from sharing them.
class LocalServices {
 public:
  LocalServices() : dir_(std::filesystem::temp_directory_path() / "tabrelle-local-profile-test") {
    lock_fd_ = ::open("/tmp/tabrelle-local-profile-test.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (lock_fd_ >= 0) ::flock(lock_fd_, LOCK_EX);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "firebase.json")
        << R"({"emulators":{"auth":{"host":"127.0.0.1","port":)" << identity_port()
        << R"(},"ui":{"enabled":false},"singleProjectMode":true}})";
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      if (name != "HOME" && name != "XDG_CONFIG_HOME" && name != "TMPDIR") env.push_back(entry);
    }
    env.push_back("HOME=" + dir_.string());
    env.push_back("XDG_CONFIG_HOME=" + dir_.string());
    // The emulator keeps a file per project in the temporary folder; others must not share it.
    env.push_back("TMPDIR=" + dir_.string());
    env.push_back("FIREBASE_CLI_DISABLE_UPDATE_CHECK=true");
    env.push_back("CI=true");
    emulator_ = std::make_unique<ChildProcess>(
        "/usr/bin/env",
        std::vector<std::string>{"node", kFirebase.string(), "emulators:start", "--only", "auth",
                                 "--project", TABRELLE_LOCAL_PROJECT, "--config",
                                 (dir_ / "firebase.json").string()},
        env, dir_, "identity-emulator");
    service_ = std::make_unique<ChildProcess>(
        env_or_empty("TABRELLE_LOCAL_ACCOUNT"),
        std::vector<std::string>{"--port", std::to_string(account_port()), "--project",
                                 TABRELLE_LOCAL_PROJECT, "--origin", "tabrelle://localhost"},
        env, dir_, "account-service");
    ready_ = wait_until(
        [&] {
          return answers(identity_port(), std::string("/emulator/v1/projects/") +
                                              TABRELLE_LOCAL_PROJECT + "/config") &&
                 answers(account_port(), "/");
        },
        kPatience);
  }
  ~LocalServices() {
    service_.reset();
    emulator_.reset();
    std::filesystem::remove_all(dir_);
    if (lock_fd_ >= 0) ::close(lock_fd_);
  }

  bool ready() const { return ready_; }
  std::string log() const { return emulator_->stdout_text() + emulator_->stderr_text(); }
  std::string service_log() const { return service_->stdout_text(); }
  static int identity_port() { return port_of(TABRELLE_LOCAL_IDENTITY_ORIGIN); }
  static int account_port() { return port_of(TABRELLE_LOCAL_ACCOUNT_ORIGIN); }

  // The link the emulator would have mailed to `email` (it prints it instead).
  std::string verification_link(const std::string& email) const {
    httplib::Client client("127.0.0.1", identity_port());
    auto res = client.Get(
        (std::string("/emulator/v1/projects/") + TABRELLE_LOCAL_PROJECT + "/oobCodes").c_str());
    if (!res) return {};
    for (const auto& code : Json::parse(res->body, nullptr, false).value("oobCodes", Json::array()))
      if (code.value("email", "") == email && code.value("requestType", "") == "VERIFY_EMAIL")
        return code.value("oobLink", "");
    return {};
  }

 private:
  std::filesystem::path dir_;
  int lock_fd_ = -1;
  std::unique_ptr<ChildProcess> emulator_;
  std::unique_ptr<ChildProcess> service_;
  bool ready_ = false;
};

struct LocalProfileApp : PageApp {
  static inline LocalServices* services = nullptr;

  static void SetUpTestSuite() {
    if (env_or_empty("TABRELLE_LOCAL_APP").empty() || !std::filesystem::exists(kFirebase) ||
        !std::filesystem::exists(kSourceDir / "web/dist-local/index.html"))
      return;
    services = new LocalServices();
  }
  static void TearDownTestSuite() {
    delete services;
    services = nullptr;
  }

  void SetUp() override {
    if (services == nullptr)
      GTEST_SKIP() << "the local profile's page (web/dist-local) or the identity emulator "
                      "(web/test-tools) is not installed";
    ASSERT_TRUE(services->ready()) << services->log();
    launch(env_or_empty("TABRELLE_LOCAL_APP"));
  }

  // The first element an XPath expression finds, or "" (WebDriver's own lookup).
  std::string element(const std::string& xpath) {
    Json v = session->post("/element", {{"using", "xpath"}, {"value", xpath}});
    if (!v.is_object()) return {};
    for (auto& [key, id] : v.items())
      if (key.rfind("element-", 0) == 0 && id.is_string()) return id.get<std::string>();
    return {};
  }
  std::string button(const std::string& text) {
    return element("//button[normalize-space()=\"" + text + "\"]");
  }
  bool click_button(const std::string& text) {
    std::string id;
    return wait_until([&] { return !(id = button(text)).empty(); }, kPatience) &&
           session->click(id);
  }
  bool type_into(const std::string& placeholder, const std::string& text) {
    std::string id;
    return wait_until(
               [&] {
                 return !(id = element("//input[@placeholder=\"" + placeholder + "\"]")).empty();
               },
               kPatience) &&
           session->type(id, text);
  }
  // Texts on screen below 4.5:1 (web/e2e/support/lowContrastTexts.js).
  Json low_contrast_texts() {
    static const std::string probe = read_text(kSourceDir / "web/e2e/support/lowContrastTexts.js");
    return session->execute("return (" + probe + ")();");
  }
  // Quits as the tray menu's Quit would end the process, and waits for it.
  void quit() {
    session->close();
    if (app_pid > 0) ::kill(app_pid, SIGTERM);
    ASSERT_TRUE(wait_until([&] { return !process_alive(app_pid); }, kPatience));
  }
};

TEST_F(LocalProfileApp, SignUpVerifyOnboardAndComeBackSignedInThenSignOutOnlyWhenConfirmed) {
  const std::string email = "ada@example.com";
  ASSERT_TRUE(wait_for("[data-testid=login-page] input[type=email]")) << services->log();
  ASSERT_TRUE(wait_until(
      [&] { return session->execute("return !document.getElementById('loading');") == true; },
      kPatience));
  EXPECT_EQ(low_contrast_texts(), Json::array());
  EXPECT_TRUE(painted_screenshot("local-login.png"));

  // A wrong address first: the error shows in the card, readable.
  ASSERT_TRUE(type_into("Enter your email address", "ada@example"));
  ASSERT_TRUE(click_button("Continue"));
  ASSERT_TRUE(page_says("Please enter a valid email address"));
  EXPECT_EQ(low_contrast_texts(), Json::array());
  EXPECT_TRUE(painted_screenshot("local-login-error.png"));

  ASSERT_TRUE(type_into("Enter your email address", ".com"));
  ASSERT_TRUE(click_button("Continue"));
  ASSERT_TRUE(type_into("Password (min 6 characters)", "secret1"));
  ASSERT_TRUE(type_into("Confirm password", "secret1"));
  ASSERT_TRUE(click_button("Create Account"));

  // The exchange ran at the account service; the gate asks for the verification.
  ASSERT_TRUE(wait_for("[data-testid=verify-email-page]")) << services->service_log();
  // The page may show the verify page while its exchange is still on the way.
  EXPECT_TRUE(wait_until(
      [&] {
        return services->service_log().find("POST /api/auth/google -> 200") != std::string::npos;
      },
      kPatience))
      << services->service_log();
  EXPECT_TRUE(page_says(email));
  EXPECT_EQ(low_contrast_texts(), Json::array());
  EXPECT_TRUE(painted_screenshot("local-verify.png"));

  // The link the emulator printed, opened as a browser would.
  const std::string link = services->verification_link(email);
  ASSERT_FALSE(link.empty()) << services->log();
  EXPECT_TRUE(wait_until(
      [&] {
        return services->log().find("To verify the email address " + email) != std::string::npos;
      },
      kPatience))
      << services->log();
  const auto path = link.substr(link.find('/', std::string("http://").size()));
  httplib::Client browser("127.0.0.1", LocalServices::identity_port());
  auto opened = browser.Get(path.c_str());
  ASSERT_TRUE(opened && opened->status == 200);

  ASSERT_TRUE(click_button("I've Verified My Email"));
  ASSERT_TRUE(page_says("Email Verified!"));
  ASSERT_TRUE(wait_for("[data-testid=onboarding-page]"));  // after the page's own reload
  EXPECT_EQ(low_contrast_texts(), Json::array());
  EXPECT_TRUE(painted_screenshot("local-onboarding.png"));
  ASSERT_TRUE(click_button("Skip for now"));
  ASSERT_TRUE(wait_for("[data-testid=empty-state]"));
  EXPECT_TRUE(painted_screenshot("local-workspace.png"));

  // Quit and start again: the identity persisted under the page's origin, so the
  // workspace comes back without signing in (after a fresh exchange).
  quit();
  launch(env_or_empty("TABRELLE_LOCAL_APP"));
  ASSERT_TRUE(wait_for("[data-testid=empty-state]")) << services->service_log();
  EXPECT_EQ(session->execute("return !!document.querySelector('[data-testid=login-page]');"),
            false);

  // Settings, Sign out: Cancel keeps the person signed in.
  X11Probe x11;
  const auto ask_to_sign_out = [&] {
    if (!click_button("Settings") || !wait_for("[data-testid=account-card]")) return false;
    if (!click_button("Sign out")) return false;
    return wait_until([&] { return x11.dialogs_viewable(app_pid) == 1; }, kPatience);
  };
  ASSERT_TRUE(ask_to_sign_out());
  EXPECT_TRUE(painted_screenshot("local-sign-out-confirm.png"));
  ASSERT_TRUE(x11.close_dialogs(app_pid));
  ASSERT_TRUE(wait_until([&] { return x11.dialogs_viewable(app_pid) == 0; }, kPatience));
  std::this_thread::sleep_for(1s);  // a sign-out that ran anyway would show by now
  EXPECT_TRUE(wait_for("[data-testid=account-card]", kPatience));
  EXPECT_EQ(session->execute("return !!document.querySelector('[data-testid=login-page]');"),
            false);

  // OK signs out.
  session->execute("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'}));");
  ASSERT_TRUE(
      wait_until([&] { return x11.dialogs_viewable(app_pid) == 0 && !button("Sign out").empty(); },
                 kPatience));
  ASSERT_TRUE(click_button("Sign out"));
  ASSERT_TRUE(wait_until([&] { return x11.dialogs_viewable(app_pid) == 1; }, kPatience));
  ASSERT_TRUE(x11.press_return_in_dialogs(app_pid));
  ASSERT_TRUE(wait_for("[data-testid=login-page]"));
  EXPECT_TRUE(page_says("Logged out"));
  EXPECT_TRUE(painted_screenshot("local-signed-out.png"));
}

}  // namespace
}  // namespace tabrelle::apptest
