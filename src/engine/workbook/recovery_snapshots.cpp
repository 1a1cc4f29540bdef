// The snapshots of unsaved work kept for a restore after the page's web
// process ends ("recovery-<tab id>.tbsnap" in the untitled folder). The page
// writes them with the whole-file write; it lists them to remove those no
// restore will read, and removes a tab's own once the tab is saved or closed.
// Only names of this form are listed or removed: an untitled tab's draft
// beside it is its only state.
#include <fmt/format.h>

#include <system_error>

#include "engine/workbook/workbook_paths.h"
#include "main/command_bodies.h"
#include "util/log.h"

namespace tabrelle::commands {
namespace {

constexpr std::string_view kLogTarget = "tabrelle::engine::workbook::commands";
constexpr std::string_view kPrefix = "recovery-";
constexpr std::string_view kSuffix = ".tbsnap";

// A tab id that names one file in the untitled folder and nothing else.
bool is_plain_tab_id(std::string_view id) {
  return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos &&
         id.find('\0') == std::string_view::npos;
}

std::expected<std::filesystem::path, std::string> untitled_folder() {
  // A relative name resolves into the untitled folder (created when missing).
  auto probe = workbook::resolve_workbook_path(kPrefix);
  if (!probe) return std::unexpected(probe.error());
  return probe->parent_path();
}

}  // namespace

CommandResult list_recovery_snapshots(AppHandle&, const CommandArgs&) {
  auto folder = untitled_folder();
  if (!folder) return std::unexpected(folder.error());
  Json ids = Json::array();
  std::error_code ec;
  for (std::filesystem::directory_iterator it(*folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) continue;
    const std::string id =
        name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    if (is_plain_tab_id(id)) ids.push_back(id);
  }
  if (ec)
    return std::unexpected(
        fmt::format("list recovery snapshots failed: {}", workbook::os_error_text(ec.value())));
  return ok_json(ids);
}

CommandResult delete_recovery_snapshot(AppHandle&, const CommandArgs& args) {
  const std::string& id = args.text("tabId");
  if (!is_plain_tab_id(id)) return std::unexpected(std::string("invalid tab id"));
  auto folder = untitled_folder();
  if (!folder) return std::unexpected(folder.error());
  const auto path = *folder / fmt::format("{}{}{}", kPrefix, id, kSuffix);
  std::error_code ec;
  // Gone already is what was asked for.
  if (!std::filesystem::remove(path, ec) && ec)
    return std::unexpected(
        fmt::format("delete recovery snapshot failed: {}", workbook::os_error_text(ec.value())));
  log::info(kLogTarget, "delete_recovery_snapshot: {}", path.string());
  return ok_null();
}

}  // namespace tabrelle::commands
