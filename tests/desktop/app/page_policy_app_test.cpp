// The real application's page as a person sees it: the stylesheet applies,
// and the content policy refuses foreign and evaluated script while the page
// itself keeps working.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <thread>

#include "page_app_fixture.h"

namespace tabrelle::apptest {
namespace {

using namespace std::chrono_literals;

// Before the scheme handler kept the content type among its headers, WebKit
// refused the stylesheet ("nosniff" without a type) and the page was drawn bare.
TEST_F(PageApp, TheStylesheetAndTheThemeApply) {
  auto styles = session->execute_async(R"JS(
    const done = arguments[arguments.length - 1];
    const read = () => {
      const sheet = [...document.styleSheets].find((s) => (s.href || '').includes('/assets/'));
      const root = getComputedStyle(document.documentElement);
      const body = getComputedStyle(document.body);
      return {
        stylesheetRules: sheet ? sheet.cssRules.length > 0 : 'no stylesheet',
        textColorVariable: root.getPropertyValue('--text-default-color').trim(),
        rootHeight: getComputedStyle(document.getElementById('root')).height === body.height,
        bodyBackground: body.backgroundColor,
        bodyFont: body.fontFamily.split(',')[0],
        theme: document.body.getAttribute('data-theme'),
      };
    };
    // The theme is applied once React has rendered.
    const poll = (n) => { const r = read(); if (r.theme || n === 0) done(r); else setTimeout(() => poll(n - 1), 100); };
    poll(100);
  )JS");
  EXPECT_EQ(styles, Json({{"stylesheetRules", true},
                          {"textColorVariable", "#555555"},
                          {"rootHeight", true},
                          {"bodyBackground", "rgb(255, 255, 255)"},
                          {"bodyFont", "-apple-system"},
                          {"theme", "light"}}))
      << styles.dump();
  EXPECT_TRUE(screenshot("page.png"));
}

// Page script cannot evaluate strings, load script from another origin, add
// inline script or run a javascript: link; the page's own script still runs.
TEST_F(PageApp, TheContentPolicyRefusesForeignAndEvaluatedScript) {
  httplib::Server foreign;
  foreign.Get("/x.js", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("window.__foreignRan = true;", "text/javascript");
  });
  const int port = foreign.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { foreign.listen_after_bind(); });
  auto refused = session->execute_async(R"JS(
    const done = arguments[arguments.length - 1];
    const port = arguments[0];
    const violations = [];
    document.addEventListener('securitypolicyviolation', (e) => violations.push(e.blockedURI));
    const attempt = (f) => { try { f(); return 'ran'; } catch (e) { return e.name; } };
    const evalResult = attempt(() => eval('1 + 1'));
    const functionResult = attempt(() => new Function('return 2')());
    const inline = document.createElement('script');
    inline.textContent = 'window.__inlineRan = true;';
    document.body.appendChild(inline);
    const link = document.createElement('a');
    link.id = 'js-link';
    link.href = 'javascript:window.__linkRan = true';
    link.textContent = 'run';
    link.style.cssText = 'position:fixed;top:10px;left:10px;z-index:100000;font-size:30px';
    document.body.appendChild(link);
    const s = document.createElement('script');
    s.src = 'http://127.0.0.1:' + port + '/x.js';
    const finish = (loaded) => done({ evalResult, functionResult, loaded,
        foreign: window.__foreignRan === true, inline: window.__inlineRan === true, violations });
    s.onerror = () => finish(false);
    s.onload = () => finish(true);
    document.head.appendChild(s);
  )JS",
                                        Json::array({port}));
  foreign.stop();
  serving.join();
  EXPECT_EQ(
      refused,
      Json({{"evalResult", "EvalError"},
            {"functionResult", "EvalError"},
            {"loaded", false},
            {"foreign", false},
            {"inline", false},
            {"violations", Json::array({"eval", "eval", "inline",
                                        "http://127.0.0.1:" + std::to_string(port) + "/x.js"})}}))
      << refused.dump();

  const std::string link = session->find("#js-link");
  ASSERT_FALSE(link.empty());
  ASSERT_TRUE(session->click(link));
  EXPECT_FALSE(wait_until(
      [&] { return session->execute("return window.__linkRan === true;") == true; }, 500ms));
  EXPECT_TRUE(is_page_url(session->get("/url"))) << session->get("/url").dump();

  // The page's own module script ran: it installed the event dispatcher.
  EXPECT_EQ(session->execute("return typeof window.__tabrelle_emit;"), "function");
}

// The grid kit runs under the policy: a new blank workbook draws its grid
// without a single refused script, style or worker.
TEST_F(PageApp, ANewWorkbookGridDrawsUnderThePolicy) {
  session->execute(R"JS(
    window.__violations = [];
    document.addEventListener('securitypolicyviolation',
        (e) => window.__violations.push(e.violatedDirective + ' ' + e.blockedURI));
  )JS");
  ASSERT_TRUE(session->click_button_when_shown("New blank"));
  EXPECT_TRUE(wait_until(
      [&] { return session->execute("return document.querySelectorAll('canvas').length;") > 0; },
      kPatience));
  // Give the grid's deferred work (fonts, formula engine) time to run into the policy.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(session->execute("return window.__violations;"), Json::array());
  EXPECT_TRUE(screenshot("grid.png"));
}

}  // namespace
}  // namespace tabrelle::apptest
