#pragma once
// The application's updater: checks the manifest endpoint for a newer
// version, downloads the offered package, verifies its minisign signature
// against the configured public key and only then puts it in place of the
// installed executable. Transport is HTTPS only; builds with test seams may
// allow plain HTTP and loopback addresses for the fake servers of the tests.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "updater/minisign.h"
#include "updater/release_version.h"

namespace tabrelle::updater {

struct UpdaterSettings {
  std::vector<std::string> endpoints;     // manifest addresses, tried in order
  std::string pubkey;                     // base64 of the minisign public-key text
  std::string current_version;            // the running version
  std::filesystem::path executable;       // the installed program the package replaces
  bool allow_insecure_transport = false;  // honoured only in builds with test seams
};

struct AvailableUpdate {
  std::string version;
  std::optional<std::string> date;  // formatted for the page (release_date.h)
  std::optional<std::string> notes;
  std::string package_url;
  std::optional<std::string> signature;  // base64 of the minisign signature text
};

// Refuses a response body larger than this.
inline constexpr std::size_t kMaxManifestBytes = 1 << 20;
inline constexpr std::size_t kMaxPackageBytes = std::size_t{512} << 20;

// How a check's error starts when no update server answered at all (no
// network, a name that does not resolve, a refused connection, a time-out):
// the machine is offline, which is no fault of the application.
inline constexpr std::string_view kUpdateServerUnreachable = "no update server could be reached";

class Updater {
 public:
  // Fails when the settings cannot be used (no endpoint, an address that is
  // not HTTPS, a public key or running version that does not parse).
  static std::expected<Updater, std::string> create(UpdaterSettings settings);

  // One manifest request: none when nothing newer than the running version is offered.
  std::expected<std::optional<AvailableUpdate>, std::string> check() const;

  // Downloads the package into a temporary file beside the executable while
  // verifying it, and renames it over the executable only when its signature
  // holds and names the offered version; otherwise the file is removed.
  std::expected<void, std::string> download_and_install(const AvailableUpdate& update) const;

 private:
  Updater(UpdaterSettings settings, MinisignPublicKey key, ReleaseVersion current)
      : settings_(std::move(settings)), key_(key), current_(std::move(current)) {}
  std::expected<void, std::string> check_address(const std::string& url) const;

  UpdaterSettings settings_;
  MinisignPublicKey key_;
  ReleaseVersion current_;
};

}  // namespace tabrelle::updater
