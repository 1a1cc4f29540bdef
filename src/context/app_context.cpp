/*
 * Assembles the AppContext in one pass from constants: configuration, embedded page table, product
 * data and default icon. build_on_context_thread takes context_builder_thread as its default
 * builder, which simply calls build_app_context. The page table, the icon and the two permission
 * tables are views or pointers, so moving the context between threads copies none of their data.
 */
#include "context/app_context.h"

#include <stdexcept>

#include "context/window_icon.h"
#include "util/app_constants.h"

namespace tabrelle::context {
namespace {

// Update-signature public key (the signing key is kept outside the repository).
constexpr std::string_view kUpdaterPubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRkY2RENCOURFODU1RUVCOQpSV1M1N2xYb25jdHQv"
    "NGtNWlVIN0FwMWpCOWRGaXFjc1BneCtRdVRReGxNNDk1ZFJkT2l6QThLVwo=";

// The member names must match those updater_config_from_plugins looks up, and it also requires
// `endpoints` to hold at least one string.
OrderedJson plugin_configuration() {
  OrderedJson updater = OrderedJson::object();
  updater["endpoints"] = OrderedJson::array({std::string(kUpdateEndpoint)});
  updater["pubkey"] = std::string(kUpdaterPubkey);
  updater["windows"] = OrderedJson{{"installMode", "passive"}};
  OrderedJson plugins = OrderedJson::object();
  plugins["updater"] = std::move(updater);
  return plugins;
}

AppConfig app_config() {
  AppConfig config;
  config.product_name = std::string(kProductName);
  config.version = std::string(kVersion);
  config.identifier = std::string(kIdentifier);
  // WindowConfig's own defaults describe the whole window, so changing them in the header changes
  // the main window.
  config.windows.push_back(WindowConfig{});
  config.security.asset_protocol_scope = {"$RESOURCE/*"};
  config.build.dev_url = "http://localhost:5173/";
  config.build.frontend_dist = "../dist";
  config.bundle.icons = {"icons/icon_16.png",  "icons/icon_32.png",  "icons/icon_64.png",
                         "icons/icon_128.png", "icons/icon_256.png", "icons/icon_512.png",
                         "icons/icon.icns",    "icons/icon.ico"};
  config.plugins = plugin_configuration();
  return config;
}

ProductInfo product_info() {
  // "0.0.1" becomes {0, 0, 1}. A constant such as "0.0.1-beta" would not parse, and the throw then
  // ends the build of the context.
  auto version = parse_semantic_version(kVersion);
  if (!version) throw std::logic_error("the product version constant is not a semantic version");
  return ProductInfo{.name = std::string(kProductName),
                     .version = *version,
                     .authors = "Ostrav",
                     .description = std::string(kProductName),
                     .package_name = "tabrelle"};
}

}  // namespace

AppContext build_app_context() {
  AppContext context;
  context.config = app_config();
  context.assets = page_assets();
  context.product = product_info();
  context.default_window_icon =
      IconView{.rgba = DEFAULT_WINDOW_ICON, .width = kIconSide, .height = kIconSide};
  // Only addresses are kept, so the objects these two functions return must outlive the context.
  context.permission_manifests = &permission_manifests();
  context.command_allow_list = &command_allow_list();
  return context;
}

AppContext context_builder_thread() {
  return build_app_context();
}

}  // namespace tabrelle::context
