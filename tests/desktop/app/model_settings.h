#pragma once
// The model settings the agent tests start from: the Claude provider with a
// test key (its requests go to the fake service the test names).
#include <gtest/gtest.h>

#include "webdriver_session.h"

namespace tabrelle::apptest {

inline void choose_claude_with_test_key(WebDriverSession& session) {
  const auto stored = session.execute_async(std::string(kCallHelper) + R"JS(
    (async () => [
      await call('vrko_set_setting', { key: 'api_choice', value: 'claude' }),
      await call('vrko_set_setting', { key: 'api_key_claude', value: 'sk-ant-api03-app-test' }),
    ])().then(done, (e) => done(String(e)));
  )JS");
  ASSERT_EQ(stored, nlohmann::json::parse(R"([{"ok":null},{"ok":null}])")) << stored.dump();
}

}  // namespace tabrelle::apptest
