// What a hostile script or message inside the page can try on the real
// application: leave the page's origin, or post a message nested too deep to
// read. The page stays where it is, and every call gets an answer.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "page_app_fixture.h"

namespace tabrelle::apptest {
namespace {

using namespace std::chrono_literals;

TEST_F(PageApp, TheMainFrameDoesNotLeaveThePagesOrigin) {
  for (const char* target : {"about:blank", "about:srcdoc", "data:text/html,hi"}) {
    session->execute("location.href = arguments[0]; return null;", Json::array({target}));
    // Give a navigation time to happen, then ask the page that should still be there.
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(is_page_url(session->get("/url"))) << target << ": " << session->get("/url").dump();
    auto answered = session->execute_async(std::string(kCallHelper) + R"JS(
      call('spreadsheet_session_list', {}).then(done);
    )JS");
    EXPECT_TRUE(answered.contains("ok")) << target << ": " << answered.dump();
  }
}

TEST_F(PageApp, AMessageNestedTooDeepIsAnsweredWithTheRefusal) {
  for (const int depth : {20'000, 200'000}) {
    auto answered = session->execute_async(std::string(kCallHelper) + R"JS(
      let deep = {};
      for (let i = 0; i < arguments[0]; i++) deep = { d: deep };
      call('spreadsheet_session_list', { deep }).then(done);
    )JS",
                                           Json::array({depth}));
    ASSERT_TRUE(answered.contains("err")) << depth << ": " << answered.dump();
    EXPECT_NE(answered["err"].get<std::string>().find("refused"), std::string::npos)
        << depth << ": " << answered.dump();
  }
  // The bridge still answers afterwards.
  auto answered = session->execute_async(std::string(kCallHelper) + R"JS(
    call('spreadsheet_session_list', {}).then(done);
  )JS");
  EXPECT_TRUE(answered.contains("ok")) << answered.dump();
}

}  // namespace
}  // namespace tabrelle::apptest
