#pragma once
// Per-user folders on XDG base directories. The local and the roaming
// application data folders of other platforms are both $XDG_DATA_HOME here.
#include <expected>
#include <filesystem>
#include <string>

namespace tabrelle::platform {

// $XDG_DATA_HOME when set to an absolute path, else $HOME/.local/share.
std::expected<std::filesystem::path, std::string> local_data_dir();
std::expected<std::filesystem::path, std::string> roaming_data_dir();
// $XDG_CONFIG_HOME when set to an absolute path, else $HOME/.config.
std::expected<std::filesystem::path, std::string> config_dir();

// <roaming data>/<identifier>: database, untitled_sessions, agent_debug.
std::expected<std::filesystem::path, std::string> app_data_dir();
// <local data>/<identifier>/logs: the folder of the log file.
std::expected<std::filesystem::path, std::string> log_dir();

}  // namespace tabrelle::platform
