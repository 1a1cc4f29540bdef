#include "engine/web_fetcher/page_text.h"

#include <array>
#include <cstdint>
#include <utility>

#include "engine/web_fetcher/unicode_text.h"

namespace tabrelle::web {
namespace {

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// First position at or after `from` where `needle` (lower-case ASCII) occurs,
// ignoring the case of ASCII letters. Multi-byte characters never match an
// ASCII byte, so positions always fall on character boundaries.
std::size_t find_ci(std::string_view text, std::string_view needle, std::size_t from = 0) {
  if (needle.empty()) return from <= text.size() ? from : std::string_view::npos;
  if (text.size() < needle.size()) return std::string_view::npos;
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    if (ascii_lower(text[i]) != needle[0]) continue;
    std::size_t k = 1;
    while (k < needle.size() && ascii_lower(text[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

// Removes each named element (or, without its closing tag, the opening tag
// alone) and leaves one space in its place. A single forward pass per name: a
// removal leaves a space, which cannot begin a match, so continuing after it
// finds what a fresh search from the beginning would. The closing tag found
// last is remembered, so pages full of unclosed tags stay linear.
std::string remove_elements(std::string text) {
  static constexpr std::array<std::string_view, 6> kNames = {"script", "style",  "nav",
                                                             "header", "footer", "noscript"};
  for (std::string_view name : kNames) {
    const std::string open = "<" + std::string(name);
    const std::string close = "</" + std::string(name) + ">";
    std::string out;
    std::size_t copied = 0;  // text before this position is already in `out`
    std::size_t from = 0;
    std::size_t next_close = 0;
    bool close_known = false;  // `next_close` holds the first closing tag at or after it
    while (true) {
      std::size_t start = find_ci(text, open, from);
      if (start == std::string::npos) break;
      if (!close_known || (next_close != std::string::npos && next_close < start)) {
        next_close = find_ci(text, close, start);
        close_known = true;
      }
      std::size_t end;
      if (next_close != std::string::npos) {
        end = next_close + close.size();
        close_known = false;
      } else if (std::size_t gt = text.find('>', start); gt != std::string::npos) {
        end = gt + 1;
      } else {
        break;
      }
      out.append(text, copied, start - copied);
      out += ' ';
      copied = end;
      from = end;
    }
    if (copied == 0) continue;  // nothing removed for this name
    out.append(text, copied, std::string::npos);
    text = std::move(out);
  }
  return text;
}

std::string strip_tags(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '<') {
      std::size_t gt = text.find('>', i + 1);
      if (gt == std::string_view::npos) break;
      out += ' ';
      i = gt;
    } else if (c == '>') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    std::size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text, pos, hit - pos);
    out += to;
    pos = hit + from.size();
  }
  out.append(text, pos);
  return out;
}

std::string decode_fixed_references(std::string text) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kRefs = {{
      {"&nbsp;", " "},
      {"&amp;", "&"},
      {"&lt;", "<"},
      {"&gt;", ">"},
      {"&quot;", "\""},
      {"&#39;", "'"},
      {"&apos;", "'"},
  }};
  for (const auto& [ref, replacement] : kRefs) {
    if (text.find(ref) != std::string::npos) text = replace_all(text, ref, replacement);
  }
  return text;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the body of a numeric reference (between "&#" and ";").
bool parse_numeric_reference(std::string_view body, std::uint32_t& value) {
  if (body.empty() || body.size() > 8) return false;
  value = 0;
  if (body[0] == 'x' || body[0] == 'X') {
    std::string_view digits = body.substr(1);
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    if (digits.empty()) return false;
    for (char c : digits) {
      int v = hex_value(c);
      if (v < 0) return false;
      value = value * 16 + static_cast<std::uint32_t>(v);
    }
    return true;
  }
  for (char c : body) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return true;
}

std::string decode_numeric_references(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    std::size_t amp = text.find("&#", pos);
    if (amp == std::string_view::npos) break;
    out.append(text, pos, amp - pos);
    std::size_t body_start = amp + 2;
    // A reference body is at most 8 bytes, so only the next 9 can hold its ';'.
    std::size_t semi = text.substr(body_start, 9).find(';');
    if (semi != std::string_view::npos) semi += body_start;
    std::uint32_t value = 0;
    if (semi != std::string_view::npos &&
        parse_numeric_reference(text.substr(body_start, semi - body_start), value) &&
        value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) {
      text::append_utf8(out, value);
      pos = semi + 1;
    } else {
      out += "&#";
      pos = body_start;
    }
  }
  out.append(text, pos);
  return out;
}

std::string normalise_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  int line_breaks = 0;
  bool space_written = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // A no-break space (C2 A0) is an ordinary space from here on.
    if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
      c = ' ';
      ++i;
    }
    if (c == '\n' || c == '\r') {
      ++line_breaks;
      if (line_breaks <= 2) out += '\n';
      space_written = false;
    } else if (c == ' ' || c == '\t') {
      if (line_breaks == 0 && !space_written) {
        out += ' ';
        space_written = true;
      }
    } else {
      out += c;
      line_breaks = 0;
      space_written = false;
    }
  }
  return std::string(text::trim_white_space(out));
}

}  // namespace

std::string extract_title(std::string_view page) {
  std::size_t open = find_ci(page, "<title");
  if (open == std::string_view::npos) return {};
  std::size_t gt = page.find('>', open);
  if (gt == std::string_view::npos) return {};
  std::size_t close = find_ci(page, "</title>", gt + 1);
  if (close == std::string_view::npos) return {};
  return std::string(text::trim_white_space(page.substr(gt + 1, close - gt - 1)));
}

std::string html_to_text(std::string_view page) {
  std::string text = remove_elements(std::string(page));
  text = strip_tags(text);
  text = decode_fixed_references(std::move(text));
  text = decode_numeric_references(text);
  // Non-breaking spaces become ordinary spaces inside the white-space pass.
  return normalise_white_space(text);
}

}  // namespace tabrelle::web
