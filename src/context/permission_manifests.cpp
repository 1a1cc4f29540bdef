/*
 * Builds the permission manifests from a table of command names. Each command yields an allow and
 * a deny permission, and those listed as default also join their module's default set. A last
 * manifest, "core", holds only a set that refers to the core modules' sets. The result is built on
 * first use and shared after that.
 */
#include "context/permission_manifests.h"

#include <algorithm>

namespace tabrelle::context {
namespace {

// The views point at string literals, so they stay valid for the life of the program.
struct ModuleCommands {
  std::string_view manifest;
  // Commands named by the module's default set, in the set's order.
  std::vector<std::string_view> default_commands;
  // When this is false, default_commands must be empty, because build_manifests adds each of those
  // to the default set without testing that the set exists.
  bool has_default_set;
  // These get permissions too, but have to be granted by name.
  std::vector<std::string_view> other_commands;
};

// The list a command is put in decides who gets it: the first list reaches every holder of the
// module's default set, and for core modules every holder of "core:default" as well.
const std::vector<ModuleCommands>& module_commands() {
  static const std::vector<ModuleCommands> modules = {
      {"core:app",
       {"version", "name", "framework_version", "identifier", "bundle_type"},
       true,
       {"app_hide", "app_show", "default_window_icon", "fetch_data_store_identifiers",
        "remove_data_store", "set_app_theme", "set_dock_visibility"}},
      {"core:event", {"listen", "unlisten", "emit", "emit_to"}, true, {}},
      {"core:image", {"new", "from_bytes", "from_path", "rgba", "size"}, true, {}},
      {"core:menu",
       {"new",
        "append",
        "prepend",
        "insert",
        "remove",
        "remove_at",
        "items",
        "get",
        "popup",
        "create_default",
        "set_as_app_menu",
        "set_as_window_menu",
        "text",
        "set_text",
        "is_enabled",
        "set_enabled",
        "set_accelerator",
        "set_as_windows_menu_for_nsapp",
        "set_as_help_menu_for_nsapp",
        "is_checked",
        "set_checked",
        "set_icon"},
       true,
       {}},
      {"core:path",
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
        "is_absolute"},
       true,
       {}},
      {"core:resources", {"close"}, true, {}},
      {"core:tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
        "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click"},
       true,
       {}},
      {"core:webview",
       {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"},
       true,
       {"clear_all_browsing_data", "create_webview", "create_webview_window", "print", "reparent",
        "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus",
        "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
        "webview_hide", "webview_show"}},
      {"core:window",
       {"get_all_windows",    "scale_factor",
        "inner_position",     "outer_position",
        "inner_size",         "outer_size",
        "is_fullscreen",      "is_minimized",
        "is_maximized",       "is_focused",
        "is_decorated",       "is_resizable",
        "is_maximizable",     "is_minimizable",
        "is_closable",        "is_visible",
        "is_enabled",         "title",
        "current_monitor",    "primary_monitor",
        "monitor_from_point", "available_monitors",
        "cursor_position",    "theme",
        "is_always_on_top",   "internal_toggle_maximize"},
       true,
       {"center",
        "close",
        "create",
        "destroy",
        "hide",
        "maximize",
        "minimize",
        "request_user_attention",
        "set_always_on_bottom",
        "set_always_on_top",
        "set_background_color",
        "set_badge_count",
        "set_badge_label",
        "set_closable",
        "set_content_protected",
        "set_cursor_grab",
        "set_cursor_icon",
        "set_cursor_position",
        "set_cursor_visible",
        "set_decorations",
        "set_effects",
        "set_enabled",
        "set_focus",
        "set_fullscreen",
        "set_icon",
        "set_ignore_cursor_events",
        "set_max_size",
        "set_maximizable",
        "set_min_size",
        "set_minimizable",
        "set_overlay_icon",
        "set_position",
        "set_progress_bar",
        "set_resizable",
        "set_shadow",
        "set_size",
        "set_size_constraints",
        "set_skip_taskbar",
        "set_theme",
        "set_title",
        "set_title_bar_style",
        "set_visible_on_all_workspaces",
        "show",
        "start_dragging",
        "start_resize_dragging",
        "toggle_maximize",
        "unmaximize",
        "unminimize"}},
      {"dialog", {"ask", "confirm", "message", "save", "open"}, true, {}},
      {"log", {"log"}, true, {}},
      {"oauth", {}, false, {"cancel", "start"}},
      {"opener", {"open_url", "reveal_item_in_dir"}, true, {"open_path"}},
      {"shell", {"open"}, true, {"execute", "kill", "spawn", "stdin_write"}},
      {"updater", {"check", "download", "install", "download_and_install"}, true, {}},
  };
  return modules;
}

// For "open_url" this stores "allow-open-url" and "deny-open-url", but the command inside both
// keeps its underscore, since grants are keyed by the command's own spelling.
void add_command(PermissionManifest& manifest, std::string_view command) {
  const std::string allow = permission_identifier("allow-", command);
  const std::string deny = permission_identifier("deny-", command);
  manifest.permissions[allow] = CommandPermission{allow, {std::string(command)}, {}, std::nullopt};
  manifest.permissions[deny] = CommandPermission{deny, {}, {std::string(command)}, std::nullopt};
}

// The opener's scope-only permission: every mail, telephone and web address.
CommandPermission default_urls_permission() {
  ScopeValues scope;
  for (const char* pattern : {"mailto:*", "tel:*", "http://*", "https://*"})
    scope.allow.push_back(Json{{"url", pattern}});
  // Both command lists are left empty on purpose: that makes the resolver add the scope to the
  // whole module rather than to single commands.
  return CommandPermission{"allow-default-urls", {}, {}, std::move(scope)};
}

PermissionManifests build_manifests() {
  PermissionManifests manifests;
  PermissionSet core_default{"default", "", {}};
  for (const auto& module : module_commands()) {
    PermissionManifest manifest;
    // Has to come before the loop below, which writes into the set.
    if (module.has_default_set) manifest.default_set = PermissionSet{"default", "", {}};
    for (auto command : module.default_commands) {
      add_command(manifest, command);
      // The member must equal the key add_command has just stored; both come from
      // permission_identifier, so they agree. It is written without a manifest name and is
      // resolved within this manifest.
      manifest.default_set->permissions.push_back(permission_identifier("allow-", command));
    }
    // These stay out of the default set: "core:window:default" does not grant close, which needs
    // "core:window:allow-close".
    for (auto command : module.other_commands) add_command(manifest, command);
    // Relies on the opener's table entry having a default set. That set ends up with three
    // members: allow-open-url, allow-reveal-item-in-dir and allow-default-urls.
    if (module.manifest == "opener") {
      manifest.permissions["allow-default-urls"] = default_urls_permission();
      manifest.default_set->permissions.push_back("allow-default-urls");
    }
    // A module listed twice would keep only its later entry.
    manifests[std::string(module.manifest)] = std::move(manifest);
  }
  // The core set stands for the default sets of the core modules, in this order.
  for (const char* module :
       {"path", "event", "window", "webview", "app", "image", "resources", "menu", "tray"})
    core_default.permissions.push_back(std::string("core:") + module + ":default");
  // This makes 16 manifests: nine core modules, six plugins and "core" itself. Resolving
  // "core:default" goes through "core:path:default" to "allow-resolve", two levels below the
  // start. A new core module must also be added to the list above, or "core:default" will not
  // include it.
  manifests["core"] = PermissionManifest{std::move(core_default), {}};
  return manifests;
}

}  // namespace

std::string permission_identifier(std::string_view prefix, std::string_view command) {
  std::string id(prefix);
  id.append(command);
  // Starts after the prefix, which is kept as given: with "allow-" the first six characters are
  // skipped and "emit_to" ends as "allow-emit-to". The change cannot be undone from the identifier
  // alone, so permissions store the command name separately.
  std::replace(id.begin() + static_cast<std::ptrdiff_t>(prefix.size()), id.end(), '_', '-');
  return id;
}

// The resolver keeps a reference to this object while it works, which holds because the static
// lives until the program exits.
const PermissionManifests& permission_manifests() {
  static const PermissionManifests manifests = build_manifests();
  return manifests;
}

}  // namespace tabrelle::context
