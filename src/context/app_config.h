#pragma once
// The application's configuration: product, the one window "main", security,
// build, bundle and the updater's plugin configuration. All constants.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "util/json.h"

namespace tabrelle::context {

// Settings of a window under their configuration keys; only the title, the
// size and the minimum size differ from the usual defaults, the rest are
// spelled out so a host with other defaults is configured the same way.
struct WindowConfig {
  std::string label = "main";
  bool create = true;
  std::string url = "index.html";
  std::string title = "Tabrelle";
  double width = 1200;
  double height = 720;
  std::optional<double> min_width = 800;
  std::optional<double> min_height = 600;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<double> x;
  std::optional<double> y;

  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool focus = true;
  bool visible = true;
  bool decorations = true;
  bool shadow = true;
  bool drag_drop_enabled = true;
  bool allow_link_preview = true;

  bool center = false;
  bool fullscreen = false;
  bool transparent = false;
  bool maximized = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool incognito = false;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  // false: the page's origin is http on the custom scheme; changing it would
  // lose the page's local storage of existing installations.
  bool use_https_scheme = false;

  std::optional<std::string> user_agent;
  std::optional<std::string> theme;
  std::optional<std::string> background_color;
  std::optional<bool> devtools;
  std::optional<std::string> proxy_url;
  std::optional<std::string> parent;
  std::optional<std::string> additional_browser_args;
  std::optional<Json> window_effects;
};

struct UpdaterWindowsConfig {
  std::string install_mode = "passive";
  std::vector<std::string> installer_args;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  // Standard base64 of a two-line minisign public-key text.
  std::string pubkey;
  UpdaterWindowsConfig windows;
  std::optional<bool> dangerous_insecure_transport_protocol;
};

// Reads the "updater" member of the plugin configuration as an UpdaterConfig.
std::expected<UpdaterConfig, std::string> updater_config_from_plugins(const OrderedJson& plugins);

struct SecurityConfig {
  std::optional<std::string> content_security_policy;  // none: no policy header
  std::vector<std::string> asset_protocol_scope;
};

struct BuildConfig {
  std::string dev_url;
  std::string frontend_dist;
};

struct BundleConfig {
  std::vector<std::string> icons;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  BuildConfig build;
  BundleConfig bundle;
  OrderedJson plugins;  // {"updater": {...}}
};

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  auto operator<=>(const SemanticVersion&) const = default;
};

// "MAJOR.MINOR.PATCH" with decimal parts and no leading zeros; none otherwise.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

struct ProductInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

}  // namespace tabrelle::context
