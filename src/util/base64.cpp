/*
 * Converts bytes to base64 text and back, for the padded standard alphabet and the unpadded
 * URL-safe one. The public functions only choose alphabet, table and padding; encode_with and
 * decode_with do the work. Decoding checks the symbols, the length and the padding before it
 * converts anything, so its main loop looks symbols up without tests. The tables are built at
 * compile time and only read.
 */
#include "util/base64.h"

#include <fmt/format.h>

#include <array>

namespace tabrelle::base64 {
namespace {

constexpr std::string_view kStandard =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafe =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::uint8_t kInvalid = 0xFF;

using DecodeTable = std::array<std::uint8_t, 256>;

// Maps a byte to its position in the alphabet, which is 0 to 63, so 0xFF is free to mark foreign
// bytes. The table has 256 entries, so any byte can index it without a range check.
constexpr DecodeTable make_table(std::string_view alphabet) {
  DecodeTable table{};
  for (auto& v : table) v = kInvalid;
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  return table;
}

constexpr DecodeTable kStandardTable = make_table(kStandard);
constexpr DecodeTable kUrlSafeTable = make_table(kUrlSafe);

std::string encode_with(const std::uint8_t* data, std::size_t size, std::string_view alphabet,
                        bool pad) {
  const std::size_t rest = size % 3;
  const std::size_t tail = rest == 0 ? 0 : (pad ? 4 : rest + 1);
  // The string starts full of '=', so padding needs no later step. Five bytes give 5 / 3 * 4 = 4
  // plus a tail of 4 padded or 3 unpadded: 8 or 7 characters.
  std::string out(size / 3 * 4 + tail, '=');
  char* o = out.data();
  std::size_t i = 0;
  // Three bytes form one 24-bit number that is read as four 6-bit positions: "Man" is 0x4D616E,
  // positions 19, 22, 5 and 46, hence "TWFu".
  for (; i + 3 <= size; i += 3, o += 4) {
    const std::uint32_t n = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) |
                            std::uint32_t{data[i + 2]};
    o[0] = alphabet[(n >> 18) & 63];
    o[1] = alphabet[(n >> 12) & 63];
    o[2] = alphabet[(n >> 6) & 63];
    o[3] = alphabet[n & 63];
  }
  // The missing low bytes count as zero: "M" gives positions 19 and 16, so "TQ", and the two '='
  // already there stay when padding is on.
  if (rest != 0) {
    std::uint32_t n = std::uint32_t{data[i]} << 16;
    if (rest == 2) n |= std::uint32_t{data[i + 1]} << 8;
    o[0] = alphabet[(n >> 18) & 63];
    o[1] = alphabet[(n >> 12) & 63];
    if (rest == 2) o[2] = alphabet[(n >> 6) & 63];
  }
  return out;
}

std::string invalid_symbol(std::size_t offset, unsigned char byte) {
  return fmt::format("Invalid symbol {}, offset {}.", byte, offset);
}

// `padded`: the text must carry exactly the padding an encoder writes;
// otherwise "=" is refused like any other foreign byte.
std::expected<std::vector<std::uint8_t>, std::string> decode_with(std::string_view text,
                                                                  const DecodeTable& table,
                                                                  bool padded) {
  // Symbols run up to the first "=" (when padding is allowed).
  std::size_t symbols = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (table[byte] != kInvalid) continue;
    if (!padded || byte != '=') return std::unexpected(invalid_symbol(i, byte));
    symbols = i;
    break;
  }
  // After the first "=" only padding may follow.
  for (std::size_t i = symbols; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '=') continue;
    // With a symbol after padding, the first '=' is named as the offender: "TQ=A" reports symbol
    // 61 at offset 2.
    if (table[byte] != kInvalid) return std::unexpected(invalid_symbol(symbols, '='));
    return std::unexpected(invalid_symbol(i, byte));
  }
  // A lone last symbol carries 6 bits, too few for a byte, so a remainder of 1 cannot come from an
  // encoder.
  const std::size_t remainder = symbols % 4;
  if (remainder == 1) return std::unexpected(fmt::format("Invalid input length: {}", symbols));
  if (padded) {
    const std::size_t padding = text.size() - symbols;
    const std::size_t expected_padding = remainder == 0 ? 0 : 4 - remainder;
    if (padding != expected_padding) return std::unexpected(std::string("Invalid padding"));
  }

  const std::size_t tail_bytes = remainder == 0 ? 0 : remainder - 1;
  std::vector<std::uint8_t> out(symbols / 4 * 3 + tail_bytes);
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  std::uint8_t* o = out.data();
  std::size_t i = 0;
  for (; i + 4 <= symbols; i += 4, o += 3) {
    const std::uint32_t n =
        (std::uint32_t{table[in[i]]} << 18) | (std::uint32_t{table[in[i + 1]]} << 12) |
        (std::uint32_t{table[in[i + 2]]} << 6) | std::uint32_t{table[in[i + 3]]};
    o[0] = static_cast<std::uint8_t>(n >> 16);
    o[1] = static_cast<std::uint8_t>(n >> 8);
    o[2] = static_cast<std::uint8_t>(n);
  }
  if (remainder == 2) {
    // Two symbols hold 12 bits for 8 of data; the low 4 must be zero, or several texts would
    // decode to the same byte. "TQ==" has 16 here and gives 19 * 4 + 1 = 77, "M"; "TR==" has 17
    // and is refused.
    const std::uint8_t last = table[in[i + 1]];
    if (last & 0x0F)
      return std::unexpected(fmt::format("Invalid last symbol {}, offset {}.", in[i + 1], i + 1));
    o[0] = static_cast<std::uint8_t>((table[in[i]] << 2) | (last >> 4));
  } else if (remainder == 3) {
    // Three symbols hold 18 bits for 16 of data, so here the low 2 bits must be zero: "TWE=" ends
    // in 4 and passes, "TWF=" ends in 5 and does not.
    const std::uint8_t last = table[in[i + 2]];
    if (last & 0x03)
      return std::unexpected(fmt::format("Invalid last symbol {}, offset {}.", in[i + 2], i + 2));
    const std::uint32_t n = (std::uint32_t{table[in[i]]} << 18) |
                            (std::uint32_t{table[in[i + 1]]} << 12) | (std::uint32_t{last} << 6);
    o[0] = static_cast<std::uint8_t>(n >> 16);
    o[1] = static_cast<std::uint8_t>(n >> 8);
  }
  return out;
}

const std::uint8_t* bytes_of(std::string_view s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

}  // namespace

std::string encode(std::span<const std::uint8_t> bytes) {
  return encode_with(bytes.data(), bytes.size(), kStandard, true);
}
std::string encode(std::string_view bytes) {
  return encode_with(bytes_of(bytes), bytes.size(), kStandard, true);
}

std::expected<std::vector<std::uint8_t>, std::string> decode(std::string_view text) {
  return decode_with(text, kStandardTable, true);
}

std::string encode_url_no_pad(std::span<const std::uint8_t> bytes) {
  return encode_with(bytes.data(), bytes.size(), kUrlSafe, false);
}
std::string encode_url_no_pad(std::string_view bytes) {
  return encode_with(bytes_of(bytes), bytes.size(), kUrlSafe, false);
}

std::expected<std::vector<std::uint8_t>, std::string> decode_url_no_pad(std::string_view text) {
  return decode_with(text, kUrlSafeTable, false);
}

}  // namespace tabrelle::base64
