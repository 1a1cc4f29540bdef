// Agent batch measurements, run inside the release page: in Chromium through
// Playwright with a scripted native side, and in the real application through
// WebDriver. Serialised with toString(): nothing here may use this module's scope.

/**
 * The tool-call inputs of one batch of `calls` set_range calls, each `rows` ×
 * `cols` cells, stacked from A1 down: call k writes rows k·rows .. (k+1)·rows − 1.
 * Cell i (row-major over 10 columns) holds the same value as in the grid bench.
 */
export function setRangeCalls(calls, rows, cols) {
  const valueAt = (i) => (i % 3 === 0 ? `text ${i}` : i);
  const out = [];
  for (let k = 0; k < calls; k++) {
    const values = [];
    for (let r = 0; r < rows; r++) {
      const row = k * rows + r;
      values.push(Array.from({ length: cols }, (_, c) => valueAt(row * cols + c)));
    }
    out.push({ sheet: 'Sheet1', top_left: `A${k * rows + 1}`, values });
  }
  return out;
}

/**
 * Runs one agent batch in the active tab and times it from the first tool
 * call reaching the page to the page's last read-back answer. The page's
 * grid is reset to a blank sheet first. With `emit`, the tool calls are sent
 * as the native side would send them; without, the native side streams them
 * (the real application against the fake model service).
 */
export async function runAgentBatch({ inputs, emit, prompt }) {
  const automation = window.__tabrelle_automation;
  const grid = automation.grid();
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const until = async (test, what, ms = 120_000) => {
    const end = performance.now() + ms;
    while (!test()) {
      if (performance.now() > end) throw new Error(`timed out waiting for ${what}`);
      await new Promise((r) => setTimeout(r, 5));
    }
  };

  // Stamps of the traffic between the page and the native side, installed once.
  if (!window.__benchStamps) {
    const stamps = { toolCalls: [], answers: [], turns: [] };
    window.__benchStamps = stamps;
    const emitEvent = window.__tabrelle_emit;
    window.__tabrelle_emit = (event, payload) => {
      if (event === 'spreadsheet:event' && payload?.kind === 'tool_call') stamps.toolCalls.push(performance.now());
      emitEvent(event, payload);
    };
    // An own property of the handler object: the application's bridge fixes
    // the prototype's. The stamps keep the object (and so the property) alive.
    const ipc = window.webkit.messageHandlers.ipc;
    stamps.ipc = ipc;
    const post = ipc.postMessage.bind(ipc);
    Object.defineProperty(ipc, 'postMessage', { configurable: true, value: (message) => {
      if (message.cmd === 'spreadsheet_tool_result') stamps.answers.push(performance.now());
      const sent = post(message);
      if (message.cmd === 'spreadsheet_agent_turn') stamps.turns.push(message.args);
      return sent;
    } });
  }
  const stamps = window.__benchStamps;
  stamps.toolCalls.length = 0;
  stamps.answers.length = 0;

  await grid.loadSnapshot({
    id: 'bench',
    sheets: { s: { id: 's', name: 'Sheet1', rowCount: 12000, columnCount: 200, cellData: {} } },
    sheetOrder: ['s'],
  });
  await frames();

  // Send the prompt as a person would.
  const input = document.querySelector('[data-testid="prompt-input"]');
  const setValue = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
  setValue.call(input, prompt);
  input.dispatchEvent(new Event('input', { bubbles: true }));
  await until(() => !document.querySelector('[data-testid="send-button"]')?.disabled, 'the send button');
  const turnsBefore = stamps.turns.length;
  // The page's longest stall meanwhile: the longest gap between the turns of a timer loop.
  const stall = { longest: 0, on: true };
  const beat = (last) => setTimeout(() => ((stall.longest = Math.max(stall.longest, performance.now() - last)), stall.on && beat(performance.now())), 0);
  beat(performance.now());
  document.querySelector('[data-testid="send-button"]').click();
  await until(() => stamps.turns.length > turnsBefore, 'the turn');
  const turn = stamps.turns.at(-1);

  if (emit) {
    const ids = { tab_id: turn.tabId, batch_id: turn.batchId };
    window.__tabrelle_emit('spreadsheet:event', { kind: 'started', ...ids });
    inputs.forEach((input, i) =>
      window.__tabrelle_emit('spreadsheet:event', { kind: 'tool_call', ...ids, tool_use_id: `bench-${i}`, name: 'set_range', input }),
    );
  }
  await until(() => stamps.answers.length >= inputs.length, 'the answers');
  const ms = stamps.answers.at(-1) - stamps.toolCalls[0];
  stall.on = false;
  const longestStallMs = Math.round(stall.longest);
  if (emit) {
    window.__tabrelle_emit('spreadsheet:event', {
      kind: 'done',
      tab_id: turn.tabId,
      batch_id: turn.batchId,
      stop_reason: 'end_turn',
      input_tokens: 0,
      output_tokens: 0,
      cache_read_tokens: 0,
      cache_creation_tokens: 0,
    });
  }
  // The batch has ended when the send button is back.
  await until(() => !document.querySelector('[data-testid="stop-button"]'), 'the end of the batch');
  const cells = inputs.reduce((n, call) => n + call.values.length * call.values[0].length, 0);
  const last = inputs.at(-1);
  const lastRow = Number(last.top_left.slice(1)) - 1 + last.values.length - 1;
  const lastCol = last.values[0].length - 1;
  return {
    calls: inputs.length,
    cells,
    ms: Math.round(ms),
    longestStallMs,
    lastCellOk: grid.getCell('Sheet1', lastRow, lastCol)?.value === last.values.at(-1).at(-1),
  };
}

/**
 * After runAgentBatch: accepts the batch on its card, then times its Undo from
 * the click to the grid painted without the batch's cells, against the bare
 * baseline of the grid handle writing the same cells (`call`, the batch's one
 * set_range) directly, to painted. Both end after the drawing of the first
 * frame that finds the grid holding the new state (a timer set in a frame
 * runs after its drawing).
 */
export async function timeBatchUndo(call) {
  const grid = window.__tabrelle_automation.grid();
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const until = async (test, what, ms = 120_000) => {
    const end = performance.now() + ms;
    while (!test()) {
      if (performance.now() > end) throw new Error(`timed out waiting for ${what}`);
      await new Promise((r) => setTimeout(r, 5));
    }
  };
  const card = () => [...document.querySelectorAll('[data-testid="batch-card"]')].at(-1);
  const status = () => card()?.querySelector('[data-testid="batch-status"]')?.textContent;
  const button = (label) => [...card().querySelectorAll('button')].find((b) => b.innerText.trim() === label);
  const lastRow = Number(call.top_left.slice(1)) - 1 + call.values.length - 1;
  const lastCol = call.values[0].length - 1;
  const last = () => grid.getCell(call.sheet, lastRow, lastCol)?.value ?? null;
  const repainted = (test) =>
    new Promise((done) => {
      const tick = () => (test() ? setTimeout(done, 0) : requestAnimationFrame(tick));
      requestAnimationFrame(tick);
    });

  await until(() => status() === 'pending', 'the batch to wait for review');
  button('Accept').click();
  await until(() => status() === 'accepted', 'the accept');
  await frames();

  let t0 = performance.now();
  button('Undo').click();
  await repainted(() => last() === null && grid.getCell(call.sheet, 0, 0)?.value == null);
  const undoMs = performance.now() - t0;
  if (status() !== 'rejected') throw new Error(`the undo left the batch ${status()}`);
  await frames();

  t0 = performance.now();
  grid.setRangeValues(call.sheet, 0, 0, call.values);
  await repainted(() => last() === call.values.at(-1).at(-1));
  const writeMs = performance.now() - t0;
  return { undoMs: Math.round(undoMs), writeMs: Math.round(writeMs) };
}

/** The least, the middle and the largest of a list of numbers. */
export function spreadOf(list) {
  const sorted = [...list].sort((a, b) => a - b);
  return { min: sorted[0], median: sorted[Math.floor(sorted.length / 2)], max: sorted.at(-1) };
}

/** The bare baseline: the same 10,000 values (10 columns) loaded as one snapshot, and the page's longest stall meanwhile. */
export async function snapshotLoadMs(count) {
  const grid = window.__tabrelle_automation.grid();
  const valueAt = (i) => (i % 3 === 0 ? `text ${i}` : i);
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const cellData = {};
  for (let i = 0; i < count; i++) (cellData[Math.floor(i / 10)] ??= {})[i % 10] = { v: valueAt(i) };
  // The page's longest stall meanwhile: the longest gap between the turns of a timer loop.
  const stall = { longest: 0, on: true };
  const beat = (last) => setTimeout(() => ((stall.longest = Math.max(stall.longest, performance.now() - last)), stall.on && beat(performance.now())), 0);
  beat(performance.now());
  const t0 = performance.now();
  await grid.loadSnapshot({
    id: 'bench',
    sheets: { s: { id: 's', name: 'Sheet1', rowCount: 12000, columnCount: 200, cellData } },
    sheetOrder: ['s'],
  });
  grid.getCell('Sheet1', 0, 0);
  await frames();
  const ms = Math.round(performance.now() - t0);
  stall.on = false;
  return { ms, longestStallMs: Math.round(stall.longest) };
}

/** Median of a list of numbers. */
export function median(list) {
  return [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
}
