/*
 * Runs the sign-in and logout commands by name against a test database, then compares three
 * places: the answer given to the caller, the user_auth row and the user_id setting. The fixture
 * reads rows with its own SQL, so it sees the token as stored while the answer carries it in
 * plain. Two tests before these check the helpers that make user ids and timestamps, since the row
 * keys and expiry texts expected later depend on them.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

#include "configuration/call_command.h"
#include "configuration/settings_store.h"
#include "configuration/test_database.h"
#include "platform/data_protection.h"
#include "repository/account_user_id.h"
#include "repository/rfc3339_time.h"
#include "repository/user_auth_repository.h"

namespace tabrelle {
namespace {

using testing::call_command;
using testing::call_ok;

// An owned copy of one user_auth row, so two states of the same row can be compared after it has
// been overwritten. The id starts at -1, and the token is kept exactly as the column holds it.
struct Row {
  std::int64_t id = -1;
  std::string email_or_null, auth_token, created_at, updated_at;
};

class AccountCommands : public testing::DatabaseTest {
 protected:
  Json sign_in(const std::string& email, const std::string& token) {
    return call_ok(app_, "authenticate_user", {{"email", email}, {"password", token}});
  }
  // Gives nullopt both when no row matches and when the step itself fails. A NULL email is read as
  // the text '<null>', which keeps it apart from an empty address.
  std::optional<Row> row(const std::string& user_id) {
    return db([&](sqlite::Connection& c) -> std::optional<Row> {
      auto s = sqlite::Statement::prepare(
          c,
          "SELECT id, IFNULL(email, '<null>'), auth_token, created_at, updated_at FROM user_auth "
          "WHERE user_id = ?1");
      (void)s->bind_text(1, user_id);
      if (!s->step().value_or(false)) return std::nullopt;
      return Row{*s->int64(0), *s->text(1), *s->text(2), *s->text(3), *s->text(4)};
    });
  }
  void add_trigger(const std::string& sql) {
    // An ASSERT inside the lambda leaves only the lambda: a failing statement marks the test as
    // failed, but the caller carries on.
    db([&](sqlite::Connection& c) { ASSERT_TRUE(c.execute(sql)); });
  }
};

TEST(AccountUserId, ReplacesAtSignsAndDotsOnly) {
  const std::pair<const char*, const char*> cases[] = {{"a.b@c.d", "user_a_b_c_d"},
                                                       {"A.B@c.d", "user_A_B_c_d"},
                                                       {"", "user_"},
                                                       {"x+y@mail.co.uk", "user_x+y_mail_co_uk"}};
  for (const auto& [email, id] : cases) EXPECT_EQ(account_user_id(email), id) << email;
}

TEST(Rfc3339, WritesTheShortestFractionAndAnExplicitOffset) {
  using namespace std::chrono;
  // A whole second, so the fraction in each expected text comes from the added part alone.
  const sys_seconds base = sys_days{2026y / May / 4} + 13h + 5min + 9s;
  // Fractions are written in groups of three digits: none for zero, then 3, 6 or 9. That is why
  // 120ms gives ".120" and not ".12".
  const std::pair<nanoseconds, const char*> cases[] = {
      {0ns, "2026-05-04T13:05:09+00:00"},
      {120ms, "2026-05-04T13:05:09.120+00:00"},
      {123456us, "2026-05-04T13:05:09.123456+00:00"},
      {1ns, "2026-05-04T13:05:09.000000001+00:00"},
  };
  // The cast goes to the clock's own tick. The 1ns case needs a clock with nanosecond ticks; a
  // coarser one would cut it to zero.
  for (const auto& [fraction, text] : cases)
    EXPECT_EQ(rfc3339_utc(system_clock::time_point(base) +
                          duration_cast<system_clock::duration>(fraction)),
              text);
}

TEST_F(AccountCommands, SignInStoresTheRowAndAnswersItInPlain) {
  // Taken before the call, so the expiry computed from it can only be slightly earlier than the
  // real one.
  const auto before = std::chrono::system_clock::now();
  auto answer = sign_in("a.b@c.d", "backend-token-123");
  EXPECT_EQ(answer["userId"], "user_a_b_c_d");
  EXPECT_EQ(answer["email"], "a.b@c.d");
  EXPECT_EQ(answer["authToken"], "backend-token-123");
  EXPECT_EQ(read_user_id(state_), "user_a_b_c_d");

  const std::string expires = answer["expiresAt"];
  // Group 1 takes the date and time to the second for parsing; the optional group 2 takes the
  // fraction, which the comparison ignores.
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      expires, m,
      std::regex(R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")))
      << expires;
  std::tm fields{};
  ASSERT_TRUE(::strptime(m[1].str().c_str(), "%Y-%m-%dT%H:%M:%S", &fields));
  // timegm reads the fields as UTC, which fits the +00:00 offset; mktime would shift them by the
  // machine's time zone.
  const auto parsed = std::chrono::sys_seconds(std::chrono::seconds(::timegm(&fields)));
  const auto expected = std::chrono::floor<std::chrono::seconds>(before) + std::chrono::days(30);
  // The lifetime is 30 days. Two seconds of slack cover the time the call takes and the rounding
  // down of both sides.
  EXPECT_LE(std::chrono::abs(parsed - expected), std::chrono::seconds(2));

  auto stored = row("user_a_b_c_d");
  ASSERT_TRUE(stored);
  // A first sign-in writes one timestamp to both columns; a later one moves only updated_at.
  EXPECT_EQ(stored->created_at, stored->updated_at);
  EXPECT_TRUE(platform::is_protected(stored->auth_token));
  std::ifstream file(home_.database_file(), std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), {}};
  EXPECT_EQ(bytes.find("backend-token-123"), std::string::npos);
}

TEST_F(AccountCommands, AnswerKeepsTheDeclaredKeyOrder) {
  // Matches the raw text, because parsing it into a Json value could lose the order of the keys.
  auto raw = call_command(app_, "authenticate_user", {{"email", "a@b.c"}, {"password", "tok"}});
  ASSERT_TRUE(raw) << raw.error();
  EXPECT_TRUE(std::regex_match(
      *raw, std::regex(R"re(\{"userId":"user_a_b_c","email":"a@b\.c","authToken":"tok",)re"
                       R"re("expiresAt":"[^"]+"\})re")))
      << *raw;
}

TEST_F(AccountCommands, SecondSignInUpdatesTheSameRow) {
  sign_in("a.b@c.d", "first");
  const auto first = *row("user_a_b_c_d");
  // Same user id, different address spelling.
  auto answer = sign_in("a@b.c.d", "second");
  EXPECT_EQ(answer["authToken"], "second");
  EXPECT_EQ(answer["email"], "a@b.c.d");
  const auto second = *row("user_a_b_c_d");
  EXPECT_EQ(second.id, first.id);
  EXPECT_EQ(second.created_at, first.created_at);
  EXPECT_NE(second.updated_at, first.updated_at);
  EXPECT_EQ(second.email_or_null, "a@b.c.d");
}

// An empty email is stored as '' and not as NULL, and an empty token stays empty instead of being
// sealed into a marked value.
TEST_F(AccountCommands, EmptyEmailAndTokenAreStoredAsEmptyTexts) {
  auto answer = sign_in("", "");
  EXPECT_EQ(answer["userId"], "user_");
  EXPECT_EQ(answer["email"], "");
  EXPECT_EQ(answer["authToken"], "");
  auto stored = row("user_");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->email_or_null, "");
  EXPECT_EQ(stored->auth_token, "");
}

TEST_F(AccountCommands, UpdatingAnOlderRowKeepsItsIdentity) {
  // The helper runs any SQL; here it inserts a row with a NULL email and an unsealed token.
  add_trigger(
      "INSERT INTO user_auth (user_id, email, auth_token, token_expires_at, created_at, "
      "updated_at) VALUES ('user_x_y', NULL, 'old plain token', 'e', 'c', 'u')");
  auto saved =
      db([](sqlite::Connection& c) { return save_user_auth(c, "user_x_y", "x@y", "new", "e2"); });
  ASSERT_TRUE(saved) << saved.error();
  // Getting back 'c' shows that the existing row was updated, not deleted and inserted anew.
  EXPECT_EQ(saved->created_at, "c");
  EXPECT_EQ(saved->auth_token, "new");
}

TEST_F(AccountCommands, LogoutForgetsOnlyTheCurrentAccount) {
  // Nobody is signed in yet, and logout still answers null.
  EXPECT_EQ(call_ok(app_, "logout_user"), Json(nullptr));
  sign_in("other@x.y", "t1");
  // The later sign-in becomes the current account, so logout removes this row and leaves the
  // other.
  sign_in("me@x.y", "t2");
  EXPECT_EQ(call_ok(app_, "logout_user"), Json(nullptr));
  EXPECT_FALSE(row("user_me_x_y"));
  EXPECT_TRUE(row("user_other_x_y"));
  EXPECT_EQ(read_user_id(state_), "");

  // A row removed by other means: logout still succeeds and clears the setting.
  sign_in("me@x.y", "t3");
  db([](sqlite::Connection& c) {
    ASSERT_TRUE(c.execute("DELETE FROM user_auth WHERE user_id = 'user_me_x_y'"));
  });
  EXPECT_EQ(call_ok(app_, "logout_user"), Json(nullptr));
  EXPECT_EQ(read_user_id(state_), "");
}

TEST_F(AccountCommands, FailuresCarryTheStepThatFailed) {
  struct Case {
    const char* trigger;
    const char* command;
    const char* error;
  };
  // Each trigger aborts one SQL step with the message 'no', and the expected error puts the name
  // of that step in front of it.
  const Case cases[] = {
      {"CREATE TRIGGER t BEFORE UPDATE ON user_auth BEGIN SELECT RAISE(ABORT, 'no'); END;",
       "authenticate_user", "save auth: no"},
      {"CREATE TRIGGER t BEFORE UPDATE ON settings WHEN NEW.setting_key = 'user_id' BEGIN SELECT "
       "RAISE(ABORT, 'no'); END;",
       "authenticate_user", "save user_id: no"},
      {"CREATE TRIGGER t BEFORE DELETE ON user_auth BEGIN SELECT RAISE(ABORT, 'no'); END;",
       "logout_user", "clear auth: no"},
      {"CREATE TRIGGER t BEFORE UPDATE ON settings WHEN NEW.setting_key = 'user_id' AND "
       "NEW.setting_value = '' BEGIN SELECT RAISE(ABORT, 'no'); END;",
       "logout_user", "clear user_id: no"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // The trigger has to be dropped first: the one that forbids deletes would otherwise abort the
    // DELETE that follows. The inserted user_a_b row is the one "a@b" maps to, so sign-in runs an
    // UPDATE and sets off the update trigger.
    db([](sqlite::Connection& conn) {
      ASSERT_TRUE(conn.execute(
          "DROP TRIGGER IF EXISTS t; DELETE FROM user_auth; INSERT INTO user_auth (user_id, "
          "auth_token, token_expires_at, created_at, updated_at) VALUES ('user_a_b', '', '', '', "
          "'')"));
    });
    // Comes before the trigger is added, since two of the triggers react to updates of this very
    // setting.
    ASSERT_TRUE(write_user_id(state_, "user_a_b"));
    add_trigger(c.trigger);
    auto result = call_command(app_, c.command, {{"email", "a@b"}, {"password", "p"}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }
}

}  // namespace
}  // namespace tabrelle
