#pragma once
// RFC 3339 text in UTC with the offset written "+00:00": a fraction of a
// second appears only when non-zero, as 3, 6 or 9 digits (the fewest that
// show every non-zero digit).
#include <chrono>
#include <string>

namespace tabrelle {

std::string rfc3339_utc(std::chrono::system_clock::time_point when);

}  // namespace tabrelle
