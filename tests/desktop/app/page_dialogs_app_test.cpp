// The dialog plugin's page script in the real application: the page's alert
// and confirm open native dialogs, and confirm answers asynchronously.
#include <gtest/gtest.h>

#include "page_app_fixture.h"

namespace tabrelle::apptest {
namespace {

TEST_F(PageApp, AlertAndConfirmOpenNativeDialogs) {
  X11Probe x11;
  ASSERT_EQ(x11.dialogs_viewable(app_pid), 0);

  // confirm answers with a Promise at once, while its dialog is open.
  auto asked = session->execute(R"JS(
    const answer = window.confirm('Discard the draft?');
    window.__confirmed = 'pending';
    answer.then((v) => { window.__confirmed = v; });
    return { promise: answer instanceof Promise, own: !/\[native code\]/.test(String(window.confirm)) };
  )JS");
  EXPECT_EQ(asked, Json({{"promise", true}, {"own", true}})) << asked.dump();
  ASSERT_TRUE(wait_until([&] { return x11.dialogs_viewable(app_pid) == 1; }, kPatience));
  EXPECT_EQ(session->execute("return window.__confirmed;"), "pending");

  // Closed from its title bar, the confirmation answers false.
  ASSERT_TRUE(x11.close_dialogs(app_pid));
  EXPECT_TRUE(wait_until(
      [&] { return session->execute("return window.__confirmed;") == Json(false); }, kPatience))
      << session->execute("return window.__confirmed;").dump();
  EXPECT_TRUE(wait_until([&] { return x11.dialogs_viewable(app_pid) == 0; }, kPatience));

  // Return presses the default button, OK: the confirmation answers true.
  session->execute(R"JS(
    window.__confirmed = 'pending';
    window.confirm('Replace the file?').then((v) => { window.__confirmed = v; });
  )JS");
  ASSERT_TRUE(wait_until([&] { return x11.dialogs_viewable(app_pid) == 1; }, kPatience));
  ASSERT_TRUE(x11.press_return_in_dialogs(app_pid));
  EXPECT_TRUE(wait_until(
      [&] { return session->execute("return window.__confirmed;") == Json(true); }, kPatience))
      << session->execute("return window.__confirmed;").dump();
  EXPECT_TRUE(wait_until([&] { return x11.dialogs_viewable(app_pid) == 0; }, kPatience));

  // alert returns at once and shows its message in a native dialog.
  EXPECT_EQ(session->execute("return String(window.alert('Saved.'));"), "undefined");
  ASSERT_TRUE(wait_until([&] { return x11.dialogs_viewable(app_pid) == 1; }, kPatience));
  ASSERT_TRUE(x11.close_dialogs(app_pid));
  EXPECT_TRUE(wait_until([&] { return x11.dialogs_viewable(app_pid) == 0; }, kPatience));
}

}  // namespace
}  // namespace tabrelle::apptest
