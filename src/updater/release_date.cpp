/*
 * Checks an RFC 3339 date-time and rewrites it in the page's format. The fixed-width date and time
 * are read by position, then the optional fraction and the offset are taken from what follows.
 * Each part is checked before it is used, and the first problem found becomes the error. The time
 * is not converted to UTC: clock and offset are written as they were given.
 */
#include "updater/release_date.h"

#include <fmt/format.h>

#include <optional>

namespace tabrelle::updater {
namespace {

// Reads exactly `count` digits at `pos`.
std::optional<int> digits(std::string_view text, std::size_t pos, std::size_t count) {
  // Makes a text that is too short come back as no value, so callers may ask for fixed positions
  // without checking the length.
  if (pos + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool leap_year(int year) {
  // 2024 and 2000 are leap years, 1900 is not.
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // `month` must be 1 to 12, as it indexes the table.
  return month == 2 && leap_year(year) ? 29 : kDays[month - 1];
}

}  // namespace

std::expected<std::string, std::string> format_release_date(std::string_view text) {
  const auto bad = [&](std::string_view why) {
    return std::unexpected(fmt::format("invalid release date \"{}\": {}", text, why));
  };
  // YYYY-MM-DDTHH:MM:SS
  auto year = digits(text, 0, 4);
  auto month = digits(text, 5, 2);
  auto day = digits(text, 8, 2);
  auto hour = digits(text, 11, 2);
  auto minute = digits(text, 14, 2);
  auto second = digits(text, 17, 2);
  // The digit checks must stay first: having seconds at 17 and 18 proves the text has at least 19
  // characters, so the separator positions can be read.
  if (!year || !month || !day || !hour || !minute || !second || text[4] != '-' || text[7] != '-' ||
      (text[10] != 'T' && text[10] != 't' && text[10] != ' ') || text[13] != ':' || text[16] != ':')
    return bad("expected YYYY-MM-DDTHH:MM:SS");
  // The month is tested before days_in_month is called, which relies on its range.
  if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month))
    return bad("no such day");
  // A leap second, written as :60, is refused.
  if (*hour > 23 || *minute > 59 || *second > 59) return bad("no such time");

  std::size_t pos = 19;
  std::string fraction;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') fraction += text[pos++];
    if (fraction.empty()) return bad("a fraction needs digits");
    // Cut, not rounded: ten digits "1234567899" become "123456789".
    if (fraction.size() > 9) fraction.resize(9);  // nanoseconds are the finest unit kept
  }
  while (fraction.size() > 1 && fraction.back() == '0') fraction.pop_back();
  // Covers a text without a fraction. With the loop above, "500" becomes "5", "000" becomes "0"
  // and no fraction becomes "0".
  if (fraction.empty()) fraction = "0";

  char sign = '+';
  int offset_hours = 0;
  int offset_minutes = 0;
  const std::string_view zone = text.substr(std::min(pos, text.size()));
  // The zone must be the whole rest of the text, so anything after it is an error.
  if (zone == "Z" || zone == "z") {
    // UTC
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    auto h = digits(zone, 1, 2);
    auto m = digits(zone, 4, 2);
    if (!h || !m || *h > 23 || *m > 59) return bad("invalid offset");
    sign = zone[0];
    offset_hours = *h;
    offset_minutes = *m;
  } else {
    return bad("expected an offset (Z or +HH:MM)");
  }
  // "-00:00" is written as "+00:00:00".
  if (offset_hours == 0 && offset_minutes == 0) sign = '+';
  // "2025-10-20T04:03:27.50+02:00" becomes "2025-10-20 4:03:27.5 +02:00:00".
  return fmt::format("{:04}-{:02}-{:02} {}:{:02}:{:02}.{} {}{:02}:{:02}:00", *year, *month, *day,
                     *hour, *minute, *second, fraction, sign, offset_hours, offset_minutes);
}

}  // namespace tabrelle::updater
