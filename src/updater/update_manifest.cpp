/*
 * Turns the JSON text of an update manifest into an UpdateManifest, and names the platform key
 * under which this build's package is looked up. Parsing stops at the first problem and returns
 * one text for it, so a caller gets a complete manifest or none. Nothing is shared between calls;
 * the version text is judged by parse_release_version.
 */
#include "updater/update_manifest.h"

#include <fmt/format.h>

#include "util/json.h"

namespace tabrelle::updater {
namespace {

// Three outcomes: an error for a value of another type, an empty optional for a key that is absent
// or null, and otherwise the string, which may be empty.
std::expected<std::optional<std::string>, std::string> optional_text(const Json& object,
                                                                     const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) return std::unexpected(fmt::format("`{}` must be a string", key));
  return it->get<std::string>();
}

}  // namespace

std::string_view current_platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#elif defined(__arm__)
  return "linux-armv7";
#else
  return "linux-unknown";
#endif
}

std::expected<UpdateManifest, std::string> parse_update_manifest(std::string_view json_text) {
  const auto bad = [](std::string why) {
    return std::unexpected(fmt::format("invalid update manifest: {}", why));
  };
  // The false argument turns exceptions off, so broken text comes back as a discarded value to
  // test for.
  Json root = Json::parse(json_text, nullptr, false);
  if (root.is_discarded()) return bad("not JSON");
  if (!root.is_object()) return bad("not a JSON object");

  UpdateManifest manifest;
  auto version = root.find("version");
  if (version == root.end() || !version->is_string()) return bad("`version` must be a string");
  manifest.version_text = version->get<std::string>();
  auto parsed = parse_release_version(manifest.version_text);
  if (!parsed)
    return bad(fmt::format("`version` \"{}\" is not a semantic version", manifest.version_text));
  manifest.version = std::move(*parsed);

  auto notes = optional_text(root, "notes");
  if (!notes) return bad(notes.error());
  manifest.notes = std::move(*notes);
  auto date = optional_text(root, "pub_date");
  if (!date) return bad(date.error());
  manifest.pub_date = std::move(*date);

  if (auto platforms = root.find("platforms"); platforms != root.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return bad("`platforms` must be an object");
    // Entries of other platforms are checked too, so one without a `url` refuses the whole
    // manifest even when this machine's own entry is fine. A missing signature passes here and
    // stays empty.
    for (const auto& [key, entry] : platforms->items()) {
      if (!entry.is_object()) return bad(fmt::format("platform `{}` must be an object", key));
      auto url = entry.find("url");
      if (url == entry.end() || !url->is_string())
        return bad(fmt::format("platform `{}` needs a `url` string", key));
      auto signature = optional_text(entry, "signature");
      if (!signature) return bad(fmt::format("platform `{}`: {}", key, signature.error()));
      manifest.platforms.emplace(key, PlatformPackage{url->get<std::string>(), *signature});
    }
  }
  return manifest;
}

}  // namespace tabrelle::updater
