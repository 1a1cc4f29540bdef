// Desktop shell benchmark. Two parts, both need a display (run it through
// bench/desktop_shell_bench.sh, which provides Xvfb and a session bus):
//  1. the real executable (a build with test seams, so WebKitWebDriver can
//     drive it): cold start to the page's first paint, idle memory of the UI
//     process and every process below it (web and network processes, the
//     sandbox's launchers and proxies), and the bridge round trip (median of 1,000
//     sequential calls, for a plugin command and an application command);
//  2. in this process: a page host receiving 1,000 events emitted from a
//     worker thread, timed until the page has seen the last one.
#include <gtk/gtk.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "desktop/page_host.h"
#include "util/json.h"

using namespace tabrelle;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace {

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

double now_epoch_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// PSS in KiB of a process (smaps_rollup), 0 when unreadable.
long pss_kib(int pid) {
  std::istringstream in(read_text("/proc/" + std::to_string(pid) + "/smaps_rollup"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Pss:", 0) == 0) return std::stol(line.substr(4));
  }
  return 0;
}

std::vector<int> children_of(int parent) {
  std::vector<int> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    const std::string stat = read_text(entry.path() / "stat");
    const auto end = stat.rfind(')');
    if (end == std::string::npos) continue;
    std::istringstream rest(stat.substr(end + 2));
    std::string state;
    int ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent) out.push_back(std::stoi(name));
  }
  return out;
}

// Every process below `root`, parents before their children: the web process
// runs under the sandbox's launcher, a grandchild of the UI process.
std::vector<int> descendants_of(int root) {
  std::vector<int> out;
  for (int child : children_of(root)) {
    out.push_back(child);
    const auto below = descendants_of(child);
    out.insert(out.end(), below.begin(), below.end());
  }
  return out;
}

Json post(httplib::Client& c, const std::string& path, const Json& body) {
  auto res = c.Post(path.c_str(), body.dump(), "application/json");
  return res ? Json::parse(res->body, nullptr, false) : Json();
}

int run_real_app(const std::string& app) {
  char pattern[] = "/tmp/tabrelle-bench-XXXXXX";
  const fs::path home = ::mkdtemp(pattern);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  for (const char* sub : {"data", "config", "cache"}) fs::create_directories(home / sub);

  const int port = free_port();
  std::string port_arg = "--port=" + std::to_string(port);
  char* argv[] = {const_cast<char*>("/usr/bin/WebKitWebDriver"), port_arg.data(), nullptr};
  pid_t driver = 0;
  if (posix_spawn(&driver, argv[0], nullptr, nullptr, argv, environ) != 0) {
    std::fprintf(stderr, "cannot start WebKitWebDriver\n");
    return 1;
  }
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(120, 0);
  for (int i = 0; i < 200; ++i) {
    if (auto r = client.Get("/status"); r && r->status == 200) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }

  const Json caps = {
      {"capabilities",
       {{"alwaysMatch",
         {{"webkitgtk:browserOptions",
           {{"binary", app}, {"args", Json::array({"--tabrelle-test-automation"})}}}}}}}};
  const double t0 = now_epoch_ms();
  Json session = post(client, "/session", caps);
  if (!session["value"].contains("sessionId")) {
    std::fprintf(stderr, "no session: %s\n", session.dump().c_str());
    kill(driver, SIGKILL);
    return 1;
  }
  const std::string base = "/session/" + session["value"]["sessionId"].get<std::string>();
  auto exec = [&](const std::string& script) {
    return post(client, base + "/execute/async",
                {{"script", script}, {"args", Json::array()}})["value"];
  };

  // First paint: the paint timing entry when the engine reports one, else the
  // first animation frame after the load event.
  Json paint = exec(R"JS(
    const done = arguments[arguments.length - 1];
    const report = () => {
      const p = performance.getEntriesByType('paint');
      const fcp = p.find((e) => e.name === 'first-contentful-paint') || p[0];
      if (fcp) return done({ at: performance.timeOrigin + fcp.startTime, how: fcp.name });
      requestAnimationFrame(() => done({ at: performance.timeOrigin + performance.now(),
                                         how: 'first frame after load' }));
    };
    if (document.readyState === 'complete') report(); else addEventListener('load', report);
  )JS");
  if (paint.is_object()) {
    std::printf("cold start to first paint: %.0f ms (%s)\n", paint["at"].get<double>() - t0,
                paint["how"].get<std::string>().c_str());
  }

  std::this_thread::sleep_for(std::chrono::seconds(5));
  const int app_pid = std::stoi(read_text(home / "data" / "Tabrelle" / "app.lock"));
  long total = pss_kib(app_pid);
  std::printf("idle memory (PSS) of the whole process tree: UI process %.1f MiB",
              pss_kib(app_pid) / 1024.0);
  for (int child : descendants_of(app_pid)) {
    const std::string comm = read_text("/proc/" + std::to_string(child) + "/comm");
    const long kib = pss_kib(child);
    total += kib;
    std::printf(", %s %.1f MiB", comm.substr(0, comm.find('\n')).c_str(), kib / 1024.0);
  }
  std::printf("; total %.1f MiB\n", total / 1024.0);

  // The plugin command is answered inside the reply handler (the bare
  // baseline); the application command goes through the dispatcher and a
  // worker of the task runtime.
  std::vector<double> means;
  for (const char* call : {"['plugin:event|unlisten', { event: 'bench', eventId: 0 }]",
                           "['vrko_get_setting', { key: 'bench' }]"}) {
    Json times = exec(std::string(R"JS(
      const done = arguments[arguments.length - 1];
      const ipc = window.webkit.messageHandlers.ipc;
      const [cmd, args] = )JS") +
                      call + R"JS(;
      (async () => {
        const t = [];
        const start = performance.now();
        for (let i = 0; i < 1000; i++) {
          const s = performance.now();
          await ipc.postMessage({ cmd, args });
          t.push(performance.now() - s);
        }
        // The whole loop on one clock: the page's clock counts whole
        // milliseconds, too coarse for one call.
        const total = performance.now() - start;
        t.sort((a, b) => a - b);
        return { median: t[500], p99: t[990], total };
      })().then(done, (e) => done(String(e)));
    )JS");
    if (times.is_object()) {
      std::printf("bridge round trip %s: median %.3f ms, p99 %.3f ms, 1,000 calls %.0f ms\n", call,
                  times["median"].get<double>(), times["p99"].get<double>(),
                  times["total"].get<double>());
      means.push_back(times["total"].get<double>() / 1000.0);
    } else {
      std::printf("bridge round trip %s failed: %s\n", call, times.dump().c_str());
    }
  }

  if (means.size() == 2)
    std::printf(
        "bridge round trip, async command vs the bare reply handler (mean of 1,000): %.3f ms / "
        "%.3f ms = ratio %.2fx (target <= 1.1x)\n",
        means[1], means[0], means[1] / means[0]);

  client.Delete(base.c_str());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  kill(driver, SIGTERM);
  waitpid(driver, nullptr, 0);
  if (kill(app_pid, 0) == 0) kill(app_pid, SIGKILL);
  fs::remove_all(home);
  return 0;
}

// ---- events from a worker thread, in this process --------------------------

constexpr int kEvents = 1000;

const char* kEventPage = R"HTML(<!doctype html><html><body><script>
  const ipc = window.webkit.messageHandlers.ipc;
  let seen = 0, ordered = true;
  window.__tabrelle_emit = (name, payload) => {
    if (payload.i !== seen) ordered = false;
    if (++seen === 1000) roundTrips(ordered);
  };
  async function roundTrips(ordered) {
    await ipc.postMessage({ cmd: 'plugin:bench|events_done', args: { ordered } });
    const t = [];
    for (let i = 0; i < 1000; i++) {
      const s = performance.now();
      await ipc.postMessage({ cmd: 'plugin:bench|echo', args: { i } });
      t.push(performance.now() - s);
    }
    t.sort((a, b) => a - b);
    ipc.postMessage({ cmd: 'plugin:bench|done', args: { median: t[500], p99: t[990] } });
  }
  ipc.postMessage({ cmd: 'plugin:bench|ready', args: {} });
</script></body></html>)HTML";

int run_event_burst() {
  desktop::PluginRegistry plugins;
  desktop::PageHost* host = nullptr;
  Clock::time_point start;
  std::thread worker;
  plugins.add("plugin:bench|ready", [&](desktop::PluginCall call) {
    call.answer(ok_null());
    start = Clock::now();
    worker = std::thread([&] {
      for (int i = 0; i < kEvents; ++i) (void)host->emit("bench", dump_compact(Json{{"i", i}}));
    });
  });
  plugins.add("plugin:bench|events_done", [&](desktop::PluginCall call) {
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("1,000 events from a worker thread: %.1f ms until the page had them all (%s)\n", ms,
                call.args.value("ordered", false) ? "in order" : "OUT OF ORDER");
    call.answer(ok_null());
    start = Clock::now();
  });
  plugins.add("plugin:bench|echo",
              [](desktop::PluginCall call) { call.answer(ok_json(call.args)); });
  plugins.add("plugin:bench|done", [&](desktop::PluginCall call) {
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf(
        "bridge round trip without a driver: 1,000 sequential calls in %.0f ms (%.3f ms each; "
        "page clock median %.3f ms, p99 %.3f ms)\n",
        ms, ms / 1000.0, call.args.value("median", 0.0), call.args.value("p99", 0.0));
    call.answer(ok_null());
    gtk_main_quit();
  });

  char pattern[] = "/tmp/tabrelle-bench-XXXXXX";
  const fs::path dir = ::mkdtemp(pattern);
  desktop::PageHostConfig config;
  config.data_dir = dir / "data";
  config.cache_dir = dir / "cache";
  config.assets = [](std::string_view) {
    return std::optional<desktop::ServedAsset>(desktop::ServedAsset{kEventPage, "text/html"});
  };
  config.access = [](std::string_view, std::string_view, std::string_view,
                     bool) -> std::expected<void, std::string> { return {}; };
  desktop::PageHost page(std::move(config), plugins, nullptr);
  host = &page;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), page.widget());
  gtk_widget_show_all(window);
  page.load_start_page();
  g_timeout_add_seconds(
      60,
      [](gpointer) -> gboolean {
        std::printf("event burst timed out\n");
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  gtk_main();
  if (worker.joinable()) worker.join();
  fs::remove_all(dir);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <tabrelle executable built with test seams>\n", argv[0]);
    return 2;
  }
  const std::string app = fs::absolute(argv[1]);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  int rc = run_real_app(app);
  rc |= run_event_burst();
  return rc;
}
