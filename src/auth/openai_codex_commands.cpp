// Page commands of the ChatGPT sign-in: sign in, sign out, status.
#include "auth/codex_tokens.h"
#include "auth/openai_codex_oauth.h"
#include "main/command_bodies.h"

namespace tabrelle::commands {

CommandResult openai_codex_login(AppHandle& app, const CommandArgs&) {
  auto status = auth::run_codex_login(app);
  if (!status) return std::unexpected(status.error());
  return ok_json(*status);
}

CommandResult openai_codex_logout(AppHandle& app, const CommandArgs&) {
  // Nothing is revoked at the vendor, and the provider choice stays as it is.
  if (auto cleared = clear_codex_tokens(app.state()); !cleared)
    return std::unexpected(cleared.error());
  return ok_json(auth::codex_status(app.state()));
}

CommandResult openai_codex_status(AppHandle& app, const CommandArgs&) {
  return ok_json(auth::codex_status(app.state()));
}

}  // namespace tabrelle::commands
