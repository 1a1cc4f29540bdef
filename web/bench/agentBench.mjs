// One agent batch of 10,000 cell edits in Chromium, on the release page with a
// scripted native side: 100 set_range calls of 100 cells (10 rows × 10 columns,
// the size a model sends) and one set_range of 10,000 cells, each timed from
// the first tool call to the last read-back answer, against a snapshot load of
// the same values (with the page's longest stall during each); and the Undo of the 10,000-cell batch, accepted, from the
// click to the grid painted, against the grid handle writing the same cells
// directly (min, median and max over the rounds, with the load average).
// Not part of `npm test`. Usage (from web/, after
// `npm run build`): node bench/agentBench.mjs
import { chromium } from 'playwright-core';
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, resolve } from 'node:path';
import { runAgentBatch, setRangeCalls, snapshotLoadMs } from './agentCases.mjs';
import { agentBatchFigure, batchUndoFigure } from './agentFigures.mjs';

const ROUNDS = 5;
// BENCH_UNDO_ONLY=1 measures the undo alone.
const undoOnly = process.env.BENCH_UNDO_ONLY === '1';
const dist = resolve(import.meta.dirname, '../dist-test');
const types = { '.js': 'text/javascript', '.css': 'text/css', '.html': 'text/html', '.svg': 'image/svg+xml' };
const server = createServer(async (req, res) => {
  const path = new URL(req.url, 'http://x').pathname;
  const file = join(dist, path === '/' || !extname(path) ? 'index.html' : path);
  try {
    res.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' }).end(await readFile(file));
  } catch {
    res.writeHead(404).end();
  }
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));

// The native side: every command answers at once (settings empty, no sessions).
const bridge = `(() => {
  const answers = { vrko_get_setting: '', spreadsheet_session_list: [], spreadsheet_session_get_messages: [],
    spreadsheet_session_append_message: 1, generate_session_title: '' };
  let nextEventId = 1;
  window.webkit = { messageHandlers: { ipc: { async postMessage(m) {
    if (m.cmd === 'plugin:event|listen') return nextEventId++;
    return m.cmd in answers ? answers[m.cmd] : null;
  } } } };
})();`;

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--headless', '--disable-gpu', '--disable-background-networking', '--no-first-run'],
});
try {
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  await page.addInitScript(bridge);
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.getByTestId('empty-state').getByRole('button').first().click();
  await page.waitForFunction(() => window.__tabrelle_automation?.grid()?.getSheetNames().length > 0, null, { timeout: 60_000 });

  const cases = { '100 set_range calls of 100 cells': setRangeCalls(100, 10, 10), 'one set_range of 10,000 cells': setRangeCalls(1, 1000, 10) };
  const times = Object.fromEntries(Object.keys(cases).map((k) => [k, []]));
  const baseline = [];
  for (let round = 0; round < (undoOnly ? 0 : ROUNDS); round++) {
    baseline.push(await page.evaluate(`(${snapshotLoadMs})(10000)`));
    for (const [name, inputs] of Object.entries(cases)) {
      const run = await page.evaluate(`(${runAgentBatch})(${JSON.stringify({ inputs, emit: true, prompt: `bench ${round}` })})`);
      if (!run.lastCellOk) throw new Error(`${name}: the last cell did not land`);
      times[name].push(run);
    }
  }
  for (const [name, list] of Object.entries(undoOnly ? {} : times)) {
    console.log(agentBatchFigure({ agent: name, engine: 'chromium', runs: list, baselines: baseline }));
  }

  const [call] = cases['one set_range of 10,000 cells'];
  const runInPage = (fn, arg) => page.evaluate(`(${fn})(${JSON.stringify(arg)})`);
  console.log(await batchUndoFigure({ engine: 'chromium', rounds: ROUNDS, call, emit: true, runInPage }));
} finally {
  await browser.close();
  server.close();
}
