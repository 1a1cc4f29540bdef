/*
 * Turns permission names into a table of grants and answers from it whether a page call may run. A
 * Resolver expands default sets step by step until it reaches single permissions, then files their
 * commands under "plugin:<module>|<command>". The checks look up that same text, so the two
 * spellings must stay in step. Denials are searched before allowances, and a plugin command with
 * no matching grant is refused.
 */
#include "context/command_allow_list.h"

#include <fmt/format.h>

#include <stdexcept>

namespace tabrelle::context {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";
constexpr std::string_view kCorePrefix = "core:";
constexpr int kMaxSetDepth = 8;  // sets nest two deep here; more means a cycle

// "core:window" becomes "window" and "dialog" stays as it is, so core and plugin commands share
// one key form, such as "plugin:window|close".
std::string module_of(std::string_view manifest_key) {
  if (manifest_key.starts_with(kCorePrefix)) manifest_key.remove_prefix(kCorePrefix.size());
  return std::string(manifest_key);
}

class Resolver {
 public:
  // The manifests are held by reference and must outlive the resolver; the window pattern is
  // copied.
  Resolver(const PermissionManifests& manifests, std::string_view window_pattern)
      : manifests_(manifests), window_pattern_(window_pattern) {}

  // `name` is "<manifest>:<identifier>", or a bare identifier of `current`.
  std::expected<void, std::string> add(std::string_view name, std::string_view current, int depth) {
    // Depths 0 to 8 pass and 9 fails, so sets that name each other end in an error instead of
    // endless recursion.
    if (depth > kMaxSetDepth)
      return std::unexpected(fmt::format("permission sets nest too deep at {}", name));
    std::string manifest_key(current);
    std::string_view identifier = name;
    // The split is at the last colon because core manifest names contain one themselves:
    // "core:window:allow-close" gives "core:window" and "allow-close".
    if (const auto colon = name.rfind(':'); colon != std::string_view::npos) {
      manifest_key = std::string(name.substr(0, colon));
      identifier = name.substr(colon + 1);
    }
    auto manifest = manifests_.find(manifest_key);
    if (manifest == manifests_.end())
      return std::unexpected(fmt::format("unknown permission {}", name));

    // The set is tried first, so its identifier would hide a single permission of the same name.
    // Bare members are looked up in the manifest that holds the set, not in the caller's.
    if (manifest->second.default_set && identifier == manifest->second.default_set->identifier) {
      for (const auto& member : manifest->second.default_set->permissions)
        if (auto ok = add(member, manifest_key, depth + 1); !ok) return ok;
      return {};
    }
    auto permission = manifest->second.permissions.find(std::string(identifier));
    if (permission == manifest->second.permissions.end())
      return std::unexpected(fmt::format("unknown permission {}", name));
    add_permission(module_of(manifest_key), permission->second);
    return {};
  }

  CommandAllowList take() { return std::move(list_); }

 private:
  void add_permission(const std::string& module, const CommandPermission& permission) {
    CommandGrant grant;
    // The webview patterns stay empty and local stays true, so these grants match by window label
    // and only for the local origin.
    grant.window_patterns = {window_pattern_};
    const bool names_commands = !permission.allow.empty() || !permission.deny.empty();
    // A scope that comes with commands gets its own id, shared by all grants of this permission. A
    // scope without commands has no grant to hang on and widens the whole module's scope instead.
    if (permission.scope && names_commands) {
      grant.scope_id = next_scope_id_++;
      list_.command_scopes[*grant.scope_id] = *permission.scope;
    } else if (permission.scope) {
      // Values are appended, so several scope-only permissions of one module add up.
      auto& global = list_.global_scopes[module];
      global.allow.insert(global.allow.end(), permission.scope->allow.begin(),
                          permission.scope->allow.end());
      global.deny.insert(global.deny.end(), permission.scope->deny.begin(),
                         permission.scope->deny.end());
    }
    // A command named by two permissions collects two grants; neither replaces the other.
    for (const auto& command : permission.allow)
      list_.allowed[fmt::format("{}{}|{}", kPluginPrefix, module, command)].push_back(grant);
    for (const auto& command : permission.deny)
      list_.denied[fmt::format("{}{}|{}", kPluginPrefix, module, command)].push_back(grant);
  }

  const PermissionManifests& manifests_;
  std::string window_pattern_;
  CommandAllowList list_;
  std::uint64_t next_scope_id_ = 1;
};

bool grant_matches(const CommandGrant& grant, std::string_view window_label,
                   std::string_view webview_label, bool from_local_origin) {
  if (grant.local != from_local_origin) return false;
  for (const auto& pattern : grant.window_patterns)
    if (label_matches(pattern, window_label)) return true;
  // A webview match is enough by itself, even when no window pattern fits.
  for (const auto& pattern : grant.webview_patterns)
    if (label_matches(pattern, webview_label)) return true;
  return false;
}

bool any_grant_matches(const std::map<std::string, std::vector<CommandGrant>>& grants,
                       std::string_view key, std::string_view window_label,
                       std::string_view webview_label, bool from_local_origin) {
  auto it = grants.find(std::string(key));
  if (it == grants.end()) return false;
  for (const auto& grant : it->second)
    if (grant_matches(grant, window_label, webview_label, from_local_origin)) return true;
  return false;
}

}  // namespace

// The whole label must be consumed, not just a part of it. The function keeps only the latest
// star, so it needs neither recursion nor extra memory.
bool label_matches(std::string_view pattern, std::string_view label) {
  // Iterative glob with backtracking to the last "*".
  std::size_t p = 0, l = 0, star = std::string_view::npos, resume = 0;
  while (l < label.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == label[l])) {
      ++p;
      ++l;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = l;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last star takes one more character. With "ma*n" and "main", the star
      // first takes nothing, "n" fails against "i", then the star takes "i" and "n" fits.
      p = star + 1;
      l = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Leftover stars may stand for nothing, so "main*" fits "main", while "main?" does not.
  return p == pattern.size();
}

std::expected<CommandAllowList, std::string> resolve_allow_list(
    const PermissionManifests& manifests, std::span<const std::string> permissions,
    std::string_view window_pattern) {
  Resolver resolver(manifests, window_pattern);
  // A top-level name has no current manifest, so one without a colon fails here. The first failure
  // drops everything resolved so far.
  for (const auto& name : permissions)
    if (auto ok = resolver.add(name, "", 0); !ok) return std::unexpected(ok.error());
  return resolver.take();
}

// Listing dialog commands singly keeps the grant narrow: "dialog:default" would also admit ask and
// confirm. The window commands named here are not in that module's default set, so "core:default"
// does not bring them.
std::span<const std::string> main_window_permissions() {
  static const std::vector<std::string> permissions = {
      "core:default",
      "core:window:allow-close",
      "core:window:allow-create",
      "core:window:allow-maximize",
      "core:window:allow-minimize",
      "core:window:allow-set-focus",
      "dialog:allow-message",
      "dialog:allow-open",
      "dialog:allow-save",
      "oauth:allow-cancel",
      "oauth:allow-start",
      "shell:allow-open",
  };
  return permissions;
}

// The first call builds the table, later calls share it. If the build throws, the static stays
// unset and the next call tries again.
const CommandAllowList& command_allow_list() {
  static const CommandAllowList list = [] {
    auto resolved = resolve_allow_list(permission_manifests(), main_window_permissions(), "main");
    // Constant data: a name that does not resolve is a build fault.
    if (!resolved) throw std::logic_error(resolved.error());
    return std::move(*resolved);
  }();
  return list;
}

std::expected<void, std::string> check_command_access(const CommandAllowList& list,
                                                      std::string_view key,
                                                      std::string_view window_label,
                                                      std::string_view webview_label,
                                                      bool from_local_origin) {
  if (!key.starts_with(kPluginPrefix)) return {};
  const auto refused = [&] {
    return std::unexpected(fmt::format("Command {} not allowed by ACL", key));
  };
  // Denials come first so that one matching denial outweighs any number of allowances.
  if (any_grant_matches(list.denied, key, window_label, webview_label, from_local_origin))
    return refused();
  if (any_grant_matches(list.allowed, key, window_label, webview_label, from_local_origin))
    return {};
  return refused();
}

// Uses the program's own table, so the first call may throw if a built-in name does not resolve.
std::expected<void, std::string> check_command_access(std::string_view key,
                                                      std::string_view window_label,
                                                      std::string_view webview_label,
                                                      bool from_local_origin) {
  return check_command_access(command_allow_list(), key, window_label, webview_label,
                              from_local_origin);
}

}  // namespace tabrelle::context
