/**
 * A native side for the release page in the browser: installed before the
 * page's scripts, it records every command, answers from a table (null for
 * commands it does not know) and lets the test emit events.
 */
export const scriptedBridgeScript = `(() => {
  const calls = [];
  const answers = {
    'vrko_get_setting': '',
    'spreadsheet_session_list': [],
    'spreadsheet_session_get_messages': [],
    'spreadsheet_session_append_message': 1,
    'generate_session_title': 'Income model',
  };
  let nextEventId = 1;
  const ipc = {
    async postMessage(message) {
      const args = JSON.parse(JSON.stringify(message.args || {}));
      calls.push({ cmd: message.cmd, args, at: performance.now() });
      if (message.cmd === 'plugin:event|listen') return nextEventId++;
      return message.cmd in answers ? answers[message.cmd] : null;
    },
  };
  window.webkit = { messageHandlers: { ipc } };
  window.__bridge = {
    calls,
    answers,
    callsOf: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    emit: (event, payload) => window.__tabrelle_emit(event, payload),
  };
})();`;
