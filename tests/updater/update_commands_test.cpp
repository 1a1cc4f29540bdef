// The update commands and the start-up check against a manifest and package
// server on 127.0.0.1, with a key pair made for the test.
#include "main/update_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "engine/web_fetcher/local_server.h"
#include "main/command_bodies.h"
#include "support/fake_app.h"
#include "updater/minisign_signer.h"
#include "updater/package_install.h"
#include "util/base64.h"
#include "util/log.h"

namespace tabrelle::updates {
namespace {

namespace fs = std::filesystem;
using testing::MinisignSigner;

// A file that cannot be opened gives an empty text, so a missing executable shows up as a failed
// comparison.
std::string read_file(const fs::path& file) {
  std::stringstream s;
  s << std::ifstream(file, std::ios::binary).rdbuf();
  return s.str();
}

// The stream is a temporary: it closes at the end of the statement, and the bytes are in the file
// before the next step reads it.
void write_file(const fs::path& file, std::string_view bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

// Serves one manifest and one package, which the test can exchange while the server runs. The
// mutex is needed because the handlers answer on the server's side while the test thread calls
// offer.
struct UpdateServer {
  std::mutex mutex;
  std::string manifest;
  std::string package;
  // Declared last, so the mutex and texts exist before a request can arrive and are still there
  // while the server shuts down. The handlers hold this, so the object must stay where it is.
  testing::LocalServer server{[this](httplib::Server& s) {
    s.Get("/latest_app/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex);
      res.set_content(manifest, "application/json");
    });
    s.Get("/tabrelle", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex);
      res.set_content(package, "application/octet-stream");
    });
  }};

  // Both texts change under one lock. Without bytes the package becomes empty.
  void offer(const Json& value, std::string bytes = {}) {
    std::lock_guard lock(mutex);
    manifest = value.dump();
    package = std::move(bytes);
  }
};

// Each test gets its own folder with a pretend executable and a log file, a running server and a
// new key pair. Tests offer a release, run a command or the start-up check, then look at the
// answer, the events, the log and what the folder holds.
struct UpdateCommands : ::testing::Test {
  fs::path folder;
  fs::path executable;
  fs::path log_file;
  MinisignSigner signer;
  UpdateServer server;
  testing::FakeApp app;
  // Split after the escape so that the E of ELF is not taken as another hex digit.
  const std::string new_program = std::string(
      "\x7f"
      "ELF version 0.2.0 of the program",
      30);

  void SetUp() override {
    char pattern[] = "/tmp/tabrelle-update-XXXXXX";
    folder = ::mkdtemp(pattern);
    executable = folder / "tabrelle";
    write_file(executable, "the running program");
    // An uncommon mode, so a replacement created with default permissions would be noticed.
    fs::permissions(executable, fs::perms(0751));
    log_file = folder / "test.log";
    log::set_stdout_enabled(false);
    ASSERT_TRUE(log::open_log_file(log_file, 1'000'000));
    // The server is a member and already runs, so its address is known here.
    configure(server.server.url("/latest_app/latest.json"), signer.public_key_base64());
  }
  void TearDown() override {
    // The log is closed before its folder goes, and standard output is switched on again because
    // that setting outlasts the fixture.
    log::close_log_file();
    log::set_stdout_enabled(true);
    fs::remove_all(folder);
  }

  // Replaces the updater's settings, with 0.1.0 as the running version that offers are compared
  // with. The test switch defaults to on because the local server speaks plain HTTP.
  void configure(const std::string& endpoint, const std::string& pubkey, bool insecure = true) {
    OrderedJson plugins = {{"updater",
                            {{"endpoints", {endpoint}},
                             {"pubkey", pubkey},
                             {"windows", {{"installMode", "passive"}}}}}};
    configure_updater(UpdaterSource{.plugins = plugins,
                                    .version = "0.1.0",
                                    .executable = executable,
                                    .insecure_transport_for_tests = insecure});
  }

  Json release(const std::string& version, std::string_view signature_text,
               std::string url = "") const {
    // An empty url stands for the server's own package; another one lets a test point at an
    // address that does not exist.
    Json platform = {{"url", url.empty() ? server.server.url("/tabrelle") : url}};
    // An empty text leaves the field out altogether, which is how the unsigned case is made.
    // Otherwise the whole signature file is encoded once more, around the base64 lines it already
    // has.
    if (!signature_text.empty()) platform["signature"] = base64::encode(signature_text);
    // Both architectures get the same entry, so the tests run on either machine.
    return {{"version", version},
            {"notes", "Faster saves."},
            {"pub_date", "2025-10-20T14:03:27Z"},
            {"platforms", {{"linux-x86_64", platform}, {"linux-aarch64", platform}}}};
  }

  // Folder entries beside the executable other than the executable and the log.
  std::vector<std::string> leftovers() const {
    // A temporary or backup file that the install left behind would be listed here.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path() != executable && entry.path() != log_file)
        names.push_back(entry.path().filename().string());
    return names;
  }

  std::string log_text() const { return read_file(log_file); }

  // A release signature as the README says to make one: the trusted comment names the version.
  std::string signed_for(const std::string& version, std::string_view bytes,
                         bool legacy = false) const {
    return signer.sign(bytes, legacy, "timestamp:1760969007\tfile:tabrelle version:" + version);
  }
};

TEST_F(UpdateCommands, NothingNewerIsUpToDate) {
  // The same version, a lower one and a pre-release of the running one: 0.1.0-rc.1 ranks below
  // 0.1.0.
  for (const char* offered : {"0.1.0", "0.0.9", "0.1.0-rc.1"}) {
    server.offer(release(offered, signer.sign(new_program)), new_program);
    check_updates_at_startup(app);
    EXPECT_EQ(commands::check_for_updates(app, {}), CommandResult("null")) << offered;
    EXPECT_EQ(commands::install_update(app, {}),
              CommandResult(std::unexpected(std::string("No update available"))))
        << offered;
  }
  // Checked after the loop, so it covers the start-up checks of all three offers.
  EXPECT_TRUE(app.events().empty());
  const std::string log = log_text();
  EXPECT_NE(log.find("[tabrelle][INFO] Checking for updates..."), std::string::npos);
  EXPECT_NE(log.find("[tabrelle][INFO] App is up to date"), std::string::npos);
  EXPECT_EQ(read_file(executable), "the running program");
}

TEST_F(UpdateCommands, ANewerVersionIsAnnouncedWithItsInfo) {
  // This signature names no version, which would stop an install; the check still answers, as it
  // reports only what the manifest says.
  server.offer(release("0.2.0", signer.sign(new_program)), new_program);
  const std::string info =
      R"({"version":"0.2.0","date":"2025-10-20 14:03:27.0 +00:00:00","body":"Faster saves."})";
  EXPECT_EQ(commands::check_for_updates(app, {}), CommandResult(info));

  check_updates_at_startup(app);
  ASSERT_EQ(app.events().size(), 1u);
  // The event carries the same text as the command's answer, so the page can treat both alike.
  EXPECT_EQ(app.events()[0], std::make_pair(std::string("update-available"), info));
  EXPECT_NE(log_text().find("[tabrelle][INFO] Update available: 0.2.0"), std::string::npos);

  Json bare = release("0.2.0", signer.sign(new_program));
  // Notes and date are optional: without them the keys remain in the answer with null values.
  bare.erase("notes");
  bare.erase("pub_date");
  server.offer(bare, new_program);
  EXPECT_EQ(commands::check_for_updates(app, {}),
            CommandResult(R"({"version":"0.2.0","date":null,"body":null})"));
}

TEST_F(UpdateCommands, AnUnreachableEndpointFailsTheCheck) {
  int closed_port = 0;
  {
    // Starts a server only to learn a port number, then destroys it at the end of the block, so
    // that nothing listens there when the check connects.
    testing::LocalServer gone([](httplib::Server&) {});
    closed_port = std::stoi(gone.base().substr(gone.base().rfind(':') + 1));
  }
  configure("http://127.0.0.1:" + std::to_string(closed_port) + "/latest_app/latest.json",
            signer.public_key_base64());
  // Both commands begin with the same check, so an install fails with the check's message and not
  // with one of its own.
  for (auto* command : {&commands::check_for_updates, &commands::install_update}) {
    auto answer = command(app, {});
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("Update check failed: ")) << answer.error();
  }
  // At start-up an unreachable server is the ordinary offline case, not an error.
  check_updates_at_startup(app);
  EXPECT_NE(
      log_text().find("[tabrelle][INFO] Update check skipped: no update server could be reached: "),
      std::string::npos)
      << log_text();
  // The log also holds what the two commands wrote, so they may not have logged an error either.
  EXPECT_EQ(log_text().find("[ERROR]"), std::string::npos) << log_text();
  EXPECT_TRUE(app.events().empty());
}

TEST_F(UpdateCommands, AConfigurationThatCannotBeUsedFailsToGetTheUpdater) {
  // Valid base64 that does not hold a key. The server can be reached, so the failure comes from
  // the configuration.
  configure(server.server.url("/latest_app/latest.json"), "bm90IGEga2V5");
  auto answer = commands::check_for_updates(app, {});
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("updater: invalid update public key")) << answer.error();
  check_updates_at_startup(app);
  // The reason is the same as in the command's answer, but the log puts its own words before it.
  EXPECT_NE(log_text().find("[tabrelle][ERROR] Failed to get updater: invalid update public key"),
            std::string::npos);

  // Without the test switch, plain HTTP is refused.
  configure(server.server.url("/latest_app/latest.json"), signer.public_key_base64(), false);
  // The address is the one that works in the other tests; only the switch differs.
  answer = commands::install_update(app, {});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "updater: the update address " +
                                server.server.url("/latest_app/latest.json") +
                                " does not use HTTPS");
}

TEST_F(UpdateCommands, AGoodPackageReplacesTheExecutableKeepingItsMode) {
  // The signature has to name the offered version as well as match the bytes, hence signed_for and
  // not a plain sign.
  server.offer(release("0.2.0", signed_for("0.2.0", new_program)), new_program);
  EXPECT_EQ(commands::install_update(app, {}), CommandResult("null"));
  EXPECT_EQ(read_file(executable), new_program);
  // The mode set during SetUp, carried over to the new file.
  EXPECT_EQ(fs::status(executable).permissions(), fs::perms(0751));
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(UpdateCommands, APackageThatDoesNotVerifyIsNeverInstalled) {
  MinisignSigner other_key;
  std::string tampered = new_program;
  // Turns the 'o' of "version" into 'n' and keeps the length, so only the signature can reveal the
  // change.
  tampered[10] ^= 1;
  struct Case {
    const char* name;
    Json manifest;
    std::string served;
    std::string error;
  };
  const std::string kFailed = "install: the update package failed signature verification: ";
  // The cases stop at different points: no signature, a failed download, a comment that does not
  // verify, a wrong or absent version, the legacy form, and changed bytes. With another key the
  // comment is reported, as the signature is read before the package is compared. The "/gone"
  // address has no handler, which gives the 404.
  const Case cases[] = {
      {"tampered bytes", release("0.2.0", signed_for("0.2.0", new_program)), tampered,
       kFailed + "the signature does not match the package"},
      {"another key", release("0.2.0", other_key.sign(new_program)), new_program,
       kFailed + "the signature's trusted comment does not verify"},
      {"an older release offered as this version",
       release("0.2.0", signed_for("0.1.5", "the 0.1.5 program")), "the 0.1.5 program",
       kFailed + "the signature is for version 0.1.5, not for the offered version 0.2.0"},
      {"a signature that names no version", release("0.2.0", signer.sign(new_program)), new_program,
       kFailed + "the signature does not name the version it signs (its trusted comment needs "
                 "\"version:0.2.0\")"},
      {"a legacy signature", release("0.2.0", signed_for("0.2.0", new_program, true)), new_program,
       kFailed + "the signature is in minisign's legacy form, which signs the whole file at "
                 "once; sign the release with minisign's default (prehashed) form"},
      {"no signature", release("0.2.0", ""), new_program,
       "install: the update package has no signature"},
      {"missing package",
       release("0.2.0", signed_for("0.2.0", new_program), server.server.url("/gone")), new_program,
       "install: Download request failed with status: 404 Not Found"},
  };
  for (const auto& c : cases) {
    server.offer(c.manifest, c.served);
    EXPECT_EQ(commands::install_update(app, {}), CommandResult(std::unexpected(c.error))) << c.name;
    // Checked in each round, since the cases share one folder and a wrong install would spoil
    // those that follow.
    EXPECT_EQ(read_file(executable), "the running program") << c.name;
    EXPECT_TRUE(leftovers().empty()) << c.name;
  }
}

// A folder the user may not change: the install says so and leaves nothing.
TEST_F(UpdateCommands, AFolderTheUserCannotWriteIsRefusedWithTheReason) {
  // mkdtemp makes the folder private to its owner; opening it for reading lets the child reach it
  // under another user id, still without the right to write.
  fs::permissions(folder, fs::perms(0755));
  fs::permissions(executable, fs::perms(0755));
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // The change of user and permissions happens in a child, because after setuid the process could
  // not become root again for the remaining tests.
  const pid_t child = ::fork();
  if (child == 0) {
    // As root every folder is writable: the install runs as another user.
    if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(2);
    // For an ordinary user, who owns the folder, this takes the write permission away. After a
    // switch from root the call fails, as the folder belongs to root, but then writing is already
    // refused.
    if (::geteuid() != 0) ::chmod(folder.c_str(), 0555);
    // Calls the replacement directly, so no download or signature is involved in the answer.
    auto done = updater::replace_executable(executable, new_program);
    // The result goes through the pipe as text, since an expectation failing in the child would
    // not count in the parent.
    const std::string text = done ? "installed" : done.error();
    (void)!::write(pipe_fds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string answer;
  char buffer[512];
  // Reads to the end of the pipe, which comes only because the parent has closed its own write end
  // and the child exits.
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
  ::close(pipe_fds[0]);
  ::waitpid(child, nullptr, 0);
  ::chmod(folder.c_str(), 0700);
  // If the child could not change its user it wrote nothing, and the empty answer fails here.
  EXPECT_EQ(answer, "cannot write to the program's folder " + folder.string() +
                        " (Permission denied); install the update as a user who may change that "
                        "folder");
  // The folder is writable again by now, so TearDown can remove it even when these expectations
  // fail.
  EXPECT_EQ(read_file(executable), "the running program");
  EXPECT_TRUE(leftovers().empty());
}

}  // namespace
}  // namespace tabrelle::updates
