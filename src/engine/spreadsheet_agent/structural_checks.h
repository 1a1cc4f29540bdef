#pragma once
// The loop answers the structural tools at once, before the page has run them,
// so the calls the page will refuse are refused here too: counts and index
// lists beyond what one call may change (the page's cost grows with them and a
// model can ask for a billion rows; each group of neighbouring listed indexes
// is one grid command), positions beyond the largest sheet, and
// sheet names that no workbook can be saved with. The limits are the page's.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace tabrelle::agent {

inline constexpr std::uint64_t kMaxSheetRows = 1'048'576;
inline constexpr std::uint64_t kMaxSheetColumns = 16'384;
inline constexpr std::uint64_t kMaxRowsPerCall = 500;
inline constexpr std::uint64_t kMaxColumnsPerCall = 20;
inline constexpr std::uint64_t kMaxListedPerCall = 1'000;
inline constexpr std::uint64_t kMaxGroupsPerCall = 10;  // runs of neighbouring indexes

// Why a sheet name cannot be saved (length in UTF-16 code units above 31, one
// of \ / ? * [ ] :, an apostrophe at either end, the reserved "History"), or
// nothing when it can. Uniqueness is checked against the workbook's names.
std::optional<std::string> sheet_name_problem(std::string_view name);

// The sheet names of the batch's workbook as the calls of the batch leave
// them, for the uniqueness check (letter case aside).
class SheetNames {
 public:
  explicit SheetNames(std::vector<std::string> names) : names_(std::move(names)) {}
  // The name already taken by another sheet than `except`, compared without case.
  std::optional<std::string> taken(std::string_view name, std::string_view except = {}) const;
  void add(std::string name);
  void rename(std::string_view from, std::string to);
  void remove(std::string_view name);

 private:
  std::vector<std::string> names_;
};

// The answer for an unawaited call the page will refuse, as the page words it
// ({"error": reason}); nothing when the call may go ahead. An accepted sheet
// call updates `sheets`.
std::optional<std::string> refuse_structural_call(const std::string& name, const Json& input,
                                                  SheetNames& sheets);

}  // namespace tabrelle::agent
