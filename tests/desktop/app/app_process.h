#pragma once
// Test support for running the real executable: a private home folder, child
// processes that are always reaped, polling with a deadline, and the X11
// state of the application's window.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tabrelle::apptest {

// How long a wait for the application to reach a state allows before it gives
// up. Every wait ends as soon as the state is reached, so this costs nothing
// while things work; on a machine at load average 40 the application took over
// a minute to draw its first grid.
inline constexpr std::chrono::milliseconds kPatience = std::chrono::minutes(3);

// Polls `condition` every 25 ms until it holds or `timeout` passes.
bool wait_until(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = kPatience);

// A temporary HOME with its XDG folders; removed afterwards.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path lock_file() const;
  // The current environment with HOME and the XDG folders pointing here.
  std::vector<std::string> environment() const;

 private:
  std::filesystem::path root_;
};

// A child process with its output captured in files; killed and reaped when
// the object goes away unless it already ended.
class ChildProcess {
 public:
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& env, const std::filesystem::path& output_dir,
               const std::string& name);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The exit status once the process has ended (waits up to `timeout`);
  // -1 for a signal, none when it is still running.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  bool running();
  std::string stdout_text() const;
  std::string stderr_text() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path out_, err_;
};

// The executable under test (TABRELLE_APP) and the embedded page's folder.
std::string app_binary();

std::string read_text(const std::filesystem::path& file);

// Window "Tabrelle" of a process on the X display: whether one is mapped.
struct X11Probe {
  X11Probe();
  ~X11Probe();
  // True when a top-level window titled "Tabrelle" of `pid` is viewable.
  bool window_viewable(pid_t pid);
  // True when such a window exists (mapped or not).
  bool window_exists(pid_t pid);
  // Asks the window to close as its title bar's close button does
  // (WM_DELETE_WINDOW); false when the process has no such window.
  bool close_window(pid_t pid);
  // The process's other viewable top-level windows (its dialogs).
  int dialogs_viewable(pid_t pid);
  // Closes every viewable dialog as its title bar would; false when none.
  bool close_dialogs(pid_t pid);
  // Gives a viewable dialog the focus and presses Return on the keyboard (the
  // dialog's default button); false when there is none.
  bool press_return_in_dialogs(pid_t pid);

  // A client window by its id (under a window manager it is not a child of
  // the root, so it is found with xdotool): asks the window manager to
  // maximize it or to give it its size back, as the title bar's button does.
  bool set_maximized(unsigned long window, bool maximized);
  // Whether the window manager holds the window maximized both ways.
  bool maximized(unsigned long window);
  // The window's inner size (what the application sees), or none.
  std::optional<std::pair<int, int>> size(unsigned long window);

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace tabrelle::apptest
