#pragma once
// The message the page posts to the "ipc" handler. The page's own bootstrap
// script wraps every call as {"t": <session token>, "m": {"cmd", "args"}}; only
// the top frame of our origin receives that script, so a call without the
// token came from somewhere else and is refused.
#include <cstddef>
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

// Bounds of one page message, checked before it is read into a tree (copying
// or freeing a deep tree recurses once per level). The largest legitimate
// message is a workbook save, its bytes as base64: 128 MiB leaves room for a
// 96 MiB workbook. No command's arguments nest more than a few levels.
inline constexpr std::size_t kMaxIpcMessageBytes = std::size_t{128} << 20;
inline constexpr std::size_t kMaxIpcMessageDepth = 128;

// Reads a page message from its JSON text (null when the value could not be
// turned into JSON at all): the size and nesting bounds first, then the token,
// the command name and its arguments.
std::expected<IpcRequest, std::string> read_ipc_message(const char* json_text,
                                                        std::string_view token);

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
