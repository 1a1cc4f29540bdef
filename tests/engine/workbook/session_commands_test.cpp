#include <gtest/gtest.h>

#include <fmt/format.h>

#include <limits>
#include <map>
#include <regex>
#include <thread>

#include "configuration/call_command.h"
#include "configuration/test_database.h"

namespace tabrelle {
namespace {

using testing::call_command;
using testing::call_ok;

class SessionCommands : public testing::DatabaseTest {
 protected:
  void upsert(const std::string& id, const std::string& name = "name",
              const std::string& path = "/books/a.xlsx") {
    call_ok(app_, "spreadsheet_session_upsert",
            {{"id", id}, {"name", name}, {"workbookPath", path}});
  }
  // Moves every session's `updated_at` into the past in a known order, so that
  // ordering does not depend on writes landing in different seconds.
  void age_sessions(const std::vector<std::string>& oldest_first) {
    db([&](sqlite::Connection& c) {
      for (std::size_t i = 0; i < oldest_first.size(); ++i)
        ASSERT_TRUE(
            c.execute(fmt::format("UPDATE spreadsheet_sessions SET updated_at = "
                                  "datetime('now', '-{} hours') WHERE id = '{}'",
                                  10 - i, oldest_first[i])));
    });
  }
  std::vector<std::string> listed_ids(Json limit = nullptr) {
    Json payload = Json::object();
    if (!limit.is_null()) payload["limit"] = limit;
    std::vector<std::string> ids;
    for (const auto& s : call_ok(app_, "spreadsheet_session_list", payload)) ids.push_back(s["id"]);
    return ids;
  }
  std::string sql_text(const std::string& sql) {
    return db([&](sqlite::Connection& c) {
      auto statement = sqlite::Statement::prepare(c, sql);
      if (!statement || !statement->step().value_or(false)) return std::string("<none>");
      return statement->text(0).value_or("<type>");
    });
  }
};

TEST_F(SessionCommands, NewSessionRecordHasDeclaredKeyOrderAndEqualStamps) {
  upsert("s1", "Budget \"Q1\"", "untitled-1234abcd");
  auto raw = call_command(app_, "spreadsheet_session_list");
  ASSERT_TRUE(raw) << raw.error();
  const std::regex shape(
      R"re(\[\{"id":"s1","name":"Budget \\"Q1\\"","workbook_path":"untitled-1234abcd",)re"
      R"re("created_at":"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)","updated_at":"\1",)re"
      R"re("last_opened_at":"\1","archived":0,"total_input_tokens":0,)re"
      R"re("total_output_tokens":0,"total_cache_read_tokens":0,"total_cache_creation_tokens":0\}\])re");
  EXPECT_TRUE(std::regex_match(*raw, shape)) << *raw;
}

TEST_F(SessionCommands, ListOrdersByUpdateAndHonoursTheLimit) {
  for (auto id : {"a", "b", "c"}) upsert(id);
  age_sessions({"a", "b", "c"});
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"c", "b", "a"}));

  const std::pair<const char*, Json> writes[] = {
      {"spreadsheet_session_rename", {{"id", "a"}, {"name", "renamed"}}},
      {"spreadsheet_session_append_message",
       {{"sessionId", "a"}, {"role", "user"}, {"payload", "{}"}}},
      {"spreadsheet_session_add_tokens",
       {{"sessionId", "a"}, {"input", 1}, {"output", 1}, {"cacheRead", 0}, {"cacheCreation", 0}}},
  };
  for (const auto& [command, payload] : writes) {
    SCOPED_TRACE(command);
    age_sessions({"a", "b", "c"});
    call_ok(app_, command, payload);
    EXPECT_EQ(listed_ids().front(), "a");
  }

  EXPECT_TRUE(listed_ids(0).empty());
  EXPECT_EQ(listed_ids(2).size(), 2u);
  EXPECT_EQ(listed_ids(-1).size(), 3u);
}

TEST_F(SessionCommands, ListDefaultsToFiftyAndRefusesNonIntegerLimits) {
  db([](sqlite::Connection& c) {
    ASSERT_TRUE(c.execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60) INSERT INTO "
        "spreadsheet_sessions (id, name, workbook_path) SELECT 'id' || i, 'n', 'p' FROM n"));
  });
  EXPECT_EQ(listed_ids().size(), 50u);
  EXPECT_EQ(call_ok(app_, "spreadsheet_session_list", {{"limit", nullptr}}).size(), 50u);
  EXPECT_EQ(listed_ids(-1).size(), 60u);
  for (const Json& bad : {Json(2.5), Json(50.0), Json("5")}) {
    auto refused = call_command(app_, "spreadsheet_session_list", {{"limit", bad}});
    ASSERT_FALSE(refused) << bad.dump();
    EXPECT_TRUE(refused.error().starts_with("invalid args `limit`")) << refused.error();
  }
}

TEST_F(SessionCommands, UpsertOfAnExistingIdKeepsCreationArchiveAndTotals) {
  upsert("s", "first", "/a.xlsx");
  call_ok(
      app_, "spreadsheet_session_add_tokens",
      {{"sessionId", "s"}, {"input", 7}, {"output", 0}, {"cacheRead", 0}, {"cacheCreation", 0}});
  db([](sqlite::Connection& c) {
    ASSERT_TRUE(c.execute("UPDATE spreadsheet_sessions SET created_at = '2020-01-01 00:00:00'"));
  });
  upsert("s", "second", "/b.xlsx");
  auto listed = call_ok(app_, "spreadsheet_session_list");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["name"], "second");
  EXPECT_EQ(listed[0]["workbook_path"], "/b.xlsx");
  EXPECT_EQ(listed[0]["created_at"], "2020-01-01 00:00:00");
  EXPECT_EQ(listed[0]["total_input_tokens"], 7);

  call_ok(app_, "spreadsheet_session_archive", {{"id", "s"}});
  EXPECT_TRUE(listed_ids().empty());
  upsert("s", "third", "/c.xlsx");
  EXPECT_TRUE(listed_ids().empty());
  EXPECT_EQ(sql_text("SELECT name FROM spreadsheet_sessions WHERE id = 's'"), "third");
}

TEST_F(SessionCommands, MessagesAppendInOrderAndGoWithTheirSession) {
  upsert("s");
  const std::string payloads[] = {R"({"prompt":"say \"hi\"\nplease"})", "", "ünïcødé ☃ text"};
  std::int64_t last_id = 0;
  for (const auto& payload : payloads) {
    auto id = call_ok(app_, "spreadsheet_session_append_message",
                      {{"sessionId", "s"}, {"role", "user"}, {"payload", payload}});
    ASSERT_TRUE(id.is_number_integer());
    EXPECT_GT(id.get<std::int64_t>(), last_id);
    last_id = id.get<std::int64_t>();
  }
  auto messages = call_ok(app_, "spreadsheet_session_get_messages", {{"sessionId", "s"}});
  ASSERT_EQ(messages.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(messages[i]["payload"], payloads[i]);
  auto raw = call_command(app_, "spreadsheet_session_get_messages", {{"sessionId", "s"}});
  EXPECT_TRUE(std::regex_search(
      *raw,
      std::regex(
          R"re(^\[\{"id":\d+,"session_id":"s","role":"user","payload":".*","created_at":")re")))
      << *raw;

  call_ok(app_, "spreadsheet_session_delete", {{"id", "s"}});
  EXPECT_EQ(call_ok(app_, "spreadsheet_session_get_messages", {{"sessionId", "s"}}), Json::array());
  upsert("t");
  auto next = call_ok(app_, "spreadsheet_session_append_message",
                      {{"sessionId", "t"}, {"role", "user"}, {"payload", "{}"}});
  EXPECT_GT(next.get<std::int64_t>(), last_id) << "message ids are never reused";
}

TEST_F(SessionCommands, ConcurrentAppendsEachAnswerTheirOwnMessageId) {
  upsert("s");
  constexpr int kThreads = 6;
  constexpr int kPerThread = 15;
  std::vector<std::vector<std::pair<std::int64_t, std::string>>> answered(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const std::string payload = fmt::format("{}-{}", t, i);
        auto id = call_command(app_, "spreadsheet_session_append_message",
                               {{"sessionId", "s"}, {"role", "user"}, {"payload", payload}});
        if (id) answered[t].emplace_back(std::stoll(*id), payload);
      }
    });
  for (auto& thread : threads) thread.join();

  std::map<std::int64_t, std::string> stored;
  for (const auto& m : call_ok(app_, "spreadsheet_session_get_messages", {{"sessionId", "s"}}))
    stored[m["id"].get<std::int64_t>()] = m["payload"];
  ASSERT_EQ(stored.size(), static_cast<std::size_t>(kThreads * kPerThread));
  for (const auto& per_thread : answered) {
    ASSERT_EQ(per_thread.size(), static_cast<std::size_t>(kPerThread));
    for (const auto& [id, payload] : per_thread) EXPECT_EQ(stored[id], payload);
  }
}

TEST_F(SessionCommands, AppendToAnUnknownSessionIsAForeignKeyError) {
  auto refused = call_command(app_, "spreadsheet_session_append_message",
                              {{"sessionId", "ghost"}, {"role", "user"}, {"payload", "{}"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "DB error: FOREIGN KEY constraint failed");
  EXPECT_EQ(sql_text("SELECT CAST(COUNT(*) AS TEXT) FROM spreadsheet_session_messages"), "0");
}

TEST_F(SessionCommands, TokensAddPerTotalAndUnknownIdsChangeNothing) {
  upsert("s");
  call_ok(app_, "spreadsheet_session_add_tokens",
          {{"sessionId", "s"},
           {"input", 10},
           {"output", 20},
           {"cacheRead", 30},
           {"cacheCreation", 40}});
  call_ok(
      app_, "spreadsheet_session_add_tokens",
      {{"sessionId", "s"}, {"input", -5}, {"output", 1}, {"cacheRead", 2}, {"cacheCreation", 3}});
  auto s = call_ok(app_, "spreadsheet_session_list")[0];
  EXPECT_EQ(s["total_input_tokens"], 5);
  EXPECT_EQ(s["total_output_tokens"], 21);
  EXPECT_EQ(s["total_cache_read_tokens"], 32);
  EXPECT_EQ(s["total_cache_creation_tokens"], 43);

  const std::pair<const char*, Json> unknown[] = {
      {"spreadsheet_session_rename", {{"id", "ghost"}, {"name", "x"}}},
      {"spreadsheet_session_archive", {{"id", "ghost"}}},
      {"spreadsheet_session_delete", {{"id", "ghost"}}},
      {"spreadsheet_session_add_tokens",
       {{"sessionId", "ghost"},
        {"input", 1},
        {"output", 1},
        {"cacheRead", 1},
        {"cacheCreation", 1}}},
  };
  for (const auto& [command, payload] : unknown)
    EXPECT_EQ(call_ok(app_, command, payload), Json(nullptr)) << command;
  EXPECT_EQ(call_ok(app_, "spreadsheet_session_list").size(), 1u);
}

TEST_F(SessionCommands, TokensThatWouldOverflowATotalAreRefusedAndChangeNothing) {
  // SQLite turns an overflowing integer sum into a real number, which the row
  // mapping then refuses: one such call would break the list for good.
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  upsert("s");
  const std::pair<std::string, Json> cases[] = {
      {"input up", {{"input", kMax}, {"output", 0}, {"cacheRead", 0}, {"cacheCreation", 0}}},
      {"output down", {{"input", 0}, {"output", kMin}, {"cacheRead", 0}, {"cacheCreation", 0}}},
      {"cache creation up",
       {{"input", 0}, {"output", 0}, {"cacheRead", 0}, {"cacheCreation", kMax}}},
  };
  db([](sqlite::Connection& c) {
    ASSERT_TRUE(c.execute(
        "UPDATE spreadsheet_sessions SET total_input_tokens = 1, total_output_tokens = -1, "
        "total_cache_creation_tokens = 1, updated_at = '2020-01-01 00:00:00'"));
  });
  for (auto [name, payload] : cases) {
    SCOPED_TRACE(name);
    payload["sessionId"] = "s";
    auto refused = call_command(app_, "spreadsheet_session_add_tokens", payload);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "DB error: integer overflow");
  }
  auto s = call_ok(app_, "spreadsheet_session_list");
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0]["total_input_tokens"], 1);
  EXPECT_EQ(s[0]["total_output_tokens"], -1);
  EXPECT_EQ(s[0]["total_cache_creation_tokens"], 1);
  EXPECT_EQ(s[0]["updated_at"], "2020-01-01 00:00:00");

  // Right up to the limit still adds.
  call_ok(app_, "spreadsheet_session_add_tokens",
          {{"sessionId", "s"},
           {"input", kMax - 1},
           {"output", kMin + 1},
           {"cacheRead", 0},
           {"cacheCreation", 0}});
  s = call_ok(app_, "spreadsheet_session_list");
  EXPECT_EQ(s[0]["total_input_tokens"], kMax);
  EXPECT_EQ(s[0]["total_output_tokens"], kMin);
}

// Each store operation commits once, however many statements it runs: the
// journal is synced per commit, which bounds how fast messages are stored.
TEST_F(SessionCommands, EachOperationCommitsOnce) {
  upsert("s");
  int commits = 0;
  db([&](sqlite::Connection& c) {
    sqlite3_commit_hook(
        c.handle(), [](void* n) { return ++*static_cast<int*>(n), 0; }, &commits);
  });
  const std::pair<const char*, Json> calls[] = {
      {"spreadsheet_session_append_message",
       {{"sessionId", "s"}, {"role", "user"}, {"payload", "{}"}}},
      {"spreadsheet_session_add_tokens",
       {{"sessionId", "s"}, {"input", 1}, {"output", 2}, {"cacheRead", 3}, {"cacheCreation", 4}}},
      {"spreadsheet_session_rename", {{"id", "s"}, {"name", "renamed"}}},
  };
  for (const auto& [name, args] : calls) {
    commits = 0;
    call_ok(app_, name, args);
    EXPECT_EQ(commits, 1) << name;
  }
  db([](sqlite::Connection& c) { sqlite3_commit_hook(c.handle(), nullptr, nullptr); });
}

// The session stamp failing does not cost the message.
TEST_F(SessionCommands, AMessageIsStoredWhenTheSessionStampFails) {
  upsert("s");
  db([](sqlite::Connection& c) {
    ASSERT_TRUE(
        c.execute("CREATE TRIGGER no_stamp BEFORE UPDATE ON spreadsheet_sessions BEGIN "
                  "SELECT RAISE(ABORT, 'stamp refused'); END"));
  });
  auto id = call_ok(app_, "spreadsheet_session_append_message",
                    {{"sessionId", "s"}, {"role", "user"}, {"payload", "kept"}});
  auto messages = call_ok(app_, "spreadsheet_session_get_messages", {{"sessionId", "s"}});
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["id"], id);
  EXPECT_EQ(messages[0]["payload"], "kept");
}

TEST_F(SessionCommands, DatabaseFailuresAnswerDbError) {
  upsert("s");
  // A total stored as text cannot be mapped: the whole list fails.
  db([](sqlite::Connection& c) {
    ASSERT_TRUE(c.execute("UPDATE spreadsheet_sessions SET total_output_tokens = 'many'"));
  });
  auto list = call_command(app_, "spreadsheet_session_list");
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error(),
            "DB error: Invalid column type Text at index: 8, name: total_output_tokens");

  db([](sqlite::Connection& c) {
    ASSERT_TRUE(c.execute("DROP TABLE spreadsheet_session_messages"));
  });
  auto messages = call_command(app_, "spreadsheet_session_get_messages", {{"sessionId", "s"}});
  ASSERT_FALSE(messages);
  EXPECT_EQ(messages.error(), "DB error: no such table: spreadsheet_session_messages");
}

}  // namespace
}  // namespace tabrelle
