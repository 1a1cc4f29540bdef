/*
 * Tests how the chosen model of each provider is kept in two places: a map in memory that answers
 * vrko_get_model, and the settings table that survives a restart. vrko_set_model changes both, the
 * generic vrko_set_setting changes only the table, and load_model_settings copies the table into
 * memory as at start-up. The map outlives a test's database, so the fixture clears it afterwards.
 */
#include <gtest/gtest.h>

#include "configuration/call_command.h"
#include "configuration/settings_store.h"
#include "configuration/test_database.h"
#include "engine/provider_config/model_settings.h"
#include "engine/provider_config/provider_config.h"

namespace tabrelle {
namespace {

using testing::call_command;
using testing::call_ok;

class ModelCommands : public testing::DatabaseTest {
 protected:
  // An empty value brings back the default. Without this, a model set by one test would be the
  // starting point of the next.
  void TearDown() override {
    provider_config::set_model_for_provider("claude", "");
    provider_config::set_model_for_provider("openai-codex", "");
    provider_config::set_reasoning_effort("");
  }
  Json get_model(const std::string& provider) {
    return call_ok(app_, "vrko_get_model", {{"provider", provider}});
  }
};

TEST_F(ModelCommands, SetModelChangesMapAndSetting) {
  EXPECT_EQ(get_model("openai-codex"), "gpt-5.5");
  // An empty provider name is answered with the default of the claude provider.
  EXPECT_EQ(get_model(""), "claude-sonnet-4-6");
  EXPECT_EQ(
      call_ok(app_, "vrko_set_model", {{"provider", "openai-codex"}, {"model", "gpt-5.5-mini"}}),
      Json());
  EXPECT_EQ(get_model("openai-codex"), "gpt-5.5-mini");
  // The dash in the provider name becomes an underscore in the settings key.
  EXPECT_EQ(read_setting(state_, "model_openai_codex").setting_value, "gpt-5.5-mini");

  // Choosing an empty model goes back to the default in memory, and the empty string itself is
  // stored.
  call_ok(app_, "vrko_set_model", {{"provider", "claude"}, {"model", ""}});
  EXPECT_EQ(get_model("claude"), "claude-sonnet-4-6");
  EXPECT_EQ(read_setting(state_, "model_claude").setting_value, "");

  // Provider names are case-sensitive when a model is set, so "Claude" is refused. Reading is more
  // lenient: the same unknown name still gets an answer below.
  auto refused = call_command(app_, "vrko_set_model", {{"provider", "Claude"}, {"model", "x"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "unknown provider 'Claude'");
  EXPECT_EQ(get_model("Claude"), "claude-sonnet-4-6");

  // The generic write changes only the table until the next start.
  call_ok(app_, "vrko_set_setting", {{"key", "model_claude"}, {"value", "claude-other"}});
  EXPECT_EQ(get_model("claude"), "claude-sonnet-4-6");
  // Repeats the start-up load, after which the value written to the table takes effect.
  provider_config::load_model_settings(state_);
  EXPECT_EQ(get_model("claude"), "claude-other");
}

TEST_F(ModelCommands, FailedStoreKeepsTheChangeInMemory) {
  // The trigger makes SQLite abort the insert for this one key, so the store fails with a known
  // message while the database otherwise works.
  db([](sqlite::Connection& c) {
    ASSERT_TRUE(
        c.execute("CREATE TRIGGER refuse BEFORE INSERT ON settings WHEN NEW.setting_key = "
                  "'model_openai_codex' BEGIN SELECT RAISE(ABORT, 'no room'); END;"));
  });
  auto result =
      call_command(app_, "vrko_set_model", {{"provider", "openai-codex"}, {"model", "gpt-x"}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "insert_or_update_setting failed: no room");
  // Memory is changed even though the store failed, and it is not rolled back: the new model stays
  // in effect, but the table does not hold it.
  EXPECT_EQ(get_model("openai-codex"), "gpt-x");
}

// The two retired names are matched exactly. "gpt-5" is erased from the table and the default
// gpt-5.5 applies, while "GPT-5", "gpt-5 " with a trailing space and "gpt-5.5-pro" are kept and
// used as stored.
TEST_F(ModelCommands, StartUpLoadClearsRetiredCodexModels) {
  struct Case {
    const char* stored;
    const char* in_effect;
    const char* stored_after;
  } cases[] = {{"gpt-5", "gpt-5.5", ""},    {"gpt-5-codex", "gpt-5.5", ""},
               {"GPT-5", "GPT-5", "GPT-5"}, {"gpt-5 ", "gpt-5 ", "gpt-5 "},
               {"", "gpt-5.5", ""},         {"gpt-5.5-pro", "gpt-5.5-pro", "gpt-5.5-pro"}};
  for (const auto& c : cases) {
    // Each case overwrites the same key and loads again, so no case depends on the one before it.
    ASSERT_TRUE(write_setting(state_, "model_openai_codex", c.stored));
    provider_config::load_model_settings(state_);
    EXPECT_EQ(get_model("openai-codex"), c.in_effect) << c.stored;
    EXPECT_EQ(read_setting(state_, "model_openai_codex").setting_value, c.stored_after) << c.stored;
  }
  // A new database carries the seeded Claude model; the effort defaults to medium.
  EXPECT_EQ(get_model("claude"), "claude-sonnet-4-5-20250929");
  EXPECT_EQ(provider_config::reasoning_effort(), "medium");
  // Like the models, the stored effort takes effect only once the settings are loaded again.
  ASSERT_TRUE(write_setting(state_, "openai_codex_reasoning_effort", "high"));
  provider_config::load_model_settings(state_);
  EXPECT_EQ(provider_config::reasoning_effort(), "high");
}

}  // namespace
}  // namespace tabrelle
