#pragma once
// A WebKitWebDriver session that launches the real executable in automation
// mode, plus small helpers shared by the application tests.
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app_process.h"

namespace tabrelle::apptest {

using Json = nlohmann::json;

// Standard base64 (the driver's screenshot encoding); skips anything else.
inline std::string decode_base64(const std::string& text) {
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    int v = c >= 'A' && c <= 'Z'   ? c - 'A'
            : c >= 'a' && c <= 'z' ? c - 'a' + 26
            : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '+'             ? 62
            : c == '/'             ? 63
                                   : -1;
    if (v < 0) continue;
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

// A port on 127.0.0.1 that was free a moment ago.
inline int free_port() {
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

// Alive and not a zombie (the application is the driver's child, not ours).
inline bool process_alive(pid_t pid) {
  const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  const auto end = stat.rfind(')');
  return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z';
}

// The window shows the embedded page: it opens "index.html", whose router then
// moves every other path to "/".
inline bool is_page_url(const nlohmann::json& url) {
  return url == "tabrelle://localhost/index.html" || url == "tabrelle://localhost/";
}

class WebDriverSession {
 public:
  WebDriverSession(const TempHome& home) : port_(free_port()) {
    driver_ = std::make_unique<ChildProcess>(
        "/usr/bin/WebKitWebDriver", std::vector<std::string>{"--port=" + std::to_string(port_)},
        home.environment(), home.root(), "webdriver");
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    client_->set_read_timeout(
        std::chrono::duration_cast<std::chrono::seconds>(kPatience).count() + 30, 0);
    client_->set_connection_timeout(2, 0);
  }

  bool driver_ready() {
    return wait_until([&] {
      auto res = client_->Get("/status");
      return res && res->status == 200;
    });
  }

  std::string open(const std::string& binary) {
    const Json caps = {
        {"capabilities",
         {{"alwaysMatch",
           {{"webkitgtk:browserOptions",
             {{"binary", binary}, {"args", Json::array({"--tabrelle-test-automation"})}}}}}}}};
    // Starting the application and its web process can take long on a loaded
    // machine; the driver answers once the page's automation is connected.
    client_->set_read_timeout(180, 0);
    auto res = client_->Post("/session", caps.dump(), "application/json");
    if (!res) {
      // What the driver and the application it started wrote, for the reason.
      const std::string said = driver_->stderr_text() + driver_->stdout_text();
      return "no answer to the new-session request; the driver and the application wrote:\n" +
             said.substr(said.size() > 4000 ? said.size() - 4000 : 0);
    }
    auto body = Json::parse(res->body, nullptr, false);
    if (res->status != 200) return res->body;
    id_ = body["value"]["sessionId"].get<std::string>();
    // A script that waits in the page for a state (execute_async) gets the
    // same patience as a wait from the test; the driver's own default is 30 s.
    post("/timeouts", {{"script", kPatience.count()}});
    client_->set_read_timeout(
        std::chrono::duration_cast<std::chrono::seconds>(kPatience).count() + 30, 0);
    return {};
  }

  Json get(const std::string& what) {
    auto res = client_->Get(("/session/" + id_ + what).c_str());
    return res ? Json::parse(res->body, nullptr, false)["value"] : Json();
  }

  Json execute_async(const std::string& script, const Json& args = Json::array()) {
    const Json body = {{"script", script}, {"args", args}};
    auto res = client_->Post(("/session/" + id_ + "/execute/async").c_str(), body.dump(),
                             "application/json");
    return res ? Json::parse(res->body, nullptr, false)["value"] : Json("no answer");
  }

  // A synchronous script's value (`return ...;` in the script).
  Json execute(const std::string& script, const Json& args = Json::array()) {
    const Json body = {{"script", script}, {"args", args}};
    auto res = client_->Post(("/session/" + id_ + "/execute/sync").c_str(), body.dump(),
                             "application/json");
    return res ? Json::parse(res->body, nullptr, false)["value"] : Json("no answer");
  }

  // A WebDriver POST under the session (e.g. "/element", "/element/<id>/click").
  Json post(const std::string& what, const Json& body = Json::object()) {
    auto res = client_->Post(("/session/" + id_ + what).c_str(), body.dump(), "application/json");
    return res ? Json::parse(res->body, nullptr, false)["value"] : Json("no answer");
  }

  // The id of the first element matching a CSS selector, or "" when none.
  std::string find(const std::string& css) {
    Json v = post("/element", {{"using", "css selector"}, {"value", css}});
    if (!v.is_object()) return {};
    for (auto& [key, id] : v.items())
      if (key.rfind("element-", 0) == 0 && id.is_string()) return id.get<std::string>();
    return {};
  }

  // Clicks the first button whose text includes `text`, once there is one.
  bool click_button_when_shown(const std::string& text) {
    return wait_until([&] {
      return execute(
                 "const b = [...document.querySelectorAll('button')]"
                 ".find((b) => b.innerText.includes(arguments[0]));"
                 "if (b) b.click(); return !!b;",
                 Json::array({text})) == true;
    });
  }

  bool click(const std::string& element_id) {
    return !post("/element/" + element_id + "/click").contains("error");
  }

  bool type(const std::string& element_id, const std::string& text) {
    return !post("/element/" + element_id + "/value", {{"text", text}}).contains("error");
  }

  // Writes a PNG of the window to `file`; false when the driver gave none.
  bool screenshot(const std::filesystem::path& file) {
    Json v = get("/screenshot");
    if (!v.is_string()) return false;
    const std::string png = decode_base64(v.get<std::string>());
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) return false;
    std::fwrite(png.data(), 1, png.size(), out);
    std::fclose(out);
    return true;
  }

  void close() {
    if (!id_.empty()) client_->Delete(("/session/" + id_).c_str());
    id_.clear();
  }

  ~WebDriverSession() { close(); }

 private:
  int port_;
  std::unique_ptr<ChildProcess> driver_;
  std::unique_ptr<httplib::Client> client_;
  std::string id_;
};

// Posts calls the way the page's bridge module does and collects each
// outcome as {ok: value} or {err: text}.
inline const char* kCallHelper = R"JS(
  const done = arguments[arguments.length - 1];
  const ipc = window.webkit.messageHandlers.ipc;
  const call = (cmd, args) => ipc.postMessage({ cmd, args }).then(
      (v) => ({ ok: v }), (e) => ({ err: e instanceof Error ? e.message : String(e) }));
)JS";

}  // namespace tabrelle::apptest
