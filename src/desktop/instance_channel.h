#pragma once
// How a second start reaches the running instance: the instance owns a name on
// the session bus derived from its process id (the id its lock file holds) and
// answers Activate (bring the window forward) and Quit (quit as the tray's Quit
// does, through the page's unsaved-changes step). Without a session bus there
// is no channel and a second start is refused as before.
#include <gio/gio.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "desktop/session_bus_export.h"

namespace tabrelle::desktop {

// The bus name of the instance with process id `pid`.
std::string instance_bus_name(std::uint32_t pid);

class InstanceChannel {
 public:
  InstanceChannel(std::function<void()> on_activate, std::function<void()> on_quit);
  ~InstanceChannel();
  InstanceChannel(const InstanceChannel&) = delete;
  InstanceChannel& operator=(const InstanceChannel&) = delete;

  // Exports the object and owns the name; a missing bus leaves it silent.
  void start();

 private:
  static void on_method(GDBusConnection*, const gchar* sender, const gchar* path,
                        const gchar* iface, const gchar* method, GVariant* params,
                        GDBusMethodInvocation* invocation, gpointer self);

  std::function<void()> on_activate_;
  std::function<void()> on_quit_;
  SessionBusExport bus_;
};

// Asks the running instance `pid` for `method` ("Activate" or "Quit") and
// waits for its answer; the error text when it cannot be reached.
std::expected<void, std::string> call_running_instance(std::uint32_t pid, const char* method);

}  // namespace tabrelle::desktop
