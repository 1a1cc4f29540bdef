/*
 * Finds a newer release and replaces the installed executable with it. create() checks the
 * settings once and yields an Updater whose key, version and settings the const methods only read.
 * check() walks the endpoints until one delivers a manifest and turns that into an
 * AvailableUpdate, which the caller hands to download_and_install(). That call checks the address
 * and the signature text first, then streams the package through the verifier and into a pending
 * file together, and installs it after the signature has held.
 */
#include "updater/updater.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "updater/package_install.h"
#include "updater/release_date.h"
#include "updater/update_manifest.h"
#include "util/base64.h"
#include "util/http_client.h"

namespace tabrelle::updater {
namespace {

using namespace std::chrono_literals;

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The host of an "scheme://host[:port]/..." address, lower-cased.
std::string host_of(std::string_view url) {
  const auto start = url.find("://");
  if (start == std::string_view::npos) return {};
  std::string_view rest = url.substr(start + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  // A bracketed IPv6 host contains colons itself, so it ends at the bracket: "[::1]:443" gives
  // "[::1]", the form is_loopback_host compares with.
  if (rest.starts_with('[')) return lower(rest.substr(0, rest.find(']') + 1));
  return lower(rest.substr(0, rest.find(':')));
}

// Both requests connect within 30 s; the manifest is small and answered whole
// within a minute, the package may take longer as long as bytes keep coming.
std::expected<http::HttpClient, std::string> update_client(std::chrono::milliseconds total,
                                                           std::chrono::milliseconds read,
                                                           std::size_t max_bytes) {
  http::ClientOptions options;
  options.connect_timeout = 30s;
  options.total_timeout = total;
  options.read_timeout = read;
  options.max_body_bytes = max_bytes;
  return http::HttpClient::create(options);
}

bool is_loopback_host(const std::string& host) {
  return host == "localhost" || host.ends_with(".localhost") || host.starts_with("127.") ||
         host == "[::1]" || host == "0.0.0.0";
}

}  // namespace

std::expected<Updater, std::string> Updater::create(UpdaterSettings settings) {
#ifndef TABRELLE_TEST_SEAMS
  settings.allow_insecure_transport = false;
#endif
  if (settings.endpoints.empty())
    return std::unexpected(std::string("no update endpoint is configured"));
  auto key = decode_minisign_public_key(settings.pubkey);
  if (!key) return std::unexpected(fmt::format("invalid update public key: {}", key.error()));
  auto current = parse_release_version(settings.current_version);
  if (!current)
    return std::unexpected(fmt::format("the running version \"{}\" is not a semantic version",
                                       settings.current_version));
  // The settings are moved away here, so the key and the version have to be parsed from them
  // before, and the loop below reads the endpoints from the updater.
  Updater updater(std::move(settings), *key, std::move(*current));
  for (const auto& endpoint : updater.settings_.endpoints)
    if (auto ok = updater.check_address(endpoint); !ok) return std::unexpected(ok.error());
  return updater;
}

// Used for the endpoints in create() and for the package address a manifest supplies. The insecure
// branch accepts http and https for any host; the strict one wants https and a host that is not
// loopback.
std::expected<void, std::string> Updater::check_address(const std::string& url) const {
  if (settings_.allow_insecure_transport) {
    if (lower(url).starts_with("https://") || lower(url).starts_with("http://")) return {};
    return std::unexpected(fmt::format("unsupported update address {}", url));
  }
  if (!lower(url).starts_with("https://"))
    return std::unexpected(fmt::format("the update address {} does not use HTTPS", url));
  if (is_loopback_host(host_of(url)))
    return std::unexpected(fmt::format("the update address {} is a local address", url));
  return {};
}

std::expected<std::optional<AvailableUpdate>, std::string> Updater::check() const {
  auto client = update_client(60s, 0ms, kMaxManifestBytes);
  if (!client) return std::unexpected(client.error());

  std::string error;
  // A failed request, an error status or a broken body moves on to the next endpoint. The first
  // body read in full decides the result: if it is not a valid manifest, check() fails without
  // asking the others.
  for (const auto& endpoint : settings_.endpoints) {
    http::HttpRequest request;
    request.url = endpoint;
    request.headers = {{"Accept", "application/json"}};
    auto response = client->send(request);
    if (!response) {
      error = fmt::format("{}: {}", kUpdateServerUnreachable, response.error());
      continue;
    }
    if (!response->is_success()) {
      error = fmt::format("the update manifest request failed with status: {}",
                          response->status_line());
      continue;
    }
    auto body = response->read_all();
    if (!body) {
      error = body.error();
      continue;
    }
    auto manifest = parse_update_manifest(*body);
    if (!manifest) return std::unexpected(manifest.error());
    // Equal counts as nothing new, and build metadata is ignored: with 1.4.0 running,
    // "1.4.0+build.7" and "1.4.0-beta.2" both end here.
    if (manifest->version <= current_) return std::nullopt;

    auto package = manifest->platforms.find(current_platform_key());
    if (package == manifest->platforms.end())
      return std::unexpected(
          fmt::format("the update manifest offers no package for {}", current_platform_key()));
    AvailableUpdate update;
    update.version = manifest->version_text;
    update.notes = manifest->notes;
    update.package_url = package->second.url;
    update.signature = package->second.signature;
    if (manifest->pub_date) {
      auto date = format_release_date(*manifest->pub_date);
      if (!date) return std::unexpected(fmt::format("invalid update manifest: {}", date.error()));
      update.date = std::move(*date);
    }
    return update;
  }
  // Reached when no endpoint delivered a body; the text is that of the last one tried. create()
  // refuses an empty endpoint list, so the loop has run at least once.
  return std::unexpected(error);
}

std::expected<void, std::string> Updater::download_and_install(
    const AvailableUpdate& update) const {
  // Everything about the package that can be checked without it is checked
  // before a byte is fetched: the address, the key, the signed version.
  if (auto ok = check_address(update.package_url); !ok) return std::unexpected(ok.error());
  if (!update.signature || update.signature->empty())
    return std::unexpected(std::string("the update package has no signature"));
  auto signature_text = base64::decode(*update.signature);
  if (!signature_text)
    return std::unexpected(
        fmt::format("the update signature is not base64: {}", signature_text.error()));
  const auto failed = [](const std::string& why) {
    return std::unexpected(
        fmt::format("the update package failed signature verification: {}", why));
  };
  auto signature = read_minisign_signature(
      key_, std::string_view(reinterpret_cast<const char*>(signature_text->data()),
                             signature_text->size()));
  if (!signature) return failed(signature.error());
  // Whoever serves the manifest must not pass off an older signed release as this version.
  if (auto signed_version = check_signed_version(*signature, update.version); !signed_version)
    return failed(signed_version.error());
  MinisignStreamVerifier verifier(key_, *signature);
  // Only a prehashed signature goes on to the download. For another kind, finish() is called
  // before any data just to obtain its error text, so it has to fail for them.
  if (!signature->prehashed) return failed(verifier.finish().error());

  auto client = update_client(0ms, 60s, kMaxPackageBytes);
  if (!client) return std::unexpected(client.error());
  http::HttpRequest request;
  request.url = update.package_url;
  // The signature covers the package file's own bytes, so no compression is asked for. Naming the
  // header also keeps the client from asking for gzip and decoding it.
  request.headers = {{"Accept-Encoding", "identity"}};
  auto response = client->send(request);
  if (!response) return std::unexpected(response.error());
  if (!response->is_success())
    return std::unexpected(
        fmt::format("Download request failed with status: {}", response->status_line()));

  // The package goes to its temporary file as it arrives, and takes the
  // executable's place only once the signature holds for every byte.
  auto pending = PendingExecutable::create(settings_.executable);
  if (!pending) return std::unexpected(pending.error());
  for (;;) {
    auto chunk = response->next_chunk();
    if (!chunk) return std::unexpected(chunk.error());
    if (!*chunk) break;
    // Verifier and file get the same chunks in the same order, so the verdict of finish() is about
    // what was written. An early return leaves the loop with nothing installed.
    verifier.update(**chunk);
    if (auto written = pending->write(**chunk); !written) return written;
  }
  if (auto verified = verifier.finish(); !verified) return failed(verified.error());
  return pending->install();
}

}  // namespace tabrelle::updater
