#pragma once
// The application context: everything the desktop layer builds the
// application from, assembled once from constants at start-up.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "context/app_config.h"
#include "context/asset_table.h"
#include "context/command_allow_list.h"
#include "context/permission_manifests.h"

namespace tabrelle::context {

struct IconView {
  std::span<const std::uint8_t> rgba;  // rows from the top
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct AppContext {
  AppConfig config;
  AssetTable assets;
  IconView default_window_icon;
  std::optional<IconView> app_icon;   // none
  std::optional<IconView> tray_icon;  // none: the tray uses the default window icon
  ProductInfo product;
  // Process-wide constants, referenced rather than copied.
  const PermissionManifests* permission_manifests = nullptr;
  const CommandAllowList* command_allow_list = nullptr;
};

// Assembles the context from constants; does no input or output. A constant
// that fails to parse is a build fault and throws.
AppContext build_app_context();

// The body of the context thread: builds the context and hands it back.
AppContext context_builder_thread();

// Runs `builder` on a thread of its own with an 8 MiB stack and waits for it.
// Errors: the thread could not be created ("unable to create thread with 8MiB
// stack: ..."), or the builder faulted (one line saying so). Start-up prints
// the error and exits with code 101.
std::expected<AppContext, std::string> build_on_context_thread(
    const std::function<AppContext()>& builder = context_builder_thread);

inline constexpr std::size_t kContextThreadStackBytes = 8 * 1024 * 1024;

}  // namespace tabrelle::context
