/*
 * Runs a program as a child process inside a throwaway home folder and watches its windows over a
 * separate X11 connection. TempHome supplies the environment that ChildProcess can be spawned
 * with, and the child's pid is then the key by which X11Probe picks out its top-level windows.
 * Exit status is gathered by polling through wait_until and cached in the ChildProcess, since the
 * kernel hands it out once. The probe's request methods only report that a message or key press
 * was sent, so the effect has to be observed afterwards with its query methods.
 */
#include "app_process.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// POSIX leaves the declaration of this variable to the program that uses it.
extern char** environ;

namespace tabrelle::apptest {

namespace fs = std::filesystem;

// The condition is tested before the clock, so a zero timeout still checks once, which running()
// relies on. The wait can overrun the deadline by one sleep plus the time the condition itself
// takes.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

TempHome::TempHome() {
  // mkdtemp replaces the X characters in place, so this must be a writable array and not a pointer
  // to a literal.
  char pattern[] = "/tmp/tabrelle-app-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  for (const char* sub : {"data", "config", "cache", "runtime"})
    fs::create_directories(root_ / sub);
  // The XDG base directory rules require the runtime folder to be accessible to its owner alone
  // (mode 0700).
  fs::permissions(root_ / "runtime", fs::perms::owner_all);
}

TempHome::~TempHome() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(root_, ignored);
}

fs::path TempHome::lock_file() const {
  // Only builds the path: the constructor creates "data" but not the "Tabrelle" folder below it.
  return root_ / "data" / "Tabrelle" / "app.lock";
}

std::vector<std::string> TempHome::environment() const {
  const std::vector<std::pair<std::string, std::string>> overrides = {
      {"HOME", root_.string()},
      {"XDG_DATA_HOME", (root_ / "data").string()},
      {"XDG_CONFIG_HOME", (root_ / "config").string()},
      {"XDG_CACHE_HOME", (root_ / "cache").string()},
      {"XDG_RUNTIME_DIR", (root_ / "runtime").string()},
      {"NO_AT_BRIDGE", "1"},
  };
  std::vector<std::string> env;
  // Inherited entries whose name is overridden are dropped before the new ones are appended,
  // because a duplicate name would leave it to the reader which value wins. For example
  // "HOME=/home/me" yields the name "HOME" and is skipped, while "HOMEPAGE=x" is kept since whole
  // names are compared.
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [key, value] : overrides) replaced = replaced || key == name;
    if (!replaced) env.push_back(entry);
  }
  for (const auto& [key, value] : overrides) env.push_back(key + "=" + value);
  return env;
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& env, const fs::path& output_dir,
                           const std::string& name)
    : out_(output_dir / (name + ".out")), err_(output_dir / (name + ".err")) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input reads as end of file at once, so the child can't wait for input or take the
  // test runner's.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> argv_store = {program};
  argv_store.insert(argv_store.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  // The pointers refer into the strings of argv_store, so it must be complete before this loop;
  // adding to it later could move the strings and leave the pointers dangling. The same holds for
  // env_store, a copy made because the spawn call wants non-const characters.
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_store = env;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);
  const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, so the message is built from rc and not from
  // errno.
  if (rc != 0) throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
}

ChildProcess::~ChildProcess() {
  // Both tests matter: kill with -1 would signal every process the user may signal, and a pid that
  // was already reaped may since belong to another process. The blocking waitpid after SIGKILL
  // keeps a zombie from staying behind.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds timeout) {
  wait_until(
      [&] {
        if (status_) return true;
        int status = 0;
        // WNOHANG makes waitpid return 0 while the child runs, so the poll goes on. Once it
        // returns the pid the child is reaped and can't be waited for again, hence the cached
        // status_ tested first. A child calling exit(3) gives 3.
        if (::waitpid(pid_, &status, WNOHANG) == pid_)
          status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return status_.has_value();
      },
      timeout);
  return status_;
}

bool ChildProcess::running() {
  // A single poll without sleeping. It reaps a child that has ended, and later wait_exit calls
  // then answer from the cached status.
  return !wait_exit(std::chrono::milliseconds(0)).has_value();
}

// A file that can't be opened gives an empty string, the same as an empty file.
std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// While the child is still running this returns only what it has written so far.
std::string ChildProcess::stdout_text() const {
  return read_text(out_);
}
std::string ChildProcess::stderr_text() const {
  return read_text(err_);
}

std::string app_binary() {
  const char* app = std::getenv("TABRELLE_APP");
  return app ? app : "";
}

struct X11Probe::Impl {
  Display* display = nullptr;
};

X11Probe::X11Probe() : impl_(new Impl) {
  // A window may go away between listing it and reading it (a dialog that
  // closes): such requests fail, which Xlib's default handler turns into exit.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  // Null when no display can be opened; the methods check for that and report false, zero or no
  // value instead of throwing.
  impl_->display = XOpenDisplay(nullptr);
}

X11Probe::~X11Probe() {
  if (impl_->display) XCloseDisplay(impl_->display);
  delete impl_;
}

namespace {

// Calls `visit(window, viewable)` for each top-level window that belongs to
// `pid` and is the main window ("Tabrelle") or, with `main_window` false, is
// any other (a dialog).
template <typename Visit>
void for_app_windows(Display* display, pid_t pid, Visit visit, bool main_window = true) {
  if (display == nullptr) return;
  XSync(display, False);
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return;
  // With True the atom is looked up but not created. None means no client has ever used the name,
  // so no window can carry the property and the loop skips them all.
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", True);
  for (unsigned int i = 0; i < count; ++i) {
    char* name = nullptr;
    // The title must match exactly, so a window without a name, or with a longer one, counts as a
    // dialog.
    bool titled =
        XFetchName(display, children[i], &name) && name && std::strcmp(name, "Tabrelle") == 0;
    if (name) XFree(name);
    if (titled != main_window || pid_atom == None) continue;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    bool ours = false;
    if (XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &items, &after, &data) == Success &&
        data != nullptr && items == 1) {
      // Xlib returns 32-bit property items as an array of unsigned long, which is 8 bytes wide on
      // 64-bit Linux, so the value is read at that width before narrowing to pid_t.
      ours = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
    }
    if (data) XFree(data);
    if (!ours) continue;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, children[i], &attributes))
      visit(children[i], attributes.map_state == IsViewable);
  }
  if (children) XFree(children);
}

}  // namespace

bool X11Probe::window_viewable(pid_t pid) {
  bool viewable = false;
  for_app_windows(impl_->display, pid, [&](Window, bool v) { viewable = viewable || v; });
  return viewable;
}

namespace {

bool send_delete(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // An empty event mask delivers the event to the client that created the window. The call only
  // queues it, so callers flush the connection.
  return XSendEvent(display, window, False, NoEventMask, &event) != 0;
}

}  // namespace

int X11Probe::dialogs_viewable(pid_t pid) {
  int count = 0;
  for_app_windows(
      impl_->display, pid, [&](Window, bool v) { count += v ? 1 : 0; }, false);
  return count;
}

bool X11Probe::close_dialogs(pid_t pid) {
  Display* display = impl_->display;
  bool sent = false;
  // send_delete stands before "|| sent" so that an earlier success doesn't short-circuit it: with
  // two viewable dialogs both get the message.
  for_app_windows(
      display, pid,
      [&](Window window, bool v) { sent = (v && send_delete(display, window)) || sent; }, false);
  if (display) XFlush(display);
  return sent;
}

bool X11Probe::press_return_in_dialogs(pid_t pid) {
  Display* display = impl_->display;
  bool sent = false;
  for_app_windows(
      display, pid,
      [&](Window window, bool viewable) {
        // The X server refuses to focus a window that isn't viewable.
        if (!viewable) return;
        // Without a window manager nothing gives the dialog the focus.
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        // The fake key goes to whichever window has the focus, so the focus request must reach the
        // server first; the pause then gives the application time to react to it.
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const KeyCode key = XKeysymToKeycode(display, XK_Return);
        sent = XTestFakeKeyEvent(display, key, True, CurrentTime) != 0 &&
               XTestFakeKeyEvent(display, key, False, CurrentTime) != 0;
      },
      false);
  if (display) XFlush(display);
  return sent;
}

bool X11Probe::close_window(pid_t pid) {
  Display* display = impl_->display;
  bool sent = false;
  // The viewable flag is ignored here, so a main window that is currently unmapped is asked to
  // close as well.
  for_app_windows(display, pid,
                  [&](Window window, bool) { sent = send_delete(display, window) || sent; });
  if (display) XFlush(display);
  return sent;
}

bool X11Probe::window_exists(pid_t pid) {
  bool exists = false;
  for_app_windows(impl_->display, pid, [&](Window, bool) { exists = true; });
  return exists;
}

bool X11Probe::set_maximized(unsigned long window, bool maximized) {
  Display* display = impl_->display;
  if (display == nullptr) return false;
  // The EWMH request a pager sends: _NET_WM_STATE add or remove (1 or 0) both axes.
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = maximized ? 1 : 0;
  event.xclient.data.l[1] =
      static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False));
  event.xclient.data.l[2] =
      static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
  event.xclient.data.l[3] = 1;  // from an application
  // The event names the client window but is sent to the root with the substructure masks, which
  // is where a window manager listens. True means the request went out; whether it was honoured
  // shows in maximized().
  const bool sent = XSendEvent(display, DefaultRootWindow(display), False,
                               SubstructureRedirectMask | SubstructureNotifyMask, &event) != 0;
  XFlush(display);
  return sent;
}

bool X11Probe::maximized(unsigned long window) {
  Display* display = impl_->display;
  if (display == nullptr) return false;
  XSync(display, False);
  const Atom vert = XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False);
  const Atom horz = XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  bool has_vert = false, has_horz = false;
  // Reads up to 64 atoms. A window without the property leaves data null and counts as not
  // maximized, as does one maximized along a single axis.
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), 0, 64,
                         False, XA_ATOM, &type, &format, &items, &after, &data) == Success &&
      data != nullptr) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < items; ++i) {
      has_vert = has_vert || atoms[i] == vert;
      has_horz = has_horz || atoms[i] == horz;
    }
  }
  if (data) XFree(data);
  return has_vert && has_horz;
}

std::optional<std::pair<int, int>> X11Probe::size(unsigned long window) {
  Display* display = impl_->display;
  if (display == nullptr) return std::nullopt;
  XSync(display, False);
  XWindowAttributes attributes{};
  // A window that is already gone makes this call return zero, since the installed error handler
  // lets the program carry on.
  if (!XGetWindowAttributes(display, window, &attributes)) return std::nullopt;
  return std::make_pair(attributes.width, attributes.height);
}

}  // namespace tabrelle::apptest
