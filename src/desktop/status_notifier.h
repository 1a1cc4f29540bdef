#pragma once
// Tray icon as a StatusNotifierItem over D-Bus, with its menu served through
// the com.canonical.dbusmenu interface. Activate is the left click; the host
// opens the menu on a right click. Without a session bus or a watcher the
// icon simply does not appear. The item also follows whether the icon is
// shown: the watcher took its registration and a tray host (the panel that
// draws the icons) watches. Without both nothing shows the icon, so the
// window must not be hidden into it.
#include <gio/gio.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "desktop/session_bus_export.h"
#include "main/setup_app.h"
#include "main/shell_handlers.h"

namespace tabrelle::desktop {

struct TrayIcon {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // rows from the top, 4 bytes per pixel
};

class StatusNotifierItem {
 public:
  using ClickHandler = std::function<void(const TrayIconEvent&)>;
  using MenuHandler = std::function<void(const std::string& item_id)>;
  // Told whether the icon is shown after each answer to a registration and
  // whenever that changes.
  using PresenceHandler = std::function<void(bool shown)>;

  StatusNotifierItem(TraySpec spec, TrayIcon icon, ClickHandler on_click, MenuHandler on_menu,
                     PresenceHandler on_presence = {});
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  // Connects to the session bus and exports the item; a missing bus is not an
  // error (the icon stays invisible). Fails only on a malformed specification.
  std::expected<void, std::string> start();

  const std::string& bus_name() const { return bus_name_; }

  // True while a StatusNotifier host is registered with the watcher. Known
  // when start() returns; kept current from the watcher's signals.
  bool host_watching() const { return host_watching_; }

  // True while the watcher holds this item's registration and a host
  // watches: only then can a person find the icon.
  bool icon_shown() const { return registered_ && host_watching_; }

 private:
  static void on_method_call(GDBusConnection*, const gchar* sender, const gchar* path,
                             const gchar* iface, const gchar* method, GVariant* params,
                             GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const gchar* sender, const gchar* path,
                                   const gchar* iface, const gchar* property, GError** error,
                                   gpointer self);
  static void on_watcher_appeared(GDBusConnection*, const gchar* name, const gchar* owner,
                                  gpointer self);
  static void on_watcher_vanished(GDBusConnection*, const gchar* name, gpointer self);
  static void on_watcher_signal(GDBusConnection*, const gchar* sender, const gchar* path,
                                const gchar* iface, const gchar* signal, GVariant* params,
                                gpointer self);
  void ask_host_registered();
  void register_with_watcher();
  void retry_registration();
  void set_host_watching(bool watching);
  void set_registered(bool registered);
  void report_presence(bool was_shown);

  void item_method(const gchar* method, GVariant* params, GDBusMethodInvocation* invocation);
  void menu_method(const gchar* method, GVariant* params, GDBusMethodInvocation* invocation);
  GVariant* item_property(const gchar* property);
  GVariant* menu_property(const gchar* property);
  GVariant* menu_layout() const;
  GVariant* menu_item_properties(int id) const;
  void menu_clicked(int id);

  TraySpec spec_;
  TrayIcon icon_;
  ClickHandler on_click_;
  MenuHandler on_menu_;
  PresenceHandler on_presence_;
  std::string bus_name_;
  SessionBusExport bus_;
  guint watcher_watch_ = 0;
  guint watcher_signals_ = 0;
  bool host_watching_ = false;
  bool registered_ = false;  // the watcher accepted RegisterStatusNotifierItem
  static constexpr int kRegistrationAttempts = 5;
  int registration_attempts_ = 0;  // retries since the last watcher or host appeared
  guint retry_timer_ = 0;
  GCancellable* cancellable_ = nullptr;  // pending host queries of this item
};

}  // namespace tabrelle::desktop
