#pragma once
// A StatusNotifierWatcher of our own on the session bus: it records the
// items that register, and lets a test call their methods as a tray host would.
// It reports a registered host (a panel that shows icons) unless a test says
// there is none.
#include <gio/gio.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tabrelle::apptest {

class FakeWatcher {
 public:
  FakeWatcher();
  ~FakeWatcher();
  FakeWatcher(const FakeWatcher&) = delete;
  FakeWatcher& operator=(const FakeWatcher&) = delete;

  bool ready() const { return owned_; }
  bool has_item(const std::string& service) const;

  // Sets IsStatusNotifierHostRegistered and announces the change as a real
  // watcher does.
  void set_host_registered(bool registered);

  // Calls `method` on the item's object and waits for the reply; the error
  // text on failure.
  std::string call(const std::string& service, const char* path, const char* iface,
                   const char* method, GVariant* params, GVariant** reply = nullptr);

 private:
  static GVariant* on_get_property(GDBusConnection*, const gchar* sender, const gchar* path,
                                   const gchar* iface, const gchar* property, GError** error,
                                   gpointer self);
  static void on_method(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                        const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                        gpointer self);

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  std::thread thread_;
  bool owned_ = false;
  mutable std::mutex mutex_;
  std::vector<std::string> items_;
  bool host_registered_ = true;
};

// The one watcher of the test program's private session bus, made on first use.
FakeWatcher& shared_watcher();

}  // namespace tabrelle::apptest
