/*
 * Checks the lock file that keeps a second instance from starting, from parsing the process id in
 * it to acquiring and releasing the lock. The tests put chosen content at the expected path under
 * a temporary data folder, call acquire_instance_lock and look at both its result and what the
 * file holds afterwards. Helpers supply ids of processes that are alive, gone, or exited but not
 * yet collected, as the outcome depends on whether the recorded owner still runs.
 */
#include "main/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "main/temp_xdg.h"
#include "platform/process.h"

namespace tabrelle {
namespace {

namespace fs = std::filesystem;

// The id of a process that existed and is gone: a child that exited and was reaped.
std::uint32_t dead_pid() {
  pid_t child = ::fork();
  // _exit skips the exit handlers and buffered output that the child inherited from the test
  // program.
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return static_cast<std::uint32_t>(child);
}

// A child that exited and that nobody has collected yet.
struct UnreapedChild {
  // The fork happens in this initializer, before the constructor's body, so parent and child both
  // enter that body and part there by the value of `pid`.
  pid_t pid = ::fork();
  UnreapedChild() {
    if (pid == 0) ::_exit(0);
    // waitid blocks until the child has exited, and WNOWAIT leaves it to be collected later by the
    // destructor.
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);  // exited, still listed
  }
  ~UnreapedChild() { ::waitpid(pid, nullptr, 0); }
};

// The parent process serves as the live owner. The test's own id would not do, because the lock
// treats that as left over.
std::uint32_t live_pid() {
  return static_cast<std::uint32_t>(::getppid());
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& file, const std::string& content) {
  fs::create_directories(file.parent_path());
  // The temporary stream is closed at the end of this statement, so the content is on file before
  // the lock code reads it.
  std::ofstream(file, std::ios::binary) << content;
}

std::string own_pid_text() {
  return std::to_string(platform::current_process_id());
}

class InstanceLockTest : public ::testing::Test {
 protected:
  fs::path lock_file() const { return xdg_.data_home() / "Tabrelle" / "app.lock"; }
  testing::TempXdg xdg_;
};

TEST(ProcessLiveness, SeesLiveAndReapedProcesses) {
  EXPECT_TRUE(platform::process_exists(platform::current_process_id()));
  EXPECT_TRUE(platform::process_exists(live_pid()));
  EXPECT_FALSE(platform::process_exists(dead_pid()));
  EXPECT_FALSE(platform::process_exists(0));
  // An application killed by its launcher stays listed until the launcher
  // collects it; it holds no lock any more.
  UnreapedChild zombie;
  EXPECT_FALSE(platform::process_exists(static_cast<std::uint32_t>(zombie.pid)));
}

TEST(ParseLockPid, AcceptsOnlyUnsigned32BitDecimal) {
  struct Case {
    std::string content;
    std::optional<std::uint32_t> pid;
  };
  // Surrounding whitespace, one plus sign and leading zeros are accepted. 4294967295 is the
  // largest 32-bit value, and one more gives nullopt instead of wrapping to 0.
  const Case cases[] = {
      {"1234", 1234},
      {"  1234 \n", 1234},
      {"\t+77\r\n", 77},
      {"007", 7},
      {"4294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"-5", std::nullopt},
      {"12a4", std::nullopt},
      {"+", std::nullopt},
      {"++5", std::nullopt},
      {"1 2", std::nullopt},
      {"", std::nullopt},
      {" \n", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_lock_pid(c.content), c.pid) << '"' << c.content << '"';
}

TEST_F(InstanceLockTest, NoFileWritesOwnPid) {
  auto path = acquire_instance_lock();
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, lock_file());
  EXPECT_EQ(read_file(lock_file()), own_pid_text());
}

TEST_F(InstanceLockTest, LiveOwnerRefusesAndKeepsFile) {
  const std::uint32_t owner = live_pid();
  for (const std::string& content :
       {std::to_string(owner), "  " + std::to_string(owner) + " \n", "+" + std::to_string(owner)}) {
    write_file(lock_file(), content);
    auto path = acquire_instance_lock();
    ASSERT_FALSE(path) << content;
    EXPECT_EQ(path.error(),
              "Tabrelle is already running (PID " + std::to_string(owner) + "). Close it first.");
    // The file must keep its exact bytes, spaces and plus sign included, which shows that a
    // refused start does not rewrite it.
    EXPECT_EQ(read_file(lock_file()), content);
  }
}

TEST_F(InstanceLockTest, StaleOrDamagedFileIsReplaced) {
  // Some entries contain the id of a live process but do not parse as a whole, so they must not
  // block a start.
  const std::string cases[] = {
      std::to_string(dead_pid()),  // the owner is gone
      own_pid_text(),              // our own id: left by an earlier process
      "-" + std::to_string(live_pid()),
      std::to_string(live_pid()) + "x",
      "",
      "4294967296",
      "\xff\xfe garbage",
  };
  for (const auto& content : cases) {
    write_file(lock_file(), content);
    auto path = acquire_instance_lock();
    ASSERT_TRUE(path) << content << ": " << path.error();
    EXPECT_EQ(read_file(lock_file()), own_pid_text()) << content;
  }
}

TEST_F(InstanceLockTest, FolderThatIsAFileFails) {
  // A plain file stands where the folder is needed, so the failure comes before any lock file is
  // written.
  write_file(xdg_.data_home() / "Tabrelle", "not a folder");
  auto path = acquire_instance_lock();
  ASSERT_FALSE(path);
  EXPECT_TRUE(path.error().starts_with("create lock dir: ")) << path.error();
}

TEST_F(InstanceLockTest, LockFileThatIsAFolderFailsToWrite) {
  fs::create_directories(lock_file());
  auto path = acquire_instance_lock();
  ASSERT_FALSE(path);
  EXPECT_TRUE(path.error().starts_with("write lock file: ")) << path.error();
  EXPECT_TRUE(fs::is_directory(lock_file()));
}

TEST_F(InstanceLockTest, NoLocalDataFolderFails) {
  // The value is copied because the pointer from getenv cannot be relied on after unsetenv.
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  auto path = acquire_instance_lock();
  // HOME is restored before the assertions, since a failed ASSERT leaves the test at once.
  if (!home.empty()) ::setenv("HOME", home.c_str(), 1);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error(), "Could not determine local data directory");
}

TEST_F(InstanceLockTest, ReleaseRemovesFileAndMayRepeat) {
  auto path = acquire_instance_lock();
  ASSERT_TRUE(path);
  // release_instance_lock takes no path, so the file to remove is named through LOCK_PATH first.
  LOCK_PATH.store(*path);
  release_instance_lock();
  EXPECT_FALSE(fs::exists(lock_file()));
  release_instance_lock();  // second call finds no file
  // Releasing does not clear the stored path, so the last release below can remove the newly
  // acquired file too.
  EXPECT_EQ(LOCK_PATH.get(), *path);
  // A following start is not refused.
  EXPECT_TRUE(acquire_instance_lock());
  release_instance_lock();
}

}  // namespace
}  // namespace tabrelle
