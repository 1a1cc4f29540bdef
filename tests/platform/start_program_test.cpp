#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/process.h"

namespace tabrelle::platform {
namespace {

int exit_status_of(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A descriptor opened without close-on-exec (as some libraries do) is still
// not inherited by the started program; standard output is.
TEST(StartProgram, TheChildInheritsOnlyTheStandardDescriptors) {
  const int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(leaked, 3);
  const std::string fd_path = "/proc/self/fd/" + std::to_string(leaked);

  auto child = start_program("/usr/bin/test", {"test", "-e", fd_path});
  ASSERT_TRUE(child) << child.error();
  EXPECT_EQ(exit_status_of(*child), 1) << fd_path << " was inherited";

  auto stdout_child = start_program("/usr/bin/test", {"test", "-e", "/proc/self/fd/1"});
  ASSERT_TRUE(stdout_child) << stdout_child.error();
  EXPECT_EQ(exit_status_of(*stdout_child), 0);
  ::close(leaked);
}

TEST(StartProgram, AProgramThatCannotStartIsAnError) {
  auto child = start_program("/nonexistent/tabrelle", {"tabrelle", "--minimized"});
  ASSERT_FALSE(child);
  EXPECT_EQ(child.error(), "could not start /nonexistent/tabrelle: No such file or directory");
}

}  // namespace
}  // namespace tabrelle::platform
