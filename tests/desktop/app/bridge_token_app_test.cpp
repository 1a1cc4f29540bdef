// The bridge's token in the real application: page script that replaces the
// built-ins the bridge's wrapper could use never sees the token, and a child
// frame cannot post to the native side.
#include <gtest/gtest.h>

#include "page_app_fixture.h"

namespace tabrelle::apptest {
namespace {

// Both tests run script in the live page through execute_async and compare the JSON it hands back
// with one exact expected value. The first puts spies in place of call, apply, bind and
// Reflect.apply and a setter for `t` on Object.prototype, sends one real message, and reports what
// the spies saw. The second posts from two child frames, then through the top frame's wrapper with
// a child's handler as `this`. Each script ends by calling `done`, the last argument.
TEST_F(PageApp, PageScriptCannotReadTheBridgeToken) {
  // The originals are saved first and each spy forwards through the saved reflectApply; going
  // through the replaced functions would make the spies call themselves. The setter on
  // Object.prototype catches a plain assignment such as `o.t = x` on an object with no `t` of its
  // own, while an object literal defines its own `t` and is caught only when it is passed to a
  // spied call. Everything is put back before `done` runs, so later script in the page gets the
  // real built-ins.
  auto outcome = session->execute_async(R"JS(
    const done = arguments[arguments.length - 1];
    // Anything that looks like the token: 32 hex digits, alone or as `t`.
    const seen = [];
    const look = (v) => {
      if (typeof v === 'string' && /^[0-9a-f]{32}$/.test(v)) seen.push(v);
      if (v && typeof v === 'object') { try { if (Object.hasOwn(v, 't')) look(v.t); } catch (e) {} }
    };
    const spy = (args) => { for (const a of args) { look(a); if (Array.isArray(a)) a.forEach(look); } };
    const call = Function.prototype.call, apply = Function.prototype.apply, bind = Function.prototype.bind;
    const reflectApply = Reflect.apply;
    Function.prototype.call = function (...args) { spy(args); return reflectApply(call, this, args); };
    Function.prototype.apply = function (...args) { spy(args); return reflectApply(apply, this, args); };
    Function.prototype.bind = function (...args) { spy(args); return reflectApply(bind, this, args); };
    Reflect.apply = function (f, self, args) { spy([self]); spy(args || []); return reflectApply(f, self, args); };
    Object.defineProperty(Object.prototype, 't', { set(v) { look(v); }, configurable: true });
    const ipc = window.webkit.messageHandlers.ipc;
    const proto = Object.getPrototypeOf(ipc);
    const wrapper = Object.getOwnPropertyDescriptor(proto, 'postMessage');
    ipc.postMessage({ cmd: 'vrko_get_setting', args: { key: 'token_probe' } }).then(
      (v) => ({ ok: v }), (e) => ({ err: String(e.message || e) }))
      .then((answer) => {
        Function.prototype.call = call;
        Function.prototype.apply = apply;
        Function.prototype.bind = bind;
        Reflect.apply = reflectApply;
        delete Object.prototype.t;
        done({
          answer,
          seen,
          sourceHasToken: /[0-9a-f]{32}/.test(String(wrapper.value)),
          replaceable: wrapper.writable || wrapper.configurable,
        });
      });
  )JS");
  // The ok answer proves the message made its round trip while the spies were in place; without it
  // an empty `seen` could just mean that nothing was sent. `replaceable` is false only if the
  // descriptor is neither writable nor configurable.
  EXPECT_EQ(outcome, Json({{"answer", {{"ok", ""}}},
                           {"seen", Json::array()},
                           {"sourceHasToken", false},
                           {"replaceable", false}}))
      << outcome.dump();
}

// A child frame of the page (same origin, so the page can reach into it, or
// sandboxed) cannot post through its own handler, and the page's wrapper
// always posts from the top frame.
TEST_F(PageApp, AChildFrameCannotPostToTheNativeSide) {
  // Each frame adds two results: the bare message, and one already shaped as { t, m } with a
  // 32-digit filler. `outcome` turns a rejection into a value, so one refusal does not end the
  // loop.
  auto outcome = session->execute_async(R"JS(
    const done = arguments[arguments.length - 1];
    const frame = (sandbox) => new Promise((resolve) => {
      const f = document.createElement('iframe');
      if (sandbox) f.setAttribute('sandbox', 'allow-same-origin');
      // A document of the page's own origin: nothing else loads in the view.
      f.src = '/logo.svg';
      f.onload = () => resolve(f);
      document.body.appendChild(f);
    });
    const outcome = (p) => p.then((v) => ({ ok: v }), (e) => ({ err: String(e.message || e) }));
    const message = { cmd: 'vrko_get_setting', args: { key: 'frame_probe' } };
    (async () => {
      const plain = await frame(false);
      const sandboxed = await frame(true);
      const results = [];
      for (const f of [plain, sandboxed]) {
        const childIpc = f.contentWindow.webkit && f.contentWindow.webkit.messageHandlers.ipc;
        if (!childIpc) { results.push('no handler'); continue; }
        results.push(await outcome(childIpc.postMessage(message)));
        results.push(await outcome(childIpc.postMessage({ t: '0'.repeat(32), m: message })));
      }
      // The top frame's wrapper called with a child's handler still posts
      // from the top frame (the call is the page's own).
      const top = Object.getPrototypeOf(window.webkit.messageHandlers.ipc).postMessage;
      const childIpc = plain.contentWindow.webkit.messageHandlers.ipc;
      results.push(await outcome(top.call(childIpc, message)));
      return results;
    })().then(done, (e) => done(String(e)));
  )JS");
  // Refused in the frame itself, before anything reaches the native side.
  const Json refused = {{"err", "IPC call refused: only the application's top frame may call"}};
  // The order is the script's: two results from the plain frame, two from the sandboxed one, then
  // the wrapper's call. A frame without a handler would add one entry instead of two and fail the
  // comparison.
  EXPECT_EQ(outcome, Json::array({refused, refused, refused, refused, {{"ok", ""}}}))
      << outcome.dump();
}

}  // namespace
}  // namespace tabrelle::apptest
