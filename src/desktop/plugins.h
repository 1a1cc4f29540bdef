#pragma once
// The plugin commands the page calls: window, event, dialog and shell.
#include "desktop/logic/bridge_router.h"
#include "desktop/logic/oauth_loopback.h"
#include "desktop/main_window.h"

namespace tabrelle::desktop {

class PageHost;

// The event the page listens to for the window's close request.
inline constexpr std::string_view kCloseRequestedEvent = "tabrelle://close-requested";
// The start-up update check's announcement.
inline constexpr std::string_view kUpdateAvailableEvent = "update-available";

struct PluginTargets {
  // Looked up at call time: the window may be gone.
  std::function<MainWindow*()> window;
  PageHost* page = nullptr;
  EventListeners* listeners = nullptr;
  OauthLoopback* oauth = nullptr;
};

void register_desktop_plugins(PluginRegistry& registry, PluginTargets targets);

}  // namespace tabrelle::desktop
