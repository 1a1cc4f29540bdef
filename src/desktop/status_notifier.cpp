/*
 * Publishes a tray icon and its menu as two session bus objects and tracks whether a panel can
 * draw the icon. start() checks the input, exports both objects, then follows the watcher; each
 * time the watcher appears the item registers with it, with limited retries. The flags registered_
 * and host_watching_ together decide whether the icon counts as shown, and the presence handler
 * hears of changes. Bus calls enter through static callbacks that split on the object path and end
 * in the click or menu handler. Pending calls carry a raw pointer to the item, so the destructor
 * cancels them and their callbacks test for that first.
 */
#include "desktop/status_notifier.h"

#include <fmt/format.h>
#include <unistd.h>

#include "desktop/logic/tray_pixmap.h"
#include "util/log.h"

namespace tabrelle::desktop {
namespace {

constexpr const char* kLogTarget = "tabrelle::desktop::tray";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// GDBus serves only what is declared here, so a property added to this text also needs a branch in
// item_property that builds a variant of the same type.
constexpr const char* kItemXml = R"XML(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <signal name="NewIcon"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)XML";

// GDBus checks incoming arguments against these signatures before menu_method runs, which is why
// that method unpacks them without type tests. Change a signature here and the matching format
// string there together.
constexpr const char* kMenuXml = R"XML(
<node>
  <interface name="com.canonical.dbusmenu">
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
  </interface>
</node>)XML";

// Menu item ids on the bus: 0 is the root, items are numbered from 1.
constexpr int kRootId = 0;

// Reads the answer to Properties.Get(IsStatusNotifierHostRegistered); takes
// the reply. No reply (no watcher, or an error) means no host.
bool host_registered_in(GVariant* reply) {
  // The caller hands over its reference, and a null from a failed call is accepted, so callers can
  // pass on the result of a call without testing it.
  if (reply == nullptr) return false;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  // The type test comes first because the variant may hold any type and g_variant_get_boolean
  // accepts only a boolean. Another type counts as no host.
  const bool registered =
      g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  // Unpacking "v" gave a reference of its own, so both the inner value and the reply are released,
  // after the answer has been copied out.
  g_variant_unref(value);
  g_variant_unref(reply);
  return registered;
}

// Blocks the calling thread for at most 2000 ms. The no-auto-start flag keeps the question from
// launching a watcher, and errors are dropped because they come back as a null reply, which reads
// as no host.
bool host_registered_now(GDBusConnection* connection) {
  GVariant* reply = g_dbus_connection_call_sync(
      connection, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, nullptr);
  return host_registered_in(reply);
}

}  // namespace

// Only stores its arguments; nothing touches the bus until start().
StatusNotifierItem::StatusNotifierItem(TraySpec spec, TrayIcon icon, ClickHandler on_click,
                                       MenuHandler on_menu, PresenceHandler on_presence)
    : spec_(std::move(spec)),
      icon_(std::move(icon)),
      on_click_(std::move(on_click)),
      on_menu_(std::move(on_menu)),
      on_presence_(std::move(on_presence)) {}

// Runs while bus_ is still alive, since members are destroyed after this body, so its connection
// can be used to unsubscribe. The timer, the signal subscription and the name watch each hold a
// raw pointer to this item and must be gone before it is.
StatusNotifierItem::~StatusNotifierItem() {
  if (retry_timer_) g_source_remove(retry_timer_);
  if (cancellable_) {
    // Cancelling does not run the callbacks on the spot: they come later from the main loop with a
    // cancelled error, and return without touching the item.
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
  }
  if (watcher_signals_) g_dbus_connection_signal_unsubscribe(bus_.connection(), watcher_signals_);
  if (watcher_watch_) g_bus_unwatch_name(watcher_watch_);
  // bus_ then withdraws the name and the objects.
}

// An error is returned only for bad input, before the bus is touched. A missing bus or a failed
// export is logged and counts as success, with host_watching_ still false.
std::expected<void, std::string> StatusNotifierItem::start() {
  if (spec_.id.empty()) return std::unexpected(std::string("tray icon id is empty"));
  for (const auto& item : spec_.menu) {
    if (item.id.empty() || item.text.empty())
      return std::unexpected(std::string("tray menu item needs an id and a text"));
  }
  // The image must be exactly width * height * 4 bytes: 22 by 22 needs 1936. The cast widens the
  // first factor so that the product is computed in std::size_t and not in int.
  if (icon_.width <= 0 || icon_.height <= 0 ||
      icon_.rgba.size() != static_cast<std::size_t>(icon_.width) * icon_.height * 4) {
    return std::unexpected(std::string("tray icon image is malformed"));
  }

  if (auto connected = bus_.connect(); !connected) {
    log::info(kLogTarget, "no session bus; the tray icon is not shown");
    return {};
  }

  // One table serves both objects, so the callbacks tell them apart by path. The setter is null
  // because both interfaces declare only readable properties.
  static const GDBusInterfaceVTable vtable = {on_method_call, on_get_property, nullptr, {}};
  // Both objects are exported before the name is requested and the watcher is told of it, so that
  // whoever follows the name finds something to read.
  auto exported = bus_.export_object(kItemPath, kItemXml, &vtable, this);
  if (exported) exported = bus_.export_object(kMenuPath, kMenuXml, &vtable, this);
  if (!exported) {
    log::warn(kLogTarget, "could not export the tray icon: {}", exported.error());
    return {};
  }

  // Process 4321 gets "org.kde.StatusNotifierItem-4321-1". The same string is sent in the
  // registration and compared when the watcher drops an item, so it is set before either can
  // happen.
  bus_name_ = fmt::format("org.kde.StatusNotifierItem-{}-1", getpid());
  bus_.own_name(bus_name_);
  cancellable_ = g_cancellable_new();
  // Asked once synchronously, so that set-up knows at once whether closing the
  // window may hide it; a watcher that is not there answers at once.
  host_watching_ = host_registered_now(bus_.connection());
  // These signals keep host_watching_ current after the first answer. The null member name
  // subscribes to every signal of the watcher's interface at this path, and on_watcher_signal
  // picks out the ones it needs.
  watcher_signals_ = g_dbus_connection_signal_subscribe(
      bus_.connection(), kWatcherName, kWatcherName, nullptr, kWatcherPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_watcher_signal, this, nullptr);
  // Register now and whenever a (new) watcher appears; without one the icon
  // stays invisible and nothing is reported.
  watcher_watch_ =
      g_bus_watch_name_on_connection(bus_.connection(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                     on_watcher_appeared, on_watcher_vanished, this, nullptr);
  return {};
}

// Both flags are cleared before a single report, so losing the watcher is told once and not once
// per flag. This also runs when no watcher exists at start-up; the icon was not shown then, so
// nothing is reported.
void StatusNotifierItem::on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  const bool was_shown = item->icon_shown();
  item->host_watching_ = false;
  item->registered_ = false;
  item->report_presence(was_shown);
}

void StatusNotifierItem::on_watcher_signal(GDBusConnection*, const gchar*, const gchar*,
                                           const gchar*, const gchar* signal, GVariant* params,
                                           gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  // The host is noted before the registration is renewed. If the item is already registered, this
  // alone makes the icon shown.
  if (g_strcmp0(signal, "StatusNotifierHostRegistered") == 0) {
    item->set_host_watching(true);
    // A host came: an icon the watcher has not taken yet is offered again.
    if (!item->registered_) {
      // A new host earns a full set of retries, even if the earlier ones were used up while no
      // host was there.
      item->registration_attempts_ = 0;
      item->register_with_watcher();
    }
  } else if (g_strcmp0(signal, "StatusNotifierHostUnregistered") == 0) {
    item->ask_host_registered();  // another host may still be there
  } else if (g_strcmp0(signal, "StatusNotifierItemUnregistered") == 0 &&
             g_variant_is_of_type(params, G_VARIANT_TYPE("(s)"))) {
    // Watchers name an item by its bus name, some with the object path after it.
    const gchar* service = nullptr;
    // "&s" borrows the string from params, so it is neither freed nor kept beyond this call. The
    // type was checked above because a signal's arguments come as the sender made them.
    g_variant_get(params, "(&s)", &service);
    if (g_str_has_prefix(service, item->bus_name_.c_str())) item->set_registered(false);
  }
}

// The asynchronous form of host_registered_now, for use from bus callbacks, where waiting would
// stall the main loop. The answer arrives in set_host_watching.
void StatusNotifierItem::ask_host_registered() {
  g_dbus_connection_call(
      bus_.connection(), kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, cancellable_,
      [](GObject* source, GAsyncResult* result, gpointer self) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        // This test must come before self is used: after a cancel the item may already be
        // destroyed. Other errors, a timeout included, go on with a null reply and so count as no
        // host.
        if (error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
          g_error_free(error);
          return;  // the item is gone
        }
        if (error) g_error_free(error);
        static_cast<StatusNotifierItem*>(self)->set_host_watching(host_registered_in(reply));
      },
      this);
}

// Reports only if the icon's visibility flips. A host that appears while registered_ is false
// changes the flag but calls no handler; the report follows once the registration is answered.
void StatusNotifierItem::set_host_watching(bool watching) {
  const bool was_shown = icon_shown();
  host_watching_ = watching;
  report_presence(was_shown);
}

// The handler is called once either way: by report_presence when the visibility changed, or by the
// last line when it did not. A first refusal, with the icon hidden before and after, thus still
// reaches the handler as false.
void StatusNotifierItem::set_registered(bool registered) {
  const bool was_shown = icon_shown();
  registered_ = registered;
  report_presence(was_shown);
  // Every answer to a registration is reported, a refusal included: a window
  // hidden in the hope of an icon must come back.
  if (on_presence_ && icon_shown() == was_shown) on_presence_(icon_shown());
}

// The caller must read icon_shown() before it changes a flag and pass that in; read afterwards,
// the two values would always agree and no change would be seen.
void StatusNotifierItem::report_presence(bool was_shown) {
  const bool shown = icon_shown();
  if (shown == was_shown) return;
  log::info(kLogTarget, "{}",
            shown ? "the tray icon is shown: closing the window hides it in the tray"
                  : "the tray icon is not shown: closing the window quits");
  if (on_presence_) on_presence_(shown);
}

void StatusNotifierItem::on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*,
                                             gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  // Asked again although start() already asked: a host may have come or gone between that answer
  // and the signal subscription, and a watcher that appears later brings its own hosts.
  item->ask_host_registered();
  item->registration_attempts_ = 0;
  item->register_with_watcher();
}

// Offers the item by its bus name and treats any reply without an error as acceptance. The result
// is handled in the callback, which updates the presence and, on a refusal, schedules the next
// try.
void StatusNotifierItem::register_with_watcher() {
  g_dbus_connection_call(
      bus_.connection(), kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
      g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, cancellable_,
      [](GObject* source, GAsyncResult* result, gpointer self) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        // The content of the reply is not used, only the fact that there is one. It is released
        // ahead of the cancel test so that no return path leaks it.
        if (reply) g_variant_unref(reply);
        if (error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
          g_error_free(error);
          return;  // the item is gone
        }
        auto* item = static_cast<StatusNotifierItem*>(self);
        if (error) log::info(kLogTarget, "tray watcher refused the icon: {}", error->message);
        // The refusal is reported before the retry is planned, so the window does not wait for the
        // retries to run out. A later success is reported as a change.
        item->set_registered(error == nullptr);
        if (error) {
          g_error_free(error);
          item->retry_registration();
        } else {
          item->registration_attempts_ = 0;
        }
      },
      this);
}

// The first offer is not counted. With kRegistrationAttempts at 5, a watcher that keeps refusing
// gets one offer and five retries, six calls, and is then left alone until a watcher or host
// appears. The timer test keeps two refusals close together from starting two timers.
void StatusNotifierItem::retry_registration() {
  // A watcher that has just taken its name may not serve its object yet
  // (it answers UnknownObject): ask again a few times, a second apart.
  if (retry_timer_ != 0 || registration_attempts_ >= kRegistrationAttempts) return;
  ++registration_attempts_;
  retry_timer_ = g_timeout_add_seconds(
      1,
      [](gpointer self) -> gboolean {
        auto* item = static_cast<StatusNotifierItem*>(self);
        // The source ends with this call, so its id is forgotten first. A stale id would make
        // retry_registration refuse to plan another try and the destructor remove a source that no
        // longer exists.
        item->retry_timer_ = 0;
        item->register_with_watcher();
        return G_SOURCE_REMOVE;
      },
      this);
}

// Only two paths are exported with this callback, so a path that is not the item's is the menu's.
// on_get_property relies on the same.
void StatusNotifierItem::on_method_call(GDBusConnection*, const gchar*, const gchar* path,
                                        const gchar*, const gchar* method, GVariant* params,
                                        GDBusMethodInvocation* invocation, gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  if (g_strcmp0(path, kItemPath) == 0) {
    item->item_method(method, params, invocation);
  } else {
    item->menu_method(method, params, invocation);
  }
}

GVariant* StatusNotifierItem::on_get_property(GDBusConnection*, const gchar*, const gchar* path,
                                              const gchar*, const gchar* property, GError**,
                                              gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  return g_strcmp0(path, kItemPath) == 0 ? item->item_property(property)
                                         : item->menu_property(property);
}

void StatusNotifierItem::item_method(const gchar* method, GVariant*,
                                     GDBusMethodInvocation* invocation) {
  // Reply first: the handler may end the process.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // The three click methods become one finished click, reported as a button released. The
  // coordinates the panel sends are not passed on, and Scroll is answered but leads to no event.
  TrayIconEvent event;
  if (g_strcmp0(method, "Activate") == 0) {
    event.button = MouseButton::Left;
  } else if (g_strcmp0(method, "SecondaryActivate") == 0) {
    event.button = MouseButton::Middle;
  } else if (g_strcmp0(method, "ContextMenu") == 0) {
    event.button = MouseButton::Right;
  } else {
    return;  // Scroll
  }
  event.kind = TrayIconEvent::Kind::Click;
  event.state = ButtonState::Up;
  if (on_click_) on_click_(event);
}

// Returns a new floating variant for each read, which GDBus takes over. Its type must match the
// one declared in kItemXml.
GVariant* StatusNotifierItem::item_property(const gchar* property) {
  if (g_strcmp0(property, "Category") == 0) return g_variant_new_string("ApplicationStatus");
  if (g_strcmp0(property, "Id") == 0) return g_variant_new_string(spec_.id.c_str());
  if (g_strcmp0(property, "Title") == 0) return g_variant_new_string("");
  if (g_strcmp0(property, "Status") == 0) return g_variant_new_string("Active");
  if (g_strcmp0(property, "WindowId") == 0) return g_variant_new_int32(0);
  if (g_strcmp0(property, "IconName") == 0) return g_variant_new_string("");
  if (g_strcmp0(property, "ItemIsMenu") == 0)
    return g_variant_new_boolean(spec_.menu_on_left_click);
  if (g_strcmp0(property, "Menu") == 0) return g_variant_new_object_path(kMenuPath);
  if (g_strcmp0(property, "IconPixmap") == 0) {
    // Converted anew on each read; icon_ keeps the RGBA form. start() has checked the buffer
    // against width and height, so the three values sent belong together.
    const auto argb = rgba_to_argb_network(icon_.rgba);
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    // The fixed array copies the bytes, so the variant stays valid after argb goes out of scope.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&builder, "(ii@ay)", icon_.width, icon_.height, bytes);
    return g_variant_builder_end(&builder);
  }
  if (g_strcmp0(property, "ToolTip") == 0) {
    // An empty array has no element from which to infer a type, so the type is given outright.
    return g_variant_new("(s@a(iiay)ss)", "",
                         g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0), "", "");
  }
  return nullptr;
}

GVariant* StatusNotifierItem::menu_property(const gchar* property) {
  if (g_strcmp0(property, "Version") == 0) return g_variant_new_uint32(3);
  if (g_strcmp0(property, "TextDirection") == 0) return g_variant_new_string("ltr");
  if (g_strcmp0(property, "Status") == 0) return g_variant_new_string("normal");
  if (g_strcmp0(property, "IconThemePath") == 0) return g_variant_new_strv(nullptr, 0);
  return nullptr;
}

// Bus id n stands for spec_.menu[n - 1]: id 3 reads index 2. An id outside the menu gives an empty
// dictionary and not null, so callers can pack the result as it is. The result is floating: a
// caller must pack it or release it.
GVariant* StatusNotifierItem::menu_item_properties(int id) const {
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  if (id == kRootId) {
    g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
  } else if (id >= 1 && static_cast<std::size_t>(id) <= spec_.menu.size()) {
    const auto& item = spec_.menu[id - 1];
    g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(item.text.c_str()));
    g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(item.enabled));
    g_variant_builder_add(&props, "{sv}", "visible", g_variant_new_boolean(TRUE));
  }
  return g_variant_builder_end(&props);
}

// The menu is one level deep: the root holds every item, and each item has an empty child list.
// Ids follow the order of spec_.menu, which is what lets menu_clicked map them back.
GVariant* StatusNotifierItem::menu_layout() const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  for (std::size_t i = 0; i < spec_.menu.size(); ++i) {
    const int id = static_cast<int>(i) + 1;
    GVariant* child = g_variant_new("(i@a{sv}@av)", id, menu_item_properties(id),
                                    g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0));
    // The "v" boxes the child in a variant, as the "av" child list requires.
    g_variant_builder_add(&children, "v", child);
  }
  // Passing the builder for "av" ends it and takes its content, so there is no separate call to
  // end it.
  return g_variant_new("(i@a{sv}av)", kRootId, menu_item_properties(kRootId), &children);
}

// The id comes from another process, so it is checked before it is used as an index; the root and
// unknown ids do nothing. A disabled item is refused here too, whatever the panel lets through.
// The handler gets the item's own string id, not its number on the bus.
void StatusNotifierItem::menu_clicked(int id) {
  if (id < 1 || static_cast<std::size_t>(id) > spec_.menu.size()) return;
  const auto& item = spec_.menu[id - 1];
  if (item.enabled && on_menu_) on_menu_(item.id);
}

// Each branch answers the invocation exactly once. Answering gives the invocation up, and the
// arguments with it, so what is needed later is copied or referenced beforehand.
void StatusNotifierItem::menu_method(const gchar* method, GVariant* params,
                                     GDBusMethodInvocation* invocation) {
  if (g_strcmp0(method, "GetLayout") == 0) {
    // The revision can stay at 1 because spec_ does not change after construction. For the same
    // reason the AboutToShow calls below answer that nothing needs updating.
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(u@(ia{sv}av))", 1u, menu_layout()));
  } else if (g_strcmp0(method, "GetGroupProperties") == 0) {
    GVariantIter* ids = nullptr;
    // "ai" yields an iterator that must be freed; the null skips the list of names. Unknown ids
    // stay in the answer with an empty dictionary.
    g_variant_get(params, "(aias)", &ids, nullptr);
    GVariantBuilder out;
    g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
    gint32 id = 0;
    while (ids && g_variant_iter_next(ids, "i", &id)) {
      g_variant_builder_add(&out, "(i@a{sv})", id, menu_item_properties(id));
    }
    if (ids) g_variant_iter_free(ids);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
  } else if (g_strcmp0(method, "GetProperty") == 0) {
    gint32 id = 0;
    const gchar* name = nullptr;
    g_variant_get(params, "(i&s)", &id, &name);
    GVariant* props = menu_item_properties(id);
    GVariant* value = g_variant_lookup_value(props, name, nullptr);
    // The dictionary was never packed, so it is still floating: sinking and then releasing it
    // frees it. The value found has its own reference and outlives it.
    g_variant_unref(g_variant_ref_sink(props));
    if (value == nullptr) {
      g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error",
                                                 "no such property");
      return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    g_variant_unref(value);
  } else if (g_strcmp0(method, "Event") == 0) {
    gint32 id = 0;
    const gchar* event_id = nullptr;
    g_variant_get(params, "(i&svu)", &id, &event_id, nullptr, nullptr);
    // Decided before the reply, because event_id points into params, which may be freed once the
    // invocation is answered.
    const bool clicked = g_strcmp0(event_id, "clicked") == 0;
    // The invocation only lends its connection, so a reference is taken to keep it usable for the
    // flush after the reply.
    GDBusConnection* connection =
        G_DBUS_CONNECTION(g_object_ref(g_dbus_method_invocation_get_connection(invocation)));
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (clicked) {
      // A click may end the process ("Quit"): send the reply before that.
      g_dbus_connection_flush_sync(connection, nullptr, nullptr);
      menu_clicked(id);
    }
    g_object_unref(connection);
  } else if (g_strcmp0(method, "EventGroup") == 0) {
    GVariantIter* events = nullptr;
    g_variant_get(params, "(a(isvu))", &events);
    // Clicks are gathered as plain numbers and run after the reply, since the events themselves
    // belong to params. For events on ids 2 and 4 with only the second "clicked", the list is just
    // 4.
    std::vector<int> clicked;
    gint32 id = 0;
    const gchar* event_id = nullptr;
    while (events && g_variant_iter_next(events, "(i&svu)", &id, &event_id, nullptr, nullptr)) {
      if (g_strcmp0(event_id, "clicked") == 0) clicked.push_back(id);
    }
    if (events) g_variant_iter_free(events);
    GDBusConnection* connection =
        G_DBUS_CONNECTION(g_object_ref(g_dbus_method_invocation_get_connection(invocation)));
    // The "@ai" gives the empty list its type, and the trailing comma makes it a tuple of one.
    g_dbus_method_invocation_return_value(invocation, g_variant_new_parsed("(@ai [],)"));
    if (!clicked.empty()) g_dbus_connection_flush_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    for (int c : clicked) menu_clicked(c);
  } else if (g_strcmp0(method, "AboutToShow") == 0) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (g_strcmp0(method, "AboutToShowGroup") == 0) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new_parsed("(@ai [], @ai [])"));
  } else {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
  }
}

}  // namespace tabrelle::desktop
