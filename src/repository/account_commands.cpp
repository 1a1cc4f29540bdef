// The product account commands: the page hands over the e-mail and the
// backend token after its own sign-in; the native side only records them.
#include <fmt/format.h>

#include <chrono>

#include "configuration/settings_store.h"
#include "main/command_bodies.h"
#include "repository/account_user_id.h"
#include "repository/rfc3339_time.h"
#include "repository/user_auth_repository.h"

namespace tabrelle::commands {
namespace {

constexpr std::chrono::seconds kTokenLifetime{2'592'000};  // 30 days

}  // namespace

CommandResult authenticate_user(AppHandle& app, const CommandArgs& args) {
  const auto& email = args.text("email");
  const std::string user_id = account_user_id(email);
  const std::string expires_at = rfc3339_utc(std::chrono::system_clock::now() + kTokenLifetime);

  auto saved = with_connection(app, [&](sqlite::Connection& connection) {
    return save_user_auth(connection, user_id, email, args.text("password"), expires_at);
  });
  if (!saved) return std::unexpected(fmt::format("save auth: {}", saved.error()));
  if (auto written = write_user_id(app.state(), user_id); !written)
    return std::unexpected(fmt::format("save user_id: {}", written.error()));

  // The answer is a record: its keys keep their declared order.
  OrderedJson answer = OrderedJson::object();
  answer["userId"] = saved->user_id;
  answer["email"] = saved->email ? OrderedJson(*saved->email) : OrderedJson(nullptr);
  answer["authToken"] = saved->auth_token;
  answer["expiresAt"] = saved->token_expires_at;
  return ok_json(answer);
}

CommandResult logout_user(AppHandle& app, const CommandArgs&) {
  const std::string user_id = read_user_id(app.state());
  if (user_id.empty()) return ok_null();
  auto deleted = with_connection(
      app, [&](sqlite::Connection& connection) { return delete_user_auth(connection, user_id); });
  if (!deleted) return std::unexpected(fmt::format("clear auth: {}", deleted.error()));
  if (auto cleared = clear_user_id(app.state()); !cleared)
    return std::unexpected(fmt::format("clear user_id: {}", cleared.error()));
  return ok_null();
}

}  // namespace tabrelle::commands
