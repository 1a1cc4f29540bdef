#pragma once
// The page's files, embedded brotli-compressed in the executable by the build
// (tools/asset_table_gen.cpp). Keys are "/path" with "/" separators, sorted
// byte-wise so a lookup is a binary search with an exact key comparison.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tabrelle::context {

struct AssetEntry {
  std::string_view key;
  const std::uint8_t* data;       // one brotli stream
  std::size_t size;               // stored (compressed) bytes
  std::size_t original_size = 0;  // uncompressed bytes when known; a capacity hint only
};

// A view of constant data; copying it copies no asset bytes.
struct AssetTable {
  std::span<const AssetEntry> entries;  // sorted by key
};

// The exact entry for `key`, or nullptr.
const AssetEntry* find_asset(const AssetTable& table, std::string_view key);

// The uncompressed bytes of `key`; none when the key is absent or its stream
// does not decompress.
std::optional<std::vector<std::uint8_t>> get_asset(const AssetTable& table, std::string_view key);

struct ResolvedAsset {
  std::string key;
  std::vector<std::uint8_t> bytes;
  std::string mime_type;
};

// Maps a request path of the page's scheme to a file: the path itself, then
// path + ".html", path + "/index.html", then "index.html". None when all miss.
std::optional<ResolvedAsset> resolve_asset(const AssetTable& table, std::string_view request_path);

// The content type served for a key, chosen by its extension.
std::string_view mime_type_for(std::string_view key);

}  // namespace tabrelle::context

namespace tabrelle {

// The page table embedded into the linking executable (cmake/assets.cmake,
// tabrelle_embed_page). Defined by generated code, not by the core library.
const context::AssetTable& page_assets();

}  // namespace tabrelle
