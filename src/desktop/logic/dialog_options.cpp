/*
 * Turns the loosely typed JSON of a dialog call into option structs, and file filters into glob
 * patterns. Both parsers pick their main object with options_of and read members through helpers
 * that treat a missing member and one of the wrong type alike, so bad input falls back to defaults
 * instead of raising an error.
 */
#include "desktop/logic/dialog_options.h"

#include <algorithm>
#include <cctype>

namespace tabrelle::desktop {
namespace {

// The result refers into args or to the static empty object, so args must outlive it.
const Json& options_of(const Json& args) {
  static const Json empty = Json::object();
  if (!args.is_object()) return empty;
  auto it = args.find("options");
  if (it != args.end() && it->is_object()) return *it;
  return args;
}

std::optional<std::string> text_member(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool bool_member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

FileDialogOptions parse_file_dialog_options(const Json& args) {
  const Json& o = options_of(args);
  FileDialogOptions out;
  out.title = text_member(o, "title");
  out.default_path = text_member(o, "defaultPath");
  out.multiple = bool_member(o, "multiple");
  out.directory = bool_member(o, "directory");
  if (auto filters = o.find("filters"); filters != o.end() && filters->is_array()) {
    for (const auto& f : *filters) {
      if (!f.is_object()) continue;
      FileFilter filter;
      filter.name = text_member(f, "name").value_or("");
      if (auto exts = f.find("extensions"); exts != f.end() && exts->is_array()) {
        for (const auto& e : *exts) {
          if (e.is_string() && !e.get<std::string>().empty())
            filter.extensions.push_back(e.get<std::string>());
        }
      }
      // A filter left without a usable extension is dropped, along with its name.
      if (!filter.extensions.empty()) out.filters.push_back(std::move(filter));
    }
  }
  return out;
}

MessageDialogOptions parse_message_dialog_options(const Json& args) {
  const Json& o = options_of(args);
  MessageDialogOptions out;
  // The message may sit beside the options object.
  out.message = text_member(args.is_object() ? args : o, "message")
                    .value_or(text_member(o, "message").value_or(""));
  // Title and kind prefer the inner object, the reverse of the message's order: with {message:
  // "A", title: "B", options: {message: "C", title: "D"}} the dialog gets message "A" and title
  // "D".
  out.title = text_member(o, "title");
  if (!out.title && args.is_object()) out.title = text_member(args, "title");
  auto kind = text_member(o, "kind");
  if (!kind && args.is_object()) kind = text_member(args, "kind");
  // An unknown kind leaves the default, "info".
  if (kind && (*kind == "warning" || *kind == "error" || *kind == "info")) out.kind = *kind;
  out.ok_label = text_member(o, "okLabel");
  // The second spelling counts only if the first is missing or not a string; an empty okLabel
  // still wins.
  if (!out.ok_label) out.ok_label = text_member(o, "okButtonLabel");
  out.cancel_label = text_member(o, "cancelLabel");
  if (!out.cancel_label) out.cancel_label = text_member(o, "cancelButtonLabel");
  return out;
}

// "Xlsx" gives "*.xlsx" and "*.XLSX" but not the mixed form. "123" has no letters, so both forms
// are equal and one pattern is enough.
std::vector<std::string> filter_patterns(const FileFilter& filter) {
  std::vector<std::string> out;
  for (const auto& ext : filter.extensions) {
    if (ext == "*") {
      out.push_back("*");
      continue;
    }
    std::string lower = ext, upper = ext;
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // plain char can hold for non-ASCII bytes.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    out.push_back("*." + lower);
    if (upper != lower) out.push_back("*." + upper);
  }
  return out;
}

}  // namespace tabrelle::desktop
