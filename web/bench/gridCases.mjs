// The grid edit measurements, run inside the harness page (Chromium through
// Playwright, WebKitGTK through WebDriver). Serialised with toString(): it must
// not use anything from this module's scope.
export async function measureGridEdits(count, rounds) {
  const g = window.__grid();
  const columns = 10;
  const rows = Math.ceil(count / columns);
  const valueAt = (i) => (i % 3 === 0 ? `text ${i}` : i);
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const blank = () =>
    g.loadSnapshot({
      id: 'bench',
      sheets: { s: { id: 's', name: 'Sheet1', rowCount: Math.max(10000, rows + 100), columnCount: 200, cellData: {} } },
      sheetOrder: ['s'],
    });
  // Each case starts on a blank workbook and ends when the grid has drawn
  // twice after the last write.
  async function timed(run) {
    await blank();
    await frames();
    const t0 = performance.now();
    await run();
    g.getCell('Sheet1', 0, 0);
    await frames();
    return Math.round(performance.now() - t0);
  }

  const cellData = {};
  for (let i = 0; i < count; i++) (cellData[Math.floor(i / columns)] ??= {})[i % columns] = { v: valueAt(i) };
  const block = [];
  for (let r = 0; r < rows; r++) block.push(Array.from({ length: columns }, (_, c) => valueAt(r * columns + c)));
  const calls = 100;
  const rowsPerCall = Math.ceil(rows / calls);
  const cases = {
    snapshotMs: () =>
      g.loadSnapshot({
        id: 'bench',
        sheets: { s: { id: 's', name: 'Sheet1', rowCount: Math.max(10000, rows + 100), columnCount: 200, cellData } },
        sheetOrder: ['s'],
      }),
    rangeMs: () => g.setRangeValues('Sheet1', 0, 0, block),
    rangeCallsMs: () => {
      for (let k = 0; k < calls; k++) g.setRangeValues('Sheet1', k * rowsPerCall, 0, block.slice(k * rowsPerCall, (k + 1) * rowsPerCall));
    },
    setCellMs: () => {
      for (let i = 0; i < count; i++) g.setCell('Sheet1', Math.floor(i / columns), i % columns, valueAt(i));
    },
    // Every write followed by a read of its cell, as the agent's tool execution does.
    setCellReadMs: () => {
      for (let i = 0; i < count; i++) {
        g.setCell('Sheet1', Math.floor(i / columns), i % columns, valueAt(i));
        g.getCell('Sheet1', Math.floor(i / columns), i % columns);
      }
    },
  };
  // Rounds of every case in turn; the median of each case is reported, so a
  // busy moment of the machine does not fall on one case alone.
  const times = Object.fromEntries(Object.keys(cases).map((k) => [k, []]));
  for (let round = 0; round < rounds; round++) for (const [name, run] of Object.entries(cases)) times[name].push(await timed(run));
  const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
  const result = Object.fromEntries(Object.entries(times).map(([k, list]) => [k, median(list)]));
  const check = g.getCell('Sheet1', rows - 1, columns - 1);
  return { count, rounds, ...result, lastCell: check?.value ?? null };
}

/** One printed line per case, each with the snapshot load as its baseline. */
export function gridEditLines(engine, r) {
  const line = (what, ms) =>
    JSON.stringify({ grid: what, engine, edits: r.count, ms, baselineMs: r.snapshotMs, ratio: +(ms / r.snapshotMs).toFixed(2) });
  return [
    line('setRangeValues, one call', r.rangeMs),
    line('setRangeValues, 100 calls', r.rangeCallsMs),
    line('setCell', r.setCellMs),
    line('setCell + getCell each', r.setCellReadMs),
  ];
}
