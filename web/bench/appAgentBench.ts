// The agent and the grid in the real application (WebKitGTK, driven over
// WebDriver), against a model service faked on 127.0.0.1 with the service's
// event-stream format:
//  1. 10,000 cell edits through the grid handle against a snapshot load of the
//     same values (the grid bench's cases);
//  2. one agent batch of 10,000 cell edits (100 set_range calls of 100 cells,
//     and one set_range of 10,000 cells), from the first tool call reaching
//     the page to the page's last read-back answer, with the old state
//     recorded, against a snapshot load of the same values, and the page's
//     longest stall meanwhile against the snapshot load's; the service also
//     times it from writing the first tool call to receiving the answers;
//  3. the Undo of the 10,000-cell batch, accepted, from the click on the
//     card to the grid painted, against the grid handle writing the same
//     cells directly (min, median and max over the rounds, with the load
//     average);
//  4. streamed text: 1,000 text events, from the service writing each to the
//     page receiving it (the transport alone, the baseline) and to the text
//     painted in the chat panel (median and 99th percentile); from reaching
//     the page to painted against the engine alone (the same pieces at the
//     same pace appended to a bare text node in the same web view), and the
//     same page in Chromium with the events raised in the page.
//
// Usage (from web/, after `npm run build` and a test build of the application):
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1200x24" \
//     npx vite-node bench/appAgentBench.ts -- <path of the test-build executable>
// BENCH_STREAM_ONLY=1 measures the streamed text alone, BENCH_UNDO_ONLY=1 the undo alone.
import { createServer, type ServerResponse } from 'node:http';
import { rmSync } from 'node:fs';
import { resolve } from 'node:path';
import { performance } from 'node:perf_hooks';
import { launchBrowser } from '../e2e/support/browser';
import { serveFolder } from '../e2e/support/staticServer';
import { newDriver, privateHome } from './appDriver';
import { median, runAgentBatch, setRangeCalls, snapshotLoadMs } from './agentCases.mjs';
import { agentBatchFigure, batchUndoFigure } from './agentFigures.mjs';
import { gridEditLines, measureGridEdits } from './gridCases.mjs';

const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 3);
const streamOnly = process.env.BENCH_STREAM_ONLY === '1';
const undoOnly = process.env.BENCH_UNDO_ONLY === '1';
const TEXT_EVENTS = 1000;
const TEXT_PACE_MS = 5;
const app = process.argv.slice(2).filter((a) => a !== '--')[0];
if (!app) throw new Error('give the path of the test-build executable');

// ---- the fake model service ------------------------------------------------

const epochMs = () => performance.timeOrigin + performance.now();
const serviceTimes = { firstToolCall: 0, answersArrived: 0, textSent: [] as number[] };
type Input = Record<string, unknown>;

function frame(res: ServerResponse, event: Record<string, unknown>) {
  res.write(`event: ${event.type}\ndata: ${JSON.stringify(event)}\n\n`);
}
function start(res: ServerResponse) {
  res.writeHead(200, { 'content-type': 'text/event-stream' });
  frame(res, { type: 'message_start', message: { id: 'msg_bench', type: 'message', role: 'assistant', content: [], model: 'claude-sonnet-4-6', stop_reason: null, stop_sequence: null, usage: { input_tokens: 10, output_tokens: 1 } } });
}
function end(res: ServerResponse, stopReason: string) {
  frame(res, { type: 'message_delta', delta: { stop_reason: stopReason, stop_sequence: null }, usage: { output_tokens: 10 } });
  frame(res, { type: 'message_stop' });
  res.end();
}
function text(res: ServerResponse, index: number, pieces: string[]) {
  frame(res, { type: 'content_block_start', index, content_block: { type: 'text', text: '' } });
  for (const piece of pieces) frame(res, { type: 'content_block_delta', index, delta: { type: 'text_delta', text: piece } });
  frame(res, { type: 'content_block_stop', index });
}
function toolUse(res: ServerResponse, index: number, id: string, input: Input) {
  frame(res, { type: 'content_block_start', index, content_block: { type: 'tool_use', id, name: 'set_range', input: {} } });
  frame(res, { type: 'content_block_delta', index, delta: { type: 'input_json_delta', partial_json: JSON.stringify(input) } });
  frame(res, { type: 'content_block_stop', index });
}

const benchCalls: Record<string, Input[]> = {
  'bench calls': setRangeCalls(100, 10, 10),
  'bench one': setRangeCalls(1, 1000, 10),
};

const service = createServer((req, res) => {
  let body = '';
  req.on('data', (chunk) => (body += chunk));
  req.on('end', async () => {
    const request = JSON.parse(body);
    if (request.stream !== true) {
      res.writeHead(200, { 'content-type': 'application/json' }).end(
        JSON.stringify({ id: 'msg_title', type: 'message', role: 'assistant', model: 'claude-haiku-4-5', content: [{ type: 'text', text: 'Bench' }], stop_reason: 'end_turn', stop_sequence: null, usage: { input_tokens: 1, output_tokens: 1 } }),
      );
      return;
    }
    const last = request.messages.at(-1);
    const answering = Array.isArray(last.content) && last.content.some((b: { type: string }) => b.type === 'tool_result');
    if (answering) {
      serviceTimes.answersArrived = performance.now();
      start(res);
      text(res, 0, ['Done.']);
      end(res, 'end_turn');
      return;
    }
    const prompt = JSON.stringify(last.content).split('# User request\\n').at(-1) ?? '';
    const calls = Object.entries(benchCalls).find(([name]) => prompt.startsWith(name))?.[1];
    start(res);
    if (calls) {
      serviceTimes.firstToolCall = performance.now();
      calls.forEach((input, i) => toolUse(res, i, `toolu_${i}`, input));
      end(res, 'tool_use');
      return;
    }
    // Streamed text: numbered pieces at a steady pace.
    frame(res, { type: 'content_block_start', index: 0, content_block: { type: 'text', text: '' } });
    serviceTimes.textSent = [];
    for (let i = 0; i < TEXT_EVENTS; i++) {
      serviceTimes.textSent.push(epochMs());
      frame(res, { type: 'content_block_delta', index: 0, delta: { type: 'text_delta', text: `[${i}]` } });
      await new Promise((r) => setTimeout(r, TEXT_PACE_MS));
    }
    frame(res, { type: 'content_block_stop', index: 0 });
    end(res, 'end_turn');
  });
});
await new Promise<void>((r) => service.listen(0, '127.0.0.1', r));
const serviceUrl = `http://127.0.0.1:${(service.address() as { port: number }).port}`;

// ---- page scripts (WebDriver's execute/async form) ---------------------------

const call = (fn: string, arg: unknown) => `
  const done = arguments[arguments.length - 1];
  (${fn})(${JSON.stringify(arg)}).then(done, (e) => done({ error: String(e && e.stack || e) }));
`;

// Stamps, for each numbered piece, when the page received it and when the
// chat panel painted it: after the frame that draws the change. A change made
// in an animation-frame callback is drawn by that frame, any other change by
// the next one; a timer set during a frame runs after its drawing.
const WATCH_TEXT = `
  const done = arguments[arguments.length - 1];
  const received = [], painted = [];
  const epoch = () => performance.timeOrigin + performance.now();
  const emit = window.__tabrelle_emit;
  window.__tabrelle_emit = (event, payload) => {
    if (payload && payload.kind === 'text_delta') {
      const m = /^\\[(\\d+)\\]$/.exec(payload.delta);
      if (m) received[Number(m[1])] = epoch();
    }
    emit(event, payload);
  };
  let seen = 0;
  const thread = document.querySelector('[data-testid="chat-thread"]');
  const raf = window.requestAnimationFrame.bind(window);
  const check = (inFrame) => {
    const reply = [...thread.querySelectorAll('[data-testid="agent-reply"]')].at(-1);
    if (!reply) return;
    const text = reply.textContent;
    const fresh = [];
    while (text.includes('[' + seen + ']')) fresh.push(seen++);
    const stamp = () => setTimeout(() => { const t = epoch(); for (const i of fresh) painted[i] = t; }, 0);
    if (fresh.length) (inFrame ? stamp() : raf(stamp));
  };
  const observer = new MutationObserver(() => check(false));
  observer.observe(thread, { subtree: true, childList: true, characterData: true });
  // Changes made by a frame callback are taken before the callback returns.
  window.requestAnimationFrame = (callback) => raf((time) => {
    try {
      callback(time);
    } finally {
      if (observer.takeRecords().length > 0) check(true);
    }
  });
  // The page's frames meanwhile: the floor of any paint is the next frame.
  const frames = [];
  const tick = (time) => { frames.push(time); if (frames.length < 100000) raf(tick); };
  raf(tick);
  window.__textStamps = { received, painted, frames };
  done(true);
`;

// The page's frame interval while nothing changes (median and 99th percentile of 120 frames).
const FRAME_INTERVAL = `
  const done = arguments[arguments.length - 1];
  const stamps = [];
  const step = (t) => { stamps.push(t); if (stamps.length <= 120) requestAnimationFrame(step); else {
    const gaps = stamps.slice(1).map((t, i) => t - stamps[i]).sort((a, b) => a - b);
    done({ median: Math.round(gaps[gaps.length >> 1] * 10) / 10, p99: Math.round(gaps[Math.floor(gaps.length * 0.99)] * 10) / 10 });
  } };
  requestAnimationFrame(step);
`;
const SEND_PROMPT = (prompt: string) => `
  const done = arguments[arguments.length - 1];
  const input = document.querySelector('[data-testid="prompt-input"]');
  Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(input, ${JSON.stringify(prompt)});
  input.dispatchEvent(new Event('input', { bubbles: true }));
  setTimeout(() => { document.querySelector('[data-testid="send-button"]').click(); done(true); }, 50);
`;

const WAIT_BATCH_END = `
  const done = arguments[arguments.length - 1];
  const t0 = performance.now();
  const poll = () => {
    const running = document.querySelector('[data-testid="stop-button"]');
    if (!running && window.__textStamps.painted.length >= ${TEXT_EVENTS}) setTimeout(() => done(true), 200);
    else if (performance.now() - t0 > 110000) done(false);
    else setTimeout(poll, 50);
  };
  setTimeout(poll, 500);
`;

// The engine alone: the same numbered pieces at the same pace, each appended
// to a bare text node in the thread as it comes, stamped painted after the
// next frame as the chat's text is. The floor of any page in this engine.
const BARE_TEXT = `
  const done = arguments[arguments.length - 1];
  const box = document.createElement('div');
  box.style.cssText = 'white-space: pre-wrap; overflow-wrap: anywhere; font-size: 13px';
  const node = document.createTextNode('');
  box.appendChild(node);
  document.querySelector('[data-testid="chat-thread"]').appendChild(box);
  const epoch = () => performance.timeOrigin + performance.now();
  const gaps = [];
  let i = 0;
  const next = () => {
    if (i === ${TEXT_EVENTS}) {
      setTimeout(() => { box.remove(); done(gaps); }, 300);
      return;
    }
    const received = epoch();
    node.appendData('[' + i++ + ']');
    requestAnimationFrame(() => setTimeout(() => gaps.push(epoch() - received), 0));
    setTimeout(next, ${TEXT_PACE_MS});
  };
  next();
`;

// The native side in Chromium: settings empty, no sessions; a turn streams
// the numbered pieces from the page itself at the service's pace.
const CHROMIUM_BRIDGE = `(() => {
  const answers = { vrko_get_setting: '', spreadsheet_session_list: [], spreadsheet_session_get_messages: [],
    spreadsheet_session_append_message: 1, generate_session_title: '' };
  let nextEventId = 1;
  const emit = (payload) => window.__tabrelle_emit('spreadsheet:event', payload);
  const stream = (ids) => {
    emit({ kind: 'started', ...ids });
    let i = 0;
    const next = () => {
      if (i < ${TEXT_EVENTS}) {
        emit({ kind: 'text_delta', ...ids, delta: '[' + i++ + ']' });
        setTimeout(next, ${TEXT_PACE_MS});
      } else {
        emit({ kind: 'done', ...ids, stop_reason: 'end_turn', input_tokens: 1, output_tokens: 1, cache_read_tokens: 0, cache_creation_tokens: 0 });
      }
    };
    next();
  };
  window.webkit = { messageHandlers: { ipc: { async postMessage(m) {
    if (m.cmd === 'plugin:event|listen') return nextEventId++;
    if (m.cmd === 'spreadsheet_agent_turn') setTimeout(() => stream({ tab_id: m.args.tabId, batch_id: m.args.batchId }), 50);
    return m.cmd in answers ? answers[m.cmd] : null;
  } } } };
})();`;

const percentile = (list: number[], p: number) => [...list].sort((a, b) => a - b)[Math.min(list.length - 1, Math.floor(list.length * p))];
const round1 = (n: number) => Math.round(n * 10) / 10;
const spread = (list: number[]) => ({ median: round1(median(list)), p99: round1(percentile(list, 0.99)), events: list.length });
const pageToPainted = (stamps: { received: number[]; painted: number[] }) =>
  stamps.received.flatMap((at, i) => (at && stamps.painted[i] ? [stamps.painted[i] - at] : []));

/** The same page in Chromium: from a piece reaching the page to painted, and the engine alone. */
async function streamInChromium(): Promise<Record<string, unknown>> {
  const server = await serveFolder(resolve(import.meta.dirname, '../dist-test'));
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage({ viewport: { width: 1200, height: 720 } });
    await page.addInitScript(CHROMIUM_BRIDGE);
    await page.goto(server.url + '/');
    await page.getByTestId('empty-state').getByRole('button').first().click();
    await page.waitForFunction(() => (window as any).__tabrelle_automation?.grid()?.getSheetNames().length > 0, null, { timeout: 60_000 }); // eslint-disable-line @typescript-eslint/no-explicit-any
    await page.waitForTimeout(1500);
    // The driver's scripts, called as WebDriver calls them: the last argument answers.
    const run = (script: string) => page.evaluate(`new Promise((answer) => (function () { ${script} })(answer))`) as Promise<any>; // eslint-disable-line @typescript-eslint/no-explicit-any
    const bare: number[] = await run(BARE_TEXT);
    await run(WATCH_TEXT);
    await run(SEND_PROMPT('stream text'));
    if (!(await run(WAIT_BATCH_END))) throw new Error('the streamed text did not finish in Chromium');
    const stamps = await run('arguments[arguments.length - 1](window.__textStamps);');
    return { pageToPaintedMs: spread(pageToPainted(stamps)), bareEngineMs: spread(bare) };
  } finally {
    await browser.close();
    await server.close();
  }
}

// ---- the run -------------------------------------------------------------------

const { home, env } = privateHome({ TABRELLE_TEST_CLAUDE_API_BASE: serviceUrl });
const driver = newDriver(env);
try {
  await driver.start(resolve(app));
  await driver.run(`
    const done = arguments[arguments.length - 1];
    const ipc = window.webkit.messageHandlers.ipc;
    (async () => {
      await ipc.postMessage({ cmd: 'vrko_set_setting', args: { key: 'api_choice', value: 'claude' } });
      await ipc.postMessage({ cmd: 'vrko_set_setting', args: { key: 'api_key_claude', value: 'sk-ant-api03-bench' } });
      const start = Date.now();
      const click = () => {
        const button = [...document.querySelectorAll('button')].find((b) => b.innerText.includes('New blank'));
        if (button) { button.click(); done(true); } else if (Date.now() - start > 30000) done(false); else setTimeout(click, 100);
      };
      click();
    })();
  `);
  await driver.run(`
    const done = arguments[arguments.length - 1];
    const ready = () => { const g = window.__tabrelle_automation && window.__tabrelle_automation.grid(); return g && g.getSheetNames().length > 0; };
    const wait = () => (ready() ? setTimeout(() => done(true), 1500) : setTimeout(wait, 50));
    wait();
  `);

  // 1. Grid edits against a snapshot load.
  if (!streamOnly && !undoOnly) await gridAndBatchFigures();
  if (!streamOnly) await undoFigures();
  if (!undoOnly) await streamFigures();
  async function gridAndBatchFigures() {
  const edits = await driver.run(`
    const done = arguments[arguments.length - 1];
    window.__grid = () => window.__tabrelle_automation.grid();
    (${measureGridEdits})(10000, ${ROUNDS}).then(done, (e) => done({ error: String(e) }));
  `);
  if (edits.error) throw new Error(edits.error);
  for (const line of gridEditLines('webkitgtk', edits)) console.log(line);

  // 2. Agent batches through the native side.
  const pageRuns: Record<string, { ms: number; longestStallMs: number }[]> = { 'bench calls': [], 'bench one': [] };
  const serviceMs: Record<string, number[]> = { 'bench calls': [], 'bench one': [] };
  const baseline: { ms: number; longestStallMs: number }[] = [];
  for (let round = 0; round < ROUNDS; round++) {
    baseline.push(await driver.run(call(String(snapshotLoadMs), 10000)));
    for (const name of Object.keys(pageRuns)) {
      const run = await driver.run(call(String(runAgentBatch), { inputs: benchCalls[name], emit: false, prompt: `${name} ${round}` }));
      if (run.error) throw new Error(run.error);
      if (!run.lastCellOk) throw new Error(`${name}: the last cell did not land`);
      pageRuns[name].push(run);
      serviceMs[name].push(Math.round(serviceTimes.answersArrived - serviceTimes.firstToolCall));
    }
  }
  const labels: Record<string, string> = { 'bench calls': '100 set_range calls of 100 cells', 'bench one': 'one set_range of 10,000 cells' };
  for (const name of Object.keys(pageRuns)) {
    const extra = { serviceSideMs: median(serviceMs[name]) };
    console.log(agentBatchFigure({ agent: labels[name], engine: 'webkitgtk', runs: pageRuns[name], baselines: baseline, extra }));
  }

  }

  // 3. The undo of an accepted 10,000-cell batch against the grid's direct write of its cells.
  async function undoFigures() {
    const runInPage = async (fn: (arg: any) => Promise<any>, arg: unknown) => { // eslint-disable-line @typescript-eslint/no-explicit-any
      const answer = await driver.run(call(String(fn), arg));
      if (answer?.error) throw new Error(answer.error);
      return answer;
    };
    console.log(await batchUndoFigure({ engine: 'webkitgtk', rounds: ROUNDS, call: benchCalls['bench one'][0] as never, emit: false, runInPage }));
  }

  // 4. Streamed text; the page's frame interval just before it is the floor of any paint.
  async function streamFigures() {
  const frameMs = await driver.run(FRAME_INTERVAL);
  const bare: number[] = await driver.run(BARE_TEXT);
  await driver.run(WATCH_TEXT);
  await driver.run(SEND_PROMPT('stream text'));
  if (!(await driver.run(WAIT_BATCH_END))) throw new Error('the streamed text did not finish');
  const stamps = await driver.run('const done = arguments[arguments.length - 1]; done(window.__textStamps);');
  // Frame intervals from the watch to the end of the batch.
  const gaps = (stamps.frames as number[]).slice(1).map((t: number, i: number) => t - stamps.frames[i]);
  const streamFrames = { median: round1(median(gaps)), p99: round1(percentile(gaps, 0.99)) };
  const delivered: number[] = [];
  const painted: number[] = [];
  serviceTimes.textSent.forEach((sent, i) => {
    if (stamps.received[i]) delivered.push(stamps.received[i] - sent);
    if (stamps.painted[i]) painted.push(stamps.painted[i] - sent);
  });
  const chromium = await streamInChromium();
  console.log(
    JSON.stringify({
      streamedText: `${TEXT_EVENTS} events, one every ${TEXT_PACE_MS} ms`,
      engine: 'webkitgtk',
      paintedMs: spread(painted),
      baselineDeliveredMs: spread(delivered),
      // From reaching the page to painted (target: one frame, 16 ms, at the 99th percentile),
      // against the engine alone: a bare text node in the same web view.
      pageToPaintedMs: spread(pageToPainted(stamps)),
      bareEngineMs: spread(bare),
      idleFrameIntervalMs: frameMs,
      frameIntervalWhileStreamingMs: streamFrames,
    }),
  );
  console.log(JSON.stringify({ streamedText: `${TEXT_EVENTS} events, one every ${TEXT_PACE_MS} ms`, engine: 'chromium', ...chromium }));
  }
} finally {
  await driver.stop();
  service.close();
  rmSync(home, { recursive: true, force: true });
}
process.exit(0);
