#pragma once
// Which framework and plugin commands the page may call, resolved from the
// permission manifests, and the check made before every page call.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "context/permission_manifests.h"

namespace tabrelle::context {

// One way a call may be admitted. Every grant of this program is local (the
// application's own page) for window "main".
struct CommandGrant {
  bool local = true;
  std::vector<std::string> window_patterns;  // globs: "*" any run, "?" one character
  std::vector<std::string> webview_patterns;
  std::optional<std::uint64_t> scope_id;
};

struct CommandAllowList {
  // Keyed "plugin:<module>|<command>".
  std::map<std::string, std::vector<CommandGrant>> allowed;
  std::map<std::string, std::vector<CommandGrant>> denied;
  std::map<std::uint64_t, ScopeValues> command_scopes;
  std::map<std::string, ScopeValues> global_scopes;
};

// Resolves `permissions` ("<manifest>:<identifier>", a set standing for its
// members) into grants for `window_pattern`. Error: a name no manifest holds.
std::expected<CommandAllowList, std::string> resolve_allow_list(
    const PermissionManifests& manifests, std::span<const std::string> permissions,
    std::string_view window_pattern);

// The permissions granted to the page in window "main".
std::span<const std::string> main_window_permissions();

// The resolved table of this program, built once.
const CommandAllowList& command_allow_list();

// Admits or refuses one page call. Keys without the "plugin:" prefix are the
// application's own commands and are never checked. Refusal text:
// "Command {key} not allowed by ACL".
std::expected<void, std::string> check_command_access(const CommandAllowList& list,
                                                      std::string_view key,
                                                      std::string_view window_label,
                                                      std::string_view webview_label,
                                                      bool from_local_origin);
std::expected<void, std::string> check_command_access(std::string_view key,
                                                      std::string_view window_label,
                                                      std::string_view webview_label,
                                                      bool from_local_origin);

// Glob match of a window or webview label.
bool label_matches(std::string_view pattern, std::string_view label);

}  // namespace tabrelle::context
