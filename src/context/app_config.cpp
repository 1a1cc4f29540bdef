/*
 * Turns loose configuration into typed values: version texts into three numbers, and the plugin
 * JSON into an UpdaterConfig. Both parsers stop at the first required part that is missing or
 * malformed and return no partial result.
 */
#include "context/app_config.h"

#include <charconv>

namespace tabrelle::context {
namespace {

std::optional<std::uint64_t> parse_version_part(std::string_view part) {
  // A lone "0" passes while "01" and an empty part fail, so each number has just one spelling.
  if (part.empty() || (part.size() > 1 && part.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  // Rejects a number too large for 64 bits, and any leftover characters: "3-rc" stops at the "-".
  if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  std::uint64_t parts[3] = {};
  for (int i = 0; i < 3; ++i) {
    const auto dot = i < 2 ? text.find('.') : std::string_view::npos;
    if (i < 2 && dot == std::string_view::npos) return std::nullopt;
    auto value = parse_version_part(text.substr(0, dot));
    if (!value) return std::nullopt;
    parts[i] = *value;
    text = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  }
  return SemanticVersion{parts[0], parts[1], parts[2]};
}

std::expected<UpdaterConfig, std::string> updater_config_from_plugins(const OrderedJson& plugins) {
  auto it = plugins.find("updater");
  if (it == plugins.end() || !it->is_object())
    return std::unexpected(std::string("missing updater configuration"));
  const OrderedJson& updater = *it;
  UpdaterConfig config;

  auto endpoints = updater.find("endpoints");
  if (endpoints == updater.end() || !endpoints->is_array() || endpoints->empty())
    return std::unexpected(std::string("updater configuration: `endpoints` must list a URL"));
  for (const auto& url : *endpoints) {
    if (!url.is_string())
      return std::unexpected(std::string("updater configuration: an endpoint is not a string"));
    config.endpoints.push_back(url.get<std::string>());
  }

  auto pubkey = updater.find("pubkey");
  if (pubkey == updater.end() || !pubkey->is_string())
    return std::unexpected(std::string("updater configuration: `pubkey` must be a string"));
  config.pubkey = pubkey->get<std::string>();

  // From here on the members are optional. One that is absent or of the wrong type is skipped
  // without an error, so install_mode stays "passive" and non-string installer arguments are
  // dropped.
  if (auto windows = updater.find("windows"); windows != updater.end() && windows->is_object()) {
    if (auto mode = windows->find("installMode"); mode != windows->end() && mode->is_string())
      config.windows.install_mode = mode->get<std::string>();
    if (auto args = windows->find("installerArgs"); args != windows->end() && args->is_array())
      for (const auto& a : *args)
        if (a.is_string()) config.windows.installer_args.push_back(a.get<std::string>());
  }
  if (auto insecure = updater.find("dangerousInsecureTransportProtocol");
      insecure != updater.end() && insecure->is_boolean())
    config.dangerous_insecure_transport_protocol = insecure->get<bool>();
  return config;
}

}  // namespace tabrelle::context
