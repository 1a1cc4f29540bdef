/*
 * Decides whether a structural tool call is refused before it goes ahead. refuse_structural_call
 * picks a check by tool name; the check reads its fields through conversions that are lenient in
 * JavaScript's manner, then compares counts, positions or listed indexes with the limits, and
 * gives back either a JSON error text or nothing. Row and column lists are first turned into
 * 0-based indexes, from which both their number and their runs are counted. Sheet calls also read
 * and change the caller's SheetNames, so the calls of a batch must be passed in their order, with
 * the same object each time.
 */
#include "engine/spreadsheet_agent/structural_checks.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "util/case_fold.h"
#include "util/utf8.h"

namespace tabrelle::agent {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
char to_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
// JavaScript's trim for the white space a model writes.
std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const auto start = s.find_first_not_of(kSpace);
  if (start == std::string_view::npos) return {};
  return s.substr(start, s.find_last_not_of(kSpace) - start + 1);
}

// The page reads tool inputs with JavaScript's conversions; these follow them
// as far as the checks need.

std::string js_number_text(double n) {
  // Whole numbers below 1e21 print without point or exponent, as JavaScript does, so 1e9 appears
  // as 1000000000; 2.5 takes the line after and stays 2.5.
  if (std::isfinite(n) && n == std::floor(n) && std::fabs(n) < 1e21)
    return fmt::format("{:.0f}", n);
  return fmt::format("{}", n);
}

// A field as text: missing or null gives "", lists their items joined by ",".
std::string text_of(const Json* v) {
  if (v == nullptr || v->is_null()) return {};
  if (v->is_string()) return v->get<std::string>();
  if (v->is_boolean()) return v->get<bool>() ? "true" : "false";
  if (v->is_number()) return js_number_text(v->get<double>());
  // Nested lists flatten and null items leave an empty piece: [1,[2,3],null] becomes "1,2,3,". A
  // list given as a JSON array thus parses like the comma-separated text.
  if (v->is_array()) {
    std::string out;
    for (std::size_t i = 0; i < v->size(); ++i) {
      if (i > 0) out += ',';
      out += text_of(&(*v)[i]);
    }
    return out;
  }
  return dump_compact(*v);
}

// A number from a number or a numeric text; NaN otherwise.
double number_of(const Json* v) {
  if (v == nullptr) return NAN;
  if (v->is_number()) return v->get<double>();
  if (!v->is_string()) return NAN;
  const std::string s(trim(v->get<std::string>()));
  if (s.empty()) return NAN;
  char* end = nullptr;
  const double n = std::strtod(s.c_str(), &end);
  // The whole text has to be numeric: "12" gives 12, "12px" gives NaN. Callers rely on NaN failing
  // every ordered comparison, which lets a missing or unreadable number pass their limits.
  return end == s.c_str() + s.size() ? n : NAN;
}

// The pointer refers into `input` and holds only while that lives unchanged. Null means no such
// key; a key whose value is JSON null gives a pointer to that null.
const Json* field(const Json& input, const char* key) {
  if (!input.is_object()) return nullptr;
  auto it = input.find(key);
  return it == input.end() ? nullptr : &*it;
}

// Calls `each` at least once: an empty list yields one empty piece, and so does a trailing comma.
// The pieces are views into `list` and must not outlive it.
template <typename Each>
void for_each_piece(std::string_view list, Each each) {
  for (;;) {
    const auto comma = list.find(',');
    each(trim(list.substr(0, comma)));
    if (comma == std::string_view::npos) return;
    list.remove_prefix(comma + 1);
  }
}

using Indexes = std::vector<std::uint64_t>;

// The rows of a row list that name a row of a sheet ("1, 3,x,0" has two), 0-based.
void add_listed_rows(const std::string& list, Indexes& out) {
  for_each_piece(list, [&](std::string_view piece) {
    // Only the leading digits count, so "12abc" means row 12 and "3.7" row 3, while "-3" starts
    // with no digit and is skipped.
    std::size_t digits = 0;
    while (digits < piece.size() && is_digit(piece[digits])) ++digits;
    if (digits == 0) return;
    const std::string_view number = piece.substr(0, digits);
    // Leading zeros go first, so that "00000012" is judged by its two significant digits. For
    // "000" the search finds nothing, and std::min turns that into an empty view instead of an
    // out-of-range start.
    const std::string_view significant =
        number.substr(std::min(number.find_first_not_of('0'), number.size()));
    // Empty means row 0, which would wrap round at `row - 1` below. More than seven digits is
    // beyond the seven-digit row limit, and stopping here keeps std::stoull from throwing on a
    // huge number.
    if (significant.empty() || significant.size() > 7) return;
    const std::uint64_t row = std::stoull(std::string(significant));
    if (row <= kMaxSheetRows) out.push_back(row - 1);
  });
}

// The column index of letters as the page computes it, saturated.
double column_index(std::string_view letters) {
  // Base 26 with A as 1, then shifted to start at 0: "AA" is 26 + 1 - 1 = 26, and "XFD" is 24*676
  // + 6*26 + 4 - 1 = 16383, the last column. A double cannot wrap round on long texts.
  double value = 0;
  for (char c : letters) value = value * 26 + (static_cast<unsigned char>(to_upper(c)) - 64);
  return value - 1;
}

// Stricter than the row list: a piece with anything but letters, such as "B2", is skipped whole.
// So is a column past the sheet, such as "XFE" with index 16384; skipped pieces do not count
// towards the limits.
void add_listed_columns(const std::string& list, Indexes& out) {
  for_each_piece(list, [&](std::string_view piece) {
    // Column letters are the ASCII letters only, on the page too.
    if (piece.empty() || piece.size() > 3 || !std::all_of(piece.begin(), piece.end(), is_letter))
      return;
    const double index = column_index(piece);
    if (index >= 0 && index < static_cast<double>(kMaxSheetColumns))
      out.push_back(static_cast<std::uint64_t>(index));
  });
}

// Runs of neighbouring indexes, repeats counted once.
std::uint64_t groups_of(Indexes indexes) {
  // Sorting makes neighbours adjacent, and without repeats a step of exactly 1 means the run goes
  // on. Indexes 0,1,2,6,7,2 become 0,1,2,6,7 and form two groups.
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  std::uint64_t groups = 0;
  for (std::size_t i = 0; i < indexes.size(); ++i)
    if (i == 0 || indexes[i] != indexes[i - 1] + 1) ++groups;
  return groups;
}

std::string refusal(const std::string& reason) {
  // Building the object through Json escapes quotes in the reason, which may hold a sheet name or
  // a whole input.
  return dump_compact(Json{{"error", reason}});
}

std::string too_many(const std::string& tool, const char* what, double given, std::uint64_t max) {
  return refusal(fmt::format("{}: {} {} in one call; at most {} per call", tool,
                             js_number_text(given), what, max));
}

// The count of rows or columns: 1 when missing or below 1; refused above `max`.
std::optional<std::string> check_count(const std::string& tool, const Json& input, const char* what,
                                       std::uint64_t max) {
  // Rounded down before comparing, so 500.9 rows pass a limit of 500 and 501 do not. A missing
  // count is NaN and fails both comparisons.
  const double n = std::floor(number_of(field(input, "count")));
  if (n >= 1 && n > static_cast<double>(max)) return too_many(tool, what, n, max);
  return std::nullopt;
}

std::optional<std::string> check_rows_at(const std::string& tool, const char* key,
                                         const Json& input) {
  // Row 1048576 itself is accepted, 1048577 is not. The position is judged before the count, so a
  // call wrong in both reports the position.
  const double at = std::floor(number_of(field(input, key)));
  if (at > static_cast<double>(kMaxSheetRows))
    return refusal(fmt::format("{}: bad args {}", tool, dump_compact(input)));
  return check_count(tool, input, "rows", kMaxRowsPerCall);
}

std::optional<std::string> check_columns_at(const std::string& tool, const char* key,
                                            const Json& input) {
  const std::string letters = text_of(field(input, key));
  // Only a pure letter text is judged as a position; anything else goes on to the count check. The
  // length test comes first, so four letters are refused without computing an index.
  const bool letters_only =
      !letters.empty() && std::all_of(letters.begin(), letters.end(), is_letter);
  if (letters_only && (letters.size() > 3 || column_index(letters) >= kMaxSheetColumns))
    return refusal(fmt::format("{}: bad args {}", tool, dump_compact(input)));
  return check_count(tool, input, "columns", kMaxColumnsPerCall);
}

// The indexes listed by the size operations that count (a non-empty list, a
// finite size above 0).
Indexes listed_in_size_ops(const Json& input, const char* key, const char* size_key,
                           void (*add)(const std::string&, Indexes&)) {
  // With an `operations` array the flat fields are ignored; otherwise the input itself serves as
  // the single operation. The indexes of all counting operations land in one list, so the limits
  // apply to the call as a whole and not to each operation.
  const Json* operations = field(input, "operations");
  std::vector<const Json*> ops;
  if (operations != nullptr && operations->is_array()) {
    for (const auto& op : *operations) ops.push_back(&op);
  } else {
    ops.push_back(&input);
  }
  Indexes out;
  for (const Json* op : ops) {
    if (!op->is_object()) continue;
    const double size = number_of(field(*op, size_key));
    const std::string list = text_of(field(*op, key));
    if (list.empty() || !std::isfinite(size) || size <= 0) continue;
    add(list, out);
  }
  return out;
}

Indexes listed(const std::string& list, void (*add)(const std::string&, Indexes&)) {
  Indexes out;
  add(list, out);
  return out;
}

std::optional<std::string> check_listed(const std::string& tool, const char* what,
                                        const Indexes& indexes) {
  // Repeats count here but not in groups_of: row 1 listed 1001 times is refused although it forms
  // one group. Rows 1,3,5 and so on to 21 are only eleven, yet make eleven groups and fail the
  // second test.
  if (indexes.size() > kMaxListedPerCall)
    return too_many(tool, what, static_cast<double>(indexes.size()), kMaxListedPerCall);
  if (const std::uint64_t groups = groups_of(indexes); groups > kMaxGroupsPerCall)
    return refusal(fmt::format("{}: the {} form {} groups of neighbours; at most {} per call", tool,
                               what, groups, kMaxGroupsPerCall));
  return std::nullopt;
}

std::optional<std::string> check_new_name(const std::string& tool, const std::string& name,
                                          const SheetNames& sheets, std::string_view renamed) {
  // The name's own form is judged first, then its uniqueness. `renamed` is the sheet's present
  // name, which lets "Data" become "DATA"; a new sheet passes an empty view.
  if (auto problem = sheet_name_problem(name))
    return refusal(fmt::format("{}: {}", tool, *problem));
  if (auto taken = sheets.taken(name, renamed))
    return refusal(fmt::format(
        "{}: a sheet named \"{}\" already exists; sheet names must differ in more than letter case",
        tool, *taken));
  return std::nullopt;
}

}  // namespace

std::optional<std::string> sheet_name_problem(std::string_view name) {
  // Counted in UTF-16 units, so one emoji outside the basic plane takes two of the 31.
  const std::size_t length = utf8::utf16_length(name);
  if (length > 31) return fmt::format("the name is {} characters long; at most 31", length);
  // The listed characters are ASCII and never occur inside a multi-byte UTF-8 sequence, so the
  // single byte quoted in the message is a whole character.
  if (auto bad = name.find_first_of("\\/?*[]:"); bad != std::string_view::npos)
    return fmt::format(
        "the name contains \"{}\"; a sheet name cannot contain any of \\ / ? * [ ] :", name[bad]);
  if (name.starts_with('\'') || name.ends_with('\''))
    return std::string("a sheet name cannot begin or end with an apostrophe");
  if (fold_case(name) == "history")
    return std::string("\"History\" is reserved by spreadsheet programs");
  return std::nullopt;
}

std::optional<std::string> SheetNames::taken(std::string_view name, std::string_view except) const {
  // Folded as the page folds them: "Été" is taken when "été" exists.
  const std::string wanted = fold_case(name);
  // `except` is matched by exact spelling, the others by folded case. The result is the spelling
  // already in the workbook, for use in the message.
  for (const auto& n : names_)
    if (n != except && fold_case(n) == wanted) return n;
  return std::nullopt;
}

void SheetNames::add(std::string name) {
  names_.push_back(std::move(name));
}

void SheetNames::rename(std::string_view from, std::string to) {
  // Exact spelling only; a name that is not in the list leaves it unchanged, as in remove().
  auto it = std::find(names_.begin(), names_.end(), from);
  if (it != names_.end()) *it = std::move(to);
}

void SheetNames::remove(std::string_view name) {
  auto it = std::find(names_.begin(), names_.end(), name);
  if (it != names_.end()) names_.erase(it);
}

std::optional<std::string> refuse_structural_call(const std::string& name, const Json& input,
                                                  SheetNames& sheets) {
  if (name == "insert_rows") return check_rows_at(name, "before", input);
  if (name == "delete_rows") return check_rows_at(name, "start", input);
  if (name == "insert_columns") return check_columns_at(name, "before", input);
  if (name == "delete_columns") return check_columns_at(name, "start", input);
  if (name == "hide_rows" || name == "show_rows")
    return check_listed(name, "rows", listed(text_of(field(input, "rows")), add_listed_rows));
  if (name == "hide_columns" || name == "show_columns")
    return check_listed(name, "columns",
                        listed(text_of(field(input, "columns")), add_listed_columns));
  if (name == "set_row_height")
    return check_listed(name, "rows", listed_in_size_ops(input, "rows", "height", add_listed_rows));
  if (name == "set_column_width")
    return check_listed(name, "columns",
                        listed_in_size_ops(input, "columns", "width", add_listed_columns));
  if (name == "create_sheet") {
    std::string sheet = text_of(field(input, "name"));
    // Without a name there is nothing to check or record, so the call goes ahead and `sheets`
    // stays as it was.
    if (sheet.empty()) return std::nullopt;
    if (auto refused = check_new_name(name, sheet, sheets, {})) return refused;
    // Recorded after the check has passed, so a second create_sheet with the same name later in
    // the batch is refused.
    sheets.add(std::move(sheet));
    return std::nullopt;
  }
  if (name == "rename_sheet") {
    const std::string from = text_of(field(input, "old_name"));
    std::string to = text_of(field(input, "new_name"));
    if (from.empty() || to.empty()) return std::nullopt;
    if (auto refused = check_new_name(name, to, sheets, from)) return refused;
    sheets.rename(from, std::move(to));
    return std::nullopt;
  }
  // Never refused here. Dropping the name frees it, so a later create_sheet in the batch may use
  // it again.
  if (name == "delete_sheet") sheets.remove(text_of(field(input, "name")));
  return std::nullopt;
}

}  // namespace tabrelle::agent
