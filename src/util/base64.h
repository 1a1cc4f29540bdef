#pragma once
// Base64 of RFC 4648. The standard alphabet always encodes with padding and
// decodes only canonical text (exact padding, zero unused bits, nothing but
// alphabet symbols). The URL-safe alphabet is used without padding.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tabrelle::base64 {

std::string encode(std::span<const std::uint8_t> bytes);
std::string encode(std::string_view bytes);

// Errors: "Invalid symbol {byte}, offset {offset}.", "Invalid input length: {n}",
// "Invalid last symbol {byte}, offset {offset}." and "Invalid padding".
std::expected<std::vector<std::uint8_t>, std::string> decode(std::string_view text);

std::string encode_url_no_pad(std::span<const std::uint8_t> bytes);
std::string encode_url_no_pad(std::string_view bytes);

// Refuses "=" and every symbol outside the URL-safe alphabet; same error texts.
std::expected<std::vector<std::uint8_t>, std::string> decode_url_no_pad(std::string_view text);

}  // namespace tabrelle::base64
