/*
 * Picks the per-user base folders from environment variables and appends the application's
 * identifier to them. The public functions funnel through one lookup, and a lookup error passes up
 * unchanged. Paths are only composed here; no folder is created.
 */
#include "platform/folders.h"

#include <cstdlib>

#include "util/app_constants.h"

namespace tabrelle::platform {
namespace {

std::expected<std::filesystem::path, std::string> xdg_dir(const char* variable,
                                                          const char* home_relative) {
  // A relative or empty value counts as unset: with XDG_DATA_HOME=data the result is
  // $HOME/.local/share.
  if (const char* v = std::getenv(variable); v && *v && v[0] == '/')
    return std::filesystem::path(v);
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::unexpected(std::string("HOME is not set"));
  return std::filesystem::path(home) / home_relative;
}

}  // namespace

std::expected<std::filesystem::path, std::string> local_data_dir() {
  return xdg_dir("XDG_DATA_HOME", ".local/share");
}

std::expected<std::filesystem::path, std::string> roaming_data_dir() {
  return local_data_dir();
}

std::expected<std::filesystem::path, std::string> config_dir() {
  return xdg_dir("XDG_CONFIG_HOME", ".config");
}

std::expected<std::filesystem::path, std::string> app_data_dir() {
  auto base = roaming_data_dir();
  if (!base) return base;
  return *base / std::string(context::kIdentifier);
}

std::expected<std::filesystem::path, std::string> log_dir() {
  auto base = local_data_dir();
  if (!base) return base;
  return *base / std::string(context::kIdentifier) / "logs";
}

}  // namespace tabrelle::platform
