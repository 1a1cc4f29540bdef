#pragma once
// Options of the page's dialog calls ("plugin:dialog|open", "|save",
// "|message"). The page passes {options: {...}}; a flat object is read too.
#include <optional>
#include <string>
#include <vector>

#include "util/json.h"

namespace tabrelle::desktop {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" matches everything
};

struct FileDialogOptions {
  std::optional<std::string> title;
  std::vector<FileFilter> filters;
  std::optional<std::string> default_path;
  bool multiple = false;
  bool directory = false;
};

struct MessageDialogOptions {
  std::string message;
  std::optional<std::string> title;
  std::string kind = "info";  // "info", "warning" or "error"
  std::optional<std::string> ok_label;
  // Given: a confirmation with a second button, answered true (OK) or false.
  std::optional<std::string> cancel_label;
};

// Unknown members are ignored; members of the wrong type are ignored as well,
// so a dialog always opens.
FileDialogOptions parse_file_dialog_options(const Json& args);
MessageDialogOptions parse_message_dialog_options(const Json& args);

// The glob patterns a filter stands for ("xlsx" -> "*.xlsx" and "*.XLSX").
std::vector<std::string> filter_patterns(const FileFilter& filter);

}  // namespace tabrelle::desktop
