#pragma once
// The message the page posts to the "ipc" handler. The page's own bootstrap
// script wraps every call as {"t": <session token>, "m": {"cmd", "args"}}; only
// the top frame of our origin receives that script, so a call without the
// token came from somewhere else and is refused.
#include <expected>
#include <string>
#include <string_view>

#include "main/command_types.h"

namespace tabrelle::desktop {

struct IpcRequest {
  std::string cmd;
  CommandPayload args = Json::object();
};

inline constexpr std::string_view kForeignCallText =
    "IPC call refused: it did not come from the application's page";

// Checks the token and reads the command name and its argument object. An
// absent or null `args` is an empty object.
std::expected<IpcRequest, std::string> parse_ipc_message(const Json& message,
                                                         std::string_view token);

// A fresh random token (32 hex digits) for one run of the page host.
std::string new_bridge_token();

// The script injected at document start into the top frame of our origin: it
// wraps the handler's postMessage so every call carries the token.
std::string bridge_bootstrap_script(std::string_view token);

// The script injected at document start into every frame: in any frame but
// the top one the handler's postMessage refuses without reaching the native
// side. (WebKit does not tell the native side which frame sent a message.)
std::string subframe_bridge_block_script();

}  // namespace tabrelle::desktop
