// What a person feels with a big workbook, measured inside the built page: in
// Chromium through Playwright with a scripted native side, and in the real
// application through WebDriver. Serialised with toString(): nothing here may
// use this module's scope.

/**
 * Frame intervals while the visible grid takes `steps` wheel events, one per
 * frame, each scrolling `deltaY` pixels down (0: the grid redraws in place).
 * Starts from the top of the sheet. Answers the median and 95th percentile.
 */
export async function measureScroll({ steps, deltaY }) {
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  const host = [...document.querySelectorAll('[data-grid-host]')].find((h) => h.offsetParent !== null);
  if (!host) return { error: 'no visible grid' };
  const box = host.getBoundingClientRect();
  const x = box.left + box.width / 2;
  const y = box.top + box.height / 2;
  const target = document.elementFromPoint(x, y);
  if (!target || !host.contains(target)) return { error: 'the grid is covered' };
  const wheel = (dy) =>
    target.dispatchEvent(new WheelEvent('wheel', { deltaY: dy, deltaMode: 0, clientX: x, clientY: y, bubbles: true, cancelable: true }));
  // Back to the top, then let the grid settle.
  for (let i = 0; i < 40; i++) wheel(-100000);
  for (let i = 0; i < 10; i++) await frame();
  const stamps = [];
  for (let i = 0; i <= steps; i++) {
    wheel(deltaY);
    stamps.push(await frame());
  }
  const gaps = [];
  for (let i = 1; i < stamps.length; i++) gaps.push(stamps[i] - stamps[i - 1]);
  gaps.sort((a, b) => a - b);
  const at = (p) => gaps[Math.min(gaps.length - 1, Math.floor(gaps.length * p))];
  return { median: Math.round(at(0.5) * 10) / 10, p95: Math.round(at(0.95) * 10) / 10 };
}

/**
 * The baseline of opening a file, in the same page: the xlsx kit's own load
 * of the file's bytes (the kit's browser build, installed as window.ExcelJS)
 * plus the grid's load of the snapshot the open produced, until painted.
 * Needs the file open in the active tab. Replaces that tab's workbook.
 */
export async function openBaselineMs(path) {
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const grid = window.__tabrelle_automation.grid();
  const snapshot = grid.getWorkbookSnapshot();
  const b64 = await window.webkit.messageHandlers.ipc.postMessage({ cmd: 'read_workbook_file', args: { path } });
  const text = atob(b64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  const t0 = performance.now();
  const book = new window.ExcelJS.Workbook();
  await book.xlsx.load(bytes.buffer);
  const kitMs = performance.now() - t0;
  const t1 = performance.now();
  await grid.loadSnapshot(snapshot);
  await frames();
  const snapshotMs = performance.now() - t1;
  return { kitMs: Math.round(kitMs), snapshotMs: Math.round(snapshotMs), ms: Math.round(kitMs + snapshotMs) };
}
