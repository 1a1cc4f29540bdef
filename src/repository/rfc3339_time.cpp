/*
 * Formats a clock time as UTC text by splitting it into a day and the time within that day.
 */
#include "repository/rfc3339_time.h"

#include <fmt/format.h>

namespace tabrelle {

std::string rfc3339_utc(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto nanos_total = duration_cast<nanoseconds>(when.time_since_epoch());
  // floor rounds down even before 1970, which keeps the time of day non-negative: one second
  // before the epoch becomes 1969-12-31T23:59:59.
  const auto day_start = floor<days>(nanos_total);
  const year_month_day date{sys_days(day_start)};
  const hh_mm_ss<nanoseconds> time(nanos_total - day_start);

  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", int(date.year()),
                                 unsigned(date.month()), unsigned(date.day()), time.hours().count(),
                                 time.minutes().count(), time.seconds().count());
  const auto nanos = time.subseconds().count();
  // Coarsest unit first, since a multiple of a million is also one of a thousand: 120'000'000
  // gives .120 and 1'500'000 gives .001500.
  if (nanos % 1'000'000 == 0 && nanos != 0)
    text += fmt::format(".{:03}", nanos / 1'000'000);
  else if (nanos % 1'000 == 0 && nanos != 0)
    text += fmt::format(".{:06}", nanos / 1'000);
  else if (nanos != 0)
    text += fmt::format(".{:09}", nanos);
  return text + "+00:00";
}

}  // namespace tabrelle
