/*
 * Serves the embedded page files. resolve_asset cleans up a request path, turns it into a table
 * key and tries up to four keys through get_asset, which finds the entry by binary search and
 * decompresses it. The content type comes from the key that matched, not from the requested path.
 * Lookups depend on the table being sorted by key, and nothing here changes the table, so each
 * call decompresses afresh.
 */
#include "context/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>

#include "util/log.h"
#include "util/utf8.h"

namespace tabrelle::context {
namespace {

constexpr std::string_view kLogTarget = "tabrelle::context::asset_table";
constexpr std::size_t kChunk = 4096;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" becomes its byte; a "%" without two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a trailing "%4" is copied as it stands. Decoding is
    // a single pass: "%2541" gives "%41", not "A".
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// Replaces every invalid UTF-8 byte with U+FFFD.
std::string to_valid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t invalid_len = 0;
    const int len = utf8::sequence_length(s, i, &invalid_len);
    if (len <= 0) {
      out += "\xEF\xBF\xBD";
      // Moves on by one byte only, so a valid sequence right after a bad byte is still kept. Each
      // bad byte becomes three, so the result can outgrow the reserved size.
      ++i;
    } else {
      out.append(s.substr(i, static_cast<std::size_t>(len)));
      i += static_cast<std::size_t>(len);
    }
  }
  return out;
}

// "/" followed by the path's components ("/" and "\" both separate); empty
// and "." components are dropped.
std::string key_for(std::string_view path) {
  std::string key;
  std::size_t start = 0;
  // "a\b//./c" becomes "/a/b/c". The last part sets `start` to one past the size, which ends the
  // loop; ".." gets no special treatment and stays a component.
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      key.push_back('/');
      key.append(part);
    }
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string lower_extension(std::string_view key) {
  const auto slash = key.rfind('/');
  const auto dot = key.rfind('.');
  // A dot before the last slash belongs to a folder name, so "/v1.2/readme" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  std::string ext(key.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

}  // namespace

const AssetEntry* find_asset(const AssetTable& table, std::string_view key) {
  auto it = std::lower_bound(table.entries.begin(), table.entries.end(), key,
                             [](const AssetEntry& e, std::string_view k) { return e.key < k; });
  // lower_bound gives the first key not less than `key`, which may be a different one, hence the
  // equality check.
  if (it == table.entries.end() || it->key != key) return nullptr;
  return &*it;
}

std::optional<std::vector<std::uint8_t>> get_asset(const AssetTable& table, std::string_view key) {
  const AssetEntry* entry = find_asset(table, key);
  if (entry == nullptr) return std::nullopt;

  BrotliDecoderState* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (decoder == nullptr) return std::nullopt;
  // Decoded straight into the answer, sized once when the generator recorded
  // the file's size; grown only for tables without that hint.
  std::vector<std::uint8_t> out(entry->original_size != 0 ? entry->original_size
                                                          : entry->size + kChunk);
  std::size_t produced = 0;
  const std::uint8_t* next_in = entry->data;
  std::size_t available_in = entry->size;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    // Gives the decoder room before each call. Doubling works because the starting size is never
    // zero: it is either a nonzero hint or at least kChunk.
    if (produced == out.size()) out.resize(out.size() * 2);
    // Worked out anew on each pass because resize may have moved the buffer.
    std::uint8_t* next_out = out.data() + produced;
    std::size_t available_out = out.size() - produced;
    result = BrotliDecoderDecompressStream(decoder, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    produced = static_cast<std::size_t>(next_out - out.data());
  }
  BrotliDecoderDestroyInstance(decoder);
  // NEEDS_MORE_INPUT here means the stream was cut short: all input was given.
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  // Cuts off unused space, as the starting size may exceed what was decoded.
  out.resize(produced);
  return out;
}

std::optional<ResolvedAsset> resolve_asset(const AssetTable& table, std::string_view request_path) {
  std::string_view trimmed = request_path;
  // Drops one trailing slash, so "/docs/" is looked up like "/docs", and "/" becomes empty and
  // selects index.html.
  if (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  // Decoding comes before key_for splits the path, so "%2F" acts as a separator. The UTF-8 repair
  // has to follow decoding, which can produce arbitrary bytes.
  std::string path = to_valid_utf8(percent_decode(trimmed));
  if (path.empty())
    path = "index.html";
  else if (path.front() == '/')
    path.erase(0, 1);

  const std::string key = key_for(path);
  // For "/docs" the order is "/docs", "/docs.html", "/docs/index.html", "/index.html". Because of
  // the last one, an unknown path, even a missing image, is answered with the start page as HTML.
  const std::string candidates[] = {key, key + ".html", key + "/index.html", "/index.html"};
  for (std::size_t i = 0; i < std::size(candidates); ++i) {
    // An entry whose stream fails to decompress counts as a miss too, and the next candidate is
    // tried.
    if (auto bytes = get_asset(table, candidates[i])) {
      ResolvedAsset asset{candidates[i], std::move(*bytes),
                          std::string(mime_type_for(candidates[i]))};
      if (ends_with(asset.key, ".html")) {
        std::string_view text(reinterpret_cast<const char*>(asset.bytes.data()),
                              asset.bytes.size());
        // HTML is served as charset=utf-8, so invalid bytes are replaced to match. Other types
        // keep their exact bytes.
        std::string valid = to_valid_utf8(text);
        asset.bytes.assign(valid.begin(), valid.end());
      }
      return asset;
    }
    if (i + 1 < std::size(candidates))
      log::debug(kLogTarget, "asset {} not found; trying {}", path, candidates[i + 1]);
  }
  log::error(kLogTarget, "asset not found: {}", path);
  return std::nullopt;
}

std::string_view mime_type_for(std::string_view key) {
  struct Mime {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr Mime kTypes[] = {
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"wasm", "application/wasm"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"svg", "image/svg+xml"},
      {"ico", "image/x-icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"txt", "text/plain; charset=utf-8"},
  };
  // Already in lower case, so "/LOGO.PNG" matches "png". A key with no extension gives an empty
  // text, matches no row and falls through to the generic binary type.
  const std::string ext = lower_extension(key);
  for (const auto& m : kTypes)
    if (m.extension == ext) return m.type;
  return "application/octet-stream";
}

}  // namespace tabrelle::context
