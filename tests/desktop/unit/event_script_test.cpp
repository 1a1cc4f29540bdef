#include "desktop/logic/event_script.h"

#include <gtest/gtest.h>

namespace tabrelle::desktop {
namespace {

TEST(EventScript, CallsTheDispatcherInOrderWithEscapedNames) {
  const std::string script = emit_script({{"spreadsheet:event", R"({"kind":"started"})"},
                                          {"quote\"</script>", "null"},
                                          {"update-available", "[1,2]"}});
  const auto first = script.find(R"(emit("spreadsheet:event",{"kind":"started"}))");
  const auto second = script.find(R"(emit("quote\"</script>",null))");
  const auto third = script.find(R"(emit("update-available",[1,2]))");
  ASSERT_NE(first, std::string::npos) << script;
  ASSERT_NE(second, std::string::npos) << script;
  ASSERT_NE(third, std::string::npos) << script;
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  // Each call is guarded so a throwing handler does not stop the next event:
  // three guards, each opening right before its call.
  std::size_t guards = 0;
  for (auto at = script.find("try{"); at != std::string::npos; at = script.find("try{", at + 1)) {
    EXPECT_EQ(script.compare(at, 9, "try{emit("), 0) << script.substr(at);
    ++guards;
  }
  EXPECT_EQ(guards, 3u) << script;
}

}  // namespace
}  // namespace tabrelle::desktop
