/*
 * Checks how a call from the page is unpacked and when it is refused. wrap() builds the envelope
 * that parse_ipc_message expects, with the token under "t" and the call under "m". The parser
 * gives back the command and its arguments, or an error when the token or the call is wrong. The
 * last test covers making the token and the script that carries it.
 */
#include "desktop/logic/ipc_request.h"

#include <gtest/gtest.h>

namespace tabrelle::desktop {
namespace {

const std::string kToken = "0123456789abcdef0123456789abcdef";

Json wrap(Json m, std::string token = kToken) {
  return Json{{"t", token}, {"m", std::move(m)}};
}

TEST(IpcRequest, ReadsCommandAndArguments) {
  auto request =
      parse_ipc_message(wrap({{"cmd", "vrko_get_setting"}, {"args", {{"key", "k"}}}}), kToken);
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->cmd, "vrko_get_setting");
  EXPECT_EQ(std::get<Json>(request->args), (Json{{"key", "k"}}));

  // Missing and null arguments both come out as an empty object, so a reader of args need not tell
  // them apart.
  for (const Json& m : {Json{{"cmd", "x"}}, Json{{"cmd", "x"}, {"args", nullptr}}}) {
    auto empty = parse_ipc_message(wrap(m), kToken);
    ASSERT_TRUE(empty);
    EXPECT_EQ(std::get<Json>(empty->args), Json::object());
  }
}

TEST(IpcRequest, RefusesCallsWithoutTheSessionToken) {
  const Json m = {{"cmd", "vrko_get_setting"}};
  const Json refused[] = {
      m,                                // posted without the page's wrapper
      wrap(m, ""),                      // empty token
      wrap(m, kToken.substr(1)),        // shorter
      wrap(m, "f" + kToken.substr(1)),  // one character differs
      Json{{"t", 12}, {"m", m}},        // wrong type
      Json("text"),
      Json(),
  };
  for (const auto& message : refused) {
    auto request = parse_ipc_message(message, kToken);
    ASSERT_FALSE(request) << message.dump();
    EXPECT_EQ(request.error(), kForeignCallText);
  }
  // The two empty tokens are equal, yet the call is refused: an empty session token must not match
  // an empty one that was sent.
  EXPECT_FALSE(parse_ipc_message(wrap(m, ""), ""));
}

TEST(IpcRequest, RejectsMalformedCalls) {
  // The token is right in each case, so the refusal comes from the call itself: not an object, no
  // cmd, or a cmd that is not a string.
  for (const Json& m : {Json("x"), Json::object(), Json{{"cmd", 5}}, Json{{"cmd", nullptr}}}) {
    auto request = parse_ipc_message(wrap(m), kToken);
    EXPECT_FALSE(request) << m.dump();
  }
}

TEST(IpcRequest, TokensAreFreshAndTheScriptKeepsThemInAClosure) {
  const std::string a = new_bridge_token(), b = new_bridge_token();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  const std::string script = bridge_bootstrap_script(a);
  EXPECT_NE(script.find(a), std::string::npos);
  EXPECT_NE(script.find("messageHandlers"), std::string::npos);
}

}  // namespace
}  // namespace tabrelle::desktop
