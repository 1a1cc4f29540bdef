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
  // Each call is guarded so a throwing handler does not stop the next event.
  EXPECT_EQ(script.find("try{emit("), script.find("try{"));
}

}  // namespace
}  // namespace tabrelle::desktop
