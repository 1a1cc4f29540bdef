// Native events in the real application: each payload reaches the page as
// parsed JSON on its own, and an event the page cannot take is lost alone
// and named in the log. (A "__proto__" member and a payload too deep for the
// page are covered by the event script's tests in the same engine: page
// script cannot send either through the bridge.)
#include <gtest/gtest.h>

#include "page_app_fixture.h"

namespace tabrelle::apptest {
namespace {

TEST_F(PageApp, EachEventIsParsedOnItsOwnAndABadOneIsLostAlone) {
  auto got = session->execute_async(std::string(kCallHelper) + R"JS(
    const received = [];
    window.__tabrelle_emit = (name, payload) => {
      received.push([name, payload]);
      if (received.length === 3) done(received);
    };
    // The page cannot take one payload: its parse fails.
    const parse = JSON.parse;
    JSON.parse = (text, reviver) => {
      if (String(text).includes('poison')) throw new Error('poison refused');
      return parse(text, reviver);
    };
    (async () => {
      await call('plugin:event|emit', { event: 'app-event', payload: { n: 1 } });
      await call('plugin:event|emit', { event: 'app-event', payload: { n: 2 } });
      await call('plugin:event|emit', { event: 'app-event-bad', payload: 'poison' });
      await call('plugin:event|emit', { event: 'app-event', payload: [3] });
    })();
  )JS");
  EXPECT_EQ(got, Json::parse(R"([["app-event",{"n":1}],["app-event",{"n":2}],["app-event",[3]]])"))
      << got.dump();
  const auto log = home.root() / "data" / "com.tabrelle.desktop" / "logs" / "Tabrelle.log";
  EXPECT_TRUE(wait_until(
      [&] {
        return read_text(log).find("event app-event-bad was dropped: Error: poison refused") !=
               std::string::npos;
      },
      kPatience))
      << read_text(log);
}

}  // namespace
}  // namespace tabrelle::apptest
