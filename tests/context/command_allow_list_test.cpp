#include "context/command_allow_list.h"

#include <gtest/gtest.h>

#include "context/app_context.h"

namespace tabrelle::context {
namespace {

std::size_t command_count(const PermissionManifest& manifest) {
  std::size_t n = 0;
  for (const auto& [id, permission] : manifest.permissions) n += permission.allow.size();
  return n;
}

TEST(PermissionManifests, ModulesCommandsAndPermissions) {
  const auto& manifests = permission_manifests();
  const std::map<std::string, std::size_t> expected = {
      {"core", 0},          {"core:app", 12},    {"core:event", 4},     {"core:image", 5},
      {"core:menu", 22},    {"core:path", 8},    {"core:resources", 1}, {"core:tray", 11},
      {"core:webview", 18}, {"core:window", 74}, {"dialog", 5},         {"log", 1},
      {"oauth", 2},         {"opener", 3},       {"shell", 5},          {"updater", 4},
  };
  std::map<std::string, std::size_t> actual;
  std::size_t permissions = 0;
  for (const auto& [key, manifest] : manifests) {
    actual[key] = command_count(manifest);
    permissions += manifest.permissions.size();
    for (const auto& [id, permission] : manifest.permissions) {
      EXPECT_EQ(id, permission.identifier);
      // Every permission names one command, except the opener's scope-only one.
      if (id != "allow-default-urls") {
        EXPECT_EQ(permission.allow.size() + permission.deny.size(), 1u) << key << ":" << id;
      }
    }
  }
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(permissions, 351u);
  EXPECT_FALSE(manifests.at("oauth").default_set);
  EXPECT_EQ(manifests.at("core").default_set->permissions.front(), "core:path:default");
  const auto& urls = manifests.at("opener").permissions.at("allow-default-urls");
  EXPECT_TRUE(urls.allow.empty());
  ASSERT_TRUE(urls.scope);
  EXPECT_EQ(urls.scope->allow.size(), 4u);
}

TEST(CommandAllowList, ResolvesNinetySevenLocalGrantsForMain) {
  const CommandAllowList& list = command_allow_list();
  EXPECT_EQ(list.allowed.size(), 97u);
  EXPECT_TRUE(list.denied.empty());
  EXPECT_TRUE(list.command_scopes.empty());
  EXPECT_TRUE(list.global_scopes.empty());
  std::map<std::string, int> per_module;
  for (const auto& [key, grants] : list.allowed) {
    ASSERT_TRUE(key.starts_with("plugin:")) << key;
    per_module[key.substr(7, key.find('|') - 7)]++;
    ASSERT_FALSE(grants.empty());
    for (const auto& grant : grants) {
      EXPECT_TRUE(grant.local);
      EXPECT_EQ(grant.window_patterns, std::vector<std::string>{"main"});
      EXPECT_TRUE(grant.webview_patterns.empty());
      EXPECT_FALSE(grant.scope_id);
    }
  }
  const std::map<std::string, int> expected = {
      {"app", 5},   {"event", 4},   {"image", 5},   {"menu", 22},  {"path", 8},  {"resources", 1},
      {"tray", 11}, {"webview", 4}, {"window", 31}, {"dialog", 3}, {"oauth", 2}, {"shell", 1},
  };
  EXPECT_EQ(per_module, expected);
}

TEST(CommandAllowList, GrantsAndRefusalsFromTheMainWindow) {
  struct Case {
    std::string_view key;
    bool admitted;
  };
  const Case cases[] = {
      {"plugin:shell|open", true},
      {"plugin:oauth|start", true},
      {"plugin:oauth|cancel", true},
      {"plugin:dialog|open", true},
      {"plugin:dialog|save", true},
      {"plugin:dialog|message", true},
      {"plugin:event|listen", true},
      {"plugin:event|unlisten", true},
      {"plugin:event|emit_to", true},
      {"plugin:window|close", true},
      {"plugin:window|create", true},
      {"plugin:window|set_focus", true},
      {"plugin:window|is_visible", true},
      {"plugin:window|internal_toggle_maximize", true},
      {"plugin:webview|internal_toggle_devtools", true},
      {"plugin:app|version", true},
      {"plugin:app|framework_version", true},
      {"plugin:path|is_absolute", true},
      {"plugin:menu|set_icon", true},
      {"plugin:tray|set_show_menu_on_left_click", true},
      {"plugin:resources|close", true},
      {"plugin:window|destroy", false},
      {"plugin:window|hide", false},
      {"plugin:window|show", false},
      {"plugin:window|set_title", false},
      {"plugin:window|set_size", false},
      {"plugin:window|center", false},
      {"plugin:app|app_hide", false},
      {"plugin:app|app_show", false},
      {"plugin:dialog|ask", false},
      {"plugin:dialog|confirm", false},
      {"plugin:updater|check", false},
      {"plugin:updater|download_and_install", false},
      {"plugin:log|log", false},
      {"plugin:opener|open_url", false},
      {"plugin:opener|open_path", false},
      {"plugin:shell|execute", false},
      {"plugin:shell|spawn", false},
      {"plugin:webview|create_webview", false},
      {"plugin:webview|set_webview_zoom", false},
      {"plugin:nosuch|thing", false},
      {"plugin:window|CLOSE", false},
      {"plugin:", false},
  };
  for (const auto& c : cases) {
    auto result = check_command_access(c.key, "main", "main", true);
    EXPECT_EQ(result.has_value(), c.admitted) << c.key;
    if (!c.admitted && !result) {
      EXPECT_EQ(result.error(), "Command " + std::string(c.key) + " not allowed by ACL");
    }
  }
}

TEST(CommandAllowList, WindowAndOriginMustMatch) {
  EXPECT_TRUE(check_command_access("plugin:event|listen", "main", "", true));
  EXPECT_FALSE(check_command_access("plugin:event|listen", "other", "main", true));
  EXPECT_FALSE(check_command_access("plugin:event|listen", "Main", "main", true));
  EXPECT_FALSE(check_command_access("plugin:event|listen", "main2", "main", true));
  EXPECT_FALSE(check_command_access("plugin:event|listen", "main", "main", false));
  // Own commands are never checked, whatever the window or origin.
  for (std::string_view key : {"vrko_get_setting", "spreadsheet_agent_turn", "no_such_command"}) {
    EXPECT_TRUE(check_command_access(key, "other", "", false)) << key;
  }
}

TEST(CommandAllowList, DeniedEntriesWinAndUnknownPermissionsFail) {
  const std::vector<std::string> permissions = {"core:window:default", "core:window:deny-title",
                                                "opener:allow-default-urls"};
  auto list = resolve_allow_list(permission_manifests(), permissions, "ma*");
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(list->allowed.size(), 26u);
  EXPECT_EQ(list->global_scopes.at("opener").allow.size(), 4u);
  EXPECT_FALSE(check_command_access(*list, "plugin:window|title", "main", "", true));
  EXPECT_TRUE(check_command_access(*list, "plugin:window|is_visible", "mainly", "", true));

  for (std::string name : {"core:window:allow-nothing", "nosuch:default", "allow-close"}) {
    const std::vector<std::string> one = {name};
    auto bad = resolve_allow_list(permission_manifests(), one, "main");
    ASSERT_FALSE(bad) << name;
    EXPECT_EQ(bad.error(), "unknown permission " + name);
  }
}

TEST(LabelGlob, Matches) {
  struct Case {
    std::string_view pattern, label;
    bool match;
  };
  const Case cases[] = {
      {"main", "main", true}, {"main", "mai", false},  {"main", "mainx", false},
      {"*", "", true},        {"*", "anything", true}, {"ma*", "main", true},
      {"*in", "main", true},  {"m?in", "main", true},  {"m*n*", "mxnyz", true},
      {"m*z", "main", false}, {"", "", true},          {"", "main", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(label_matches(c.pattern, c.label), c.match) << c.pattern << " " << c.label;
}

TEST(CommandAllowList, IsPartOfTheContext) {
  const AppContext context = build_app_context();
  EXPECT_EQ(context.command_allow_list, &command_allow_list());
  EXPECT_EQ(context.permission_manifests, &permission_manifests());
}

}  // namespace
}  // namespace tabrelle::context
