#pragma once
// Permission manifests of the framework's core modules and of the plugins:
// which commands each module has and which permissions name them.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "util/json.h"

namespace tabrelle::context {

struct ScopeValues {
  std::vector<Json> allow;
  std::vector<Json> deny;
};

// "allow-<command>" or "deny-<command>" (hyphens for underscores), or a
// scope-only permission naming no command.
struct CommandPermission {
  std::string identifier;
  std::vector<std::string> allow;  // command names
  std::vector<std::string> deny;
  std::optional<ScopeValues> scope;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  // Members: an identifier of the same manifest, or "<manifest>:<identifier>".
  std::vector<std::string> permissions;
};

struct PermissionManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, CommandPermission> permissions;
};

// Keyed "core", "core:app" ... "updater": a core module's manifest carries the
// "core:" prefix, its commands are addressed by the bare module name.
using PermissionManifests = std::map<std::string, PermissionManifest>;

// The 16 manifests, built once and never changed.
const PermissionManifests& permission_manifests();

// "is_absolute" -> "allow-is-absolute".
std::string permission_identifier(std::string_view prefix, std::string_view command);

}  // namespace tabrelle::context
