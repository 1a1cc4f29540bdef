// The workspace with big workbooks, in the real application (WebKitGTK, driven
// over WebDriver) and the same built page in Chromium with the fake native
// side, each figure with its baseline from the same run:
//  - scrolling: frame intervals over 120 wheel steps (and 120 redraws in
//    place, wheel delta 0) on a 100,000-cell sheet, against the same viewport
//    on a 30-cell sheet and on a 10,000-cell sheet, which fills every viewport
//    the steps pass (1,000 rows), and against Chromium on the same page;
//  - opening: the open dialog's answer to the grid painted, for 100,000 and
//    (in the application) 1,000,000 cells, against the xlsx kit's own load of
//    the same bytes plus the grid's load of the snapshot the open produced, in
//    the same web view;
//  - switching between two open tabs;
//  - memory (application only): the proportional set size of all its
//    processes at start, with one 100,000-cell tab opened from a fresh start,
//    after closing it, after the engine's next garbage collection, after
//    opening and closing it again, with the same workbook whose formulas have
//    no results (the grid computes them after the load), and with three tabs.
//
// Usage (from web/, after `npm run build` and a test build of the application):
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1200x24" \
//     npx vite-node bench/workspaceBench.ts -- <path of the test-build executable>
// BENCH_MILLION=0 leaves out the 1,000,000-cell open; BENCH_SCROLL_ONLY=1 measures
// the scrolling alone (quicker, for a change to the grid's drawing);
// BENCH_OPEN_ONLY=1 measures the opening alone, in the application only (for a
// change to the reading of a file); BENCH_MEMORY_ONLY=1 measures the memory
// alone, with each process's share.
// The open dialog is answered by the test build's dialog script, right away, so
// the measured time starts at the answer (plus one bridge round trip).
import { copyFileSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { launchBrowser } from '../e2e/support/browser';
import { installPageBridge } from '../e2e/support/pageBridge';
import { serveFolder } from '../e2e/support/staticServer';
import { newDriver, privateHome } from './appDriver';
import { makeBenchWorkbook } from './makeWorkbook';
import { measureScroll, openBaselineMs } from './viewCases.mjs';

const CELLS = 100_000;
const MILLION = 1_000_000;
const FILLED = 10_000;
const SWITCHES = 10;
const WHEEL_STEPS = 120;
const app = process.argv.slice(2).filter((a) => a !== '--')[0];
if (!app) throw new Error('give the path of the test-build executable');
const scrollOnly = process.env.BENCH_SCROLL_ONLY === '1';
const openOnly = process.env.BENCH_OPEN_ONLY === '1' && !scrollOnly;
const memoryOnly = process.env.BENCH_MEMORY_ONLY === '1' && !scrollOnly && !openOnly;
const withMillion = process.env.BENCH_MILLION !== '0' && !scrollOnly && !memoryOnly;

// Scripts run the same way in both browsers (WebDriver's execute/async form:
// the last argument is the callback).
const PROBE = `
  if (!window.__loaded) {
    window.__loaded = [];
    const log = console.log;
    console.log = function (...args) {
      if (args[0] === '[open] xlsx loaded into tab') window.__loaded.push(performance.now());
      return log.apply(this, args);
    };
  }
`;
const MEASURE_OPEN = `
  const done = arguments[arguments.length - 1];
  ${PROBE}
  const before = window.__loaded.length;
  const button = document.querySelector('button[title="Open existing xlsx (Ctrl+T)"]');
  const t0 = performance.now();
  button.click();
  const poll = () => {
    if (window.__loaded.length > before) {
      requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - t0)));
    } else if (performance.now() - t0 > 110000) done(-1);
    else setTimeout(poll, 2);
  };
  poll();
`;
const MEASURE_SWITCH = `
  const done = arguments[arguments.length - 1];
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  (async () => {
    const tabs = [...document.querySelectorAll('[data-tab-id]')];
    const times = [];
    for (let i = 0; i < ${SWITCHES}; i++) {
      const tab = tabs[i % 2];
      const t0 = performance.now();
      tab.click();
      await frame();
      await frame();
      times.push(performance.now() - t0);
    }
    times.sort((a, b) => a - b);
    done(times[Math.floor(times.length / 2)]);
  })();
`;

// Closes every open tab (a tab's close button shows while the pointer is over it).
const CLOSE_TABS = `
  const done = arguments[arguments.length - 1];
  const next = () => {
    const tab = document.querySelector('[data-tab-id]');
    if (!tab) return done(true);
    tab.dispatchEvent(new MouseEvent('mouseover', { bubbles: true }));
    setTimeout(() => {
      tab.querySelector('[aria-label="Close session"]').click();
      const gone = () => (tab.isConnected ? setTimeout(gone, 20) : next());
      gone();
    }, 100);
  };
  next();
`;

// The xlsx kit's browser build, installed in the page as window.ExcelJS for the open baseline.
const EXCELJS = `
  const done = arguments[arguments.length - 1];
  if (!window.ExcelJS) {
    ${readFileSync(resolve(import.meta.dirname, '../node_modules/exceljs/dist/exceljs.min.js'), 'utf8')}
  }
  done(Boolean(window.ExcelJS));
`;

const call = (fn: (arg: never) => unknown, arg: unknown) => `
  const done = arguments[arguments.length - 1];
  (${String(fn)})(${JSON.stringify(arg)}).then(done, (e) => done({ error: String(e && e.stack || e) }));
`;

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

interface Frames {
  median: number;
  p95: number;
}
interface ScrollFigures {
  small: Frames;
  filled: Frames;
  big: Frames;
  bigInPlace: Frames;
  filledInPlace: Frames;
}
interface OpenFigures {
  ms: number;
  baseline: { kitMs: number; snapshotMs: number; ms: number };
}

/** One browser with the page: runs scripts, answers the open dialog with a path. */
interface Engine {
  run(script: string): Promise<any>; // eslint-disable-line @typescript-eslint/no-explicit-any
  answerOpen(path: string): Promise<void> | void;
}

async function openFile(engine: Engine, path: string): Promise<number> {
  await engine.answerOpen(path);
  const ms = await engine.run(MEASURE_OPEN);
  if (ms < 0) throw new Error(`opening ${path} timed out`);
  return ms;
}

async function scrollFrames(engine: Engine, deltaY: number): Promise<Frames> {
  const result = await engine.run(call(measureScroll, { steps: WHEEL_STEPS, deltaY }));
  if (result.error) throw new Error(result.error);
  return result;
}

/** Scrolling: each sheet opened alone in a tab, measured, closed. */
async function scrollFigures(engine: Engine, paths: { small: string; filled: string; big: string }): Promise<ScrollFigures> {
  const measureIn = async (path: string, deltas: number[]) => {
    await openFile(engine, path);
    const out: Frames[] = [];
    for (const d of deltas) out.push(await scrollFrames(engine, d));
    await engine.run(CLOSE_TABS);
    return out;
  };
  const [small] = await measureIn(paths.small, [100]);
  const [filled, filledInPlace] = await measureIn(paths.filled, [100, 0]);
  const [big, bigInPlace] = await measureIn(paths.big, [100, 0]);
  return { small, filled, big, bigInPlace, filledInPlace };
}

/** Opens the file into a new tab and measures the baseline in that tab; leaves the tab open. */
async function openFigures(engine: Engine, path: string, times: number): Promise<OpenFigures> {
  const opens: number[] = [];
  const baselines: OpenFigures['baseline'][] = [];
  for (let i = 0; i < times; i++) {
    // The application gives back what a read or a close left once the page is
    // quiet, and that release drops the engine's compiled code: each open and
    // each baseline starts after one, so both start from the same state and no
    // release lands inside a measurement.
    await engine.run(SETTLE);
    opens.push(await openFile(engine, path));
    await engine.run(SETTLE_AFTER_OPEN);
    const baseline = await engine.run(call(openBaselineMs, path));
    if (baseline.error) throw new Error(baseline.error);
    baselines.push(baseline);
    await engine.run(CLOSE_TABS);
  }
  const mid = baselines.sort((a, b) => a.ms - b.ms)[Math.floor(baselines.length / 2)];
  return { ms: median(opens), baseline: mid };
}

interface Books {
  small: string;
  filled: string;
  big: string;
  /** A second file of the same bytes: the tab switch needs two tabs. */
  bigCopy: string;
  million: string | null;
  /** The big workbook with its formulas' results left out. */
  uncomputed: string;
}

async function chromiumFigures(books: Books) {
  const server = await serveFolder(resolve(import.meta.dirname, '../dist-test'));
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    const b64 = (path: string) => readFileSync(path).toString('base64');
    await installPageBridge(page, {
      files: {
        [books.small]: b64(books.small),
        [books.filled]: b64(books.filled),
        [books.big]: b64(books.big),
        [books.bigCopy]: b64(books.big),
      },
    });
    await page.goto(server.url + '/');
    await page.getByTestId('agent-workspace').waitFor();
    const engine: Engine = {
      run: (script) => page.evaluate(`new Promise((resolve) => { (function () { ${script} }).call(null, resolve); })`),
      answerOpen: async (path) => {
        await page.evaluate((p) => (window as any).__fake.openAnswers.push(p), path); // eslint-disable-line @typescript-eslint/no-explicit-any
      },
    };
    await engine.run(EXCELJS);
    await openFile(engine, books.small); // warm-up: the page loads the grid kit's code on first use
    await engine.run(CLOSE_TABS);
    const smallOpenMs = await openFile(engine, books.small);
    await engine.run(CLOSE_TABS);
    const scroll = await scrollFigures(engine, books);
    if (scrollOnly) return { smallOpenMs, scroll, open: null, switchMs: null };
    const open = await openFigures(engine, books.big, 3);
    await openFile(engine, books.big);
    await openFile(engine, books.bigCopy);
    const switchMs = await engine.run(MEASURE_SWITCH);
    return { smallOpenMs, scroll, open, switchMs };
  } finally {
    await browser.close();
    await server.close();
  }
}

// ---- the real application over WebDriver ----------------------------------

// Every process's children, from /proc.
function childrenOf(): Map<number, number[]> {
  const children = new Map<number, number[]>();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      children.set(ppid, [...(children.get(ppid) ?? []), Number(entry)]);
    } catch {
      // gone meanwhile
    }
  }
  return children;
}

// Proportional set size of the process and all its descendants, in MiB.
function totalPssMiB(root: number, byProcess = pssByProcess(root)): number {
  return Object.values(byProcess).reduce((sum, mib) => sum + mib, 0);
}

// The proportional set size, in MiB, of a process and its descendants, by process name.
function pssByProcess(root: number): Record<string, number> {
  const children = childrenOf();
  const out: Record<string, number> = {};
  const visit = (pid: number) => {
    try {
      const name = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const kib = Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
      if (kib > 0) out[name] = (out[name] ?? 0) + kib;
    } catch {
      // gone meanwhile
    }
    for (const child of children.get(pid) ?? []) visit(child);
  };
  visit(root);
  for (const name of Object.keys(out)) out[name] = Math.round(out[name] / 1024);
  return out;
}

const SETTLE = `const done = arguments[arguments.length - 1]; setTimeout(() => done(true), 4000);`;
// After an open the page waits for the grid's first calculation of the loaded
// workbook before it releases what the read left: so does the bench (until the
// grid's calculation indicator has been gone for a second), then SETTLE's
// quiet time.
const SETTLE_AFTER_OPEN = `
  const done = arguments[arguments.length - 1];
  const started = performance.now();
  let quietSince = performance.now();
  const poll = () => {
    if (document.body.innerText.includes('Calculating')) quietSince = performance.now();
    if (performance.now() - quietSince >= 1000 || performance.now() - started > 100000) return setTimeout(() => done(true), 4000);
    setTimeout(poll, 100);
  };
  poll();
`;
// The page cannot ask for a garbage collection: short-lived garbage makes the
// engine collect, so what a closed tab left unreferenced is counted apart from
// what is still held.
const COLLECT = `
  const done = arguments[arguments.length - 1];
  let keep = [];
  for (let i = 0; i < 60; i++) {
    keep.push(new Array(1e6).fill(i));
    if (keep.length > 4) keep.shift();
  }
  keep = null;
  setTimeout(() => done(true), 4000);
`;

async function appFigures(books: Books) {
  const dialogs = mkdtempSync(join(tmpdir(), 'tabrelle-bench-dialogs-'));
  const { home, env } = privateHome({ TABRELLE_TEST_DIALOG_ANSWERS: dialogs });
  const driver = newDriver(env);
  try {
    await driver.start(resolve(app));
    await driver.run(`
      const done = arguments[arguments.length - 1];
      const wait = () => document.querySelector('[data-testid="agent-workspace"]') ? done(true) : setTimeout(wait, 50);
      wait();
    `);
    const pid = Number(readFileSync(join(home, 'data/Tabrelle/app.lock'), 'utf8').trim());
    const engine: Engine = { run: (script) => driver.run(script), answerOpen: (path) => writeFileSync(join(dialogs, 'open'), path) };

    if (scrollOnly) {
      const smallOpenMs = await openFile(engine, books.small);
      await engine.run(CLOSE_TABS);
      return { smallOpenMs, scroll: await scrollFigures(engine, books), open: null, million: null, switchMs: null, pss: null };
    }
    if (openOnly) {
      await engine.run(EXCELJS);
      const smallOpenMs = await openFile(engine, books.small); // the page loads the grid kit's code on first use
      await engine.run(CLOSE_TABS);
      const open = await openFigures(engine, books.big, 3);
      const million = books.million ? await openFigures(engine, books.million, 1) : null;
      return { smallOpenMs, scroll: null, open, million, switchMs: null, pss: null };
    }
    // Memory from a fresh start: the first grid and the workbook, then closed,
    // then the same workbook opened and closed again (nothing may pile up).
    const processes: Record<string, Record<string, number>> = {};
    const pss = async (stage: string) => {
      processes[stage] = pssByProcess(pid);
      return totalPssMiB(pid, processes[stage]);
    };
    // Opens a workbook, measures with its tab open, closes it and measures once
    // the page has given back what it can.
    const openAndClose = async (path: string, stage: string) => {
      await openFile(engine, path);
      await driver.run(SETTLE_AFTER_OPEN);
      const open = await pss(stage);
      await driver.run(CLOSE_TABS);
      await driver.run(SETTLE);
      await driver.run(SETTLE);
      return { open, closed: await pss(`${stage}Closed`) };
    };
    await driver.run(SETTLE);
    const pssAtStart = await pss('atStart');
    const first = await openAndClose(books.big, 'oneTab');
    const [pssOneTab, pssClosed] = [first.open, first.closed];
    await driver.run(COLLECT);
    const pssCollected = await pss('collected');
    const pssReclosed = (await openAndClose(books.big, 'reopened')).closed;
    // A workbook whose formulas the grid computes after the load.
    const pssUncomputed = (await openAndClose(books.uncomputed, 'uncomputed')).open;
    const memory = { pssAtStart, pssOneTab, pssClosed, pssCollected, pssReclosed, pssUncomputed, pssThreeTabs: 0, processes };
    if (memoryOnly) return { smallOpenMs: 0, scroll: null, open: null, million: null, switchMs: null, pss: memory };

    await engine.run(EXCELJS);
    const smallOpenMs = await openFile(engine, books.small);
    await engine.run(CLOSE_TABS);
    const scroll = await scrollFigures(engine, books);
    const open = await openFigures(engine, books.big, 3);
    const million = books.million ? await openFigures(engine, books.million, 1) : null;

    const copies = [1, 2, 3].map((n) => {
      const copy = join(home, `book-${n}.xlsx`);
      copyFileSync(books.big, copy);
      return copy;
    });
    for (const copy of copies) await openFile(engine, copy);
    await driver.run(SETTLE_AFTER_OPEN);
    const pssThreeTabs = totalPssMiB(pid);
    const switchMs = (await driver.run(MEASURE_SWITCH)) as number;
    return { smallOpenMs, scroll, open, million, switchMs, pss: { ...memory, pssThreeTabs } };
  } finally {
    await driver.stop();
    rmSync(home, { recursive: true, force: true });
    rmSync(dialogs, { recursive: true, force: true });
  }
}

const dir = mkdtempSync(join(tmpdir(), 'tabrelle-bench-books-'));
const books: Books = {
  small: join(dir, 'small.xlsx'),
  filled: join(dir, 'filled.xlsx'),
  big: join(dir, 'book.xlsx'),
  bigCopy: join(dir, 'book-copy.xlsx'),
  million: withMillion ? join(dir, 'million.xlsx') : null,
  uncomputed: join(dir, 'uncomputed.xlsx'),
};
writeFileSync(books.small, await makeBenchWorkbook(30));
writeFileSync(books.filled, await makeBenchWorkbook(FILLED));
writeFileSync(books.big, await makeBenchWorkbook(CELLS));
if (books.million) writeFileSync(books.million, await makeBenchWorkbook(MILLION));
writeFileSync(books.uncomputed, await makeBenchWorkbook(CELLS, { cachedResults: false }));

const chromium = openOnly || memoryOnly ? null : await chromiumFigures(books);
console.error('[bench] Chromium done');
const real = await appFigures(books);
rmSync(dir, { recursive: true, force: true });

const round = (n: number) => Math.round(n);
const ratio = (a: number, b: number) => Math.round((a / b) * 100) / 100;
const frames = (f: Frames) => `median ${f.median} ms, p95 ${f.p95} ms`;
const line = (figure: Record<string, unknown>) => console.log(JSON.stringify(figure));

const openLine = (cells: number, engine: string, figures: OpenFigures) =>
  line({
    open: `${cells} cells, dialog answer to grid painted`,
    engine,
    ms: round(figures.ms),
    baseline: `xlsx kit load ${figures.baseline.kitMs} ms + grid snapshot load ${figures.baseline.snapshotMs} ms`,
    baselineMs: figures.baseline.ms,
    ratio: ratio(figures.ms, figures.baseline.ms),
  });
function memoryLine(pss: NonNullable<typeof real.pss>) {
  line({
    memory: `application PSS, all processes, MiB; one ${CELLS}-cell tab from a fresh start (target: adds at most 300, closing gives it back)`,
    atStart: pss.pssAtStart,
    oneTab: pss.pssOneTab,
    added: pss.pssOneTab - pss.pssAtStart,
    afterClose: pss.pssClosed,
    keptAfterClose: pss.pssClosed - pss.pssAtStart,
    afterCloseAndACollection: pss.pssCollected,
    keptAfterCollection: pss.pssCollected - pss.pssAtStart,
    keptAfterReopenAndClose: pss.pssReclosed - pss.pssAtStart,
    // Its formulas without results: what the grid's computing of them adds.
    withFormulasToCompute: pss.pssUncomputed,
    addedWithFormulasToCompute: pss.pssUncomputed - pss.pssReclosed,
    ...(pss.pssThreeTabs ? { threeTabs: pss.pssThreeTabs } : {}),
  });
  if (memoryOnly) line({ memoryByProcess: pss.processes });
}
if (!chromium || !real.scroll) {
  if (real.pss) memoryLine(real.pss);
  if (real.open) openLine(CELLS, 'webkitgtk', real.open);
  if (real.million) openLine(MILLION, 'webkitgtk', real.million);
  process.exit(0);
}
line({
  scroll: `${CELLS} cells, ${WHEEL_STEPS} wheel steps of 100 px, frame interval`,
  app: frames(real.scroll.big),
  filledCells: FILLED,
  baselines: { app30Cells: frames(real.scroll.small), appFilled: frames(real.scroll.filled), chromium: frames(chromium.scroll.big) },
  ratioTo30Cells: ratio(real.scroll.big.median, real.scroll.small.median),
  ratioToFilled: ratio(real.scroll.big.median, real.scroll.filled.median),
  ratioToChromium: ratio(real.scroll.big.median, chromium.scroll.big.median),
});
line({
  scroll: `${CELLS} cells, ${WHEEL_STEPS} redraws in place (wheel delta 0), frame interval`,
  app: frames(real.scroll.bigInPlace),
  baselines: { appFilled: frames(real.scroll.filledInPlace), chromium: frames(chromium.scroll.bigInPlace) },
  ratioToFilled: ratio(real.scroll.bigInPlace.median, real.scroll.filledInPlace.median),
  ratioToChromium: ratio(real.scroll.bigInPlace.median, chromium.scroll.bigInPlace.median),
});
if (!real.open || !chromium.open || !real.pss) process.exit(0);
openLine(CELLS, 'webkitgtk', real.open);
openLine(CELLS, 'chromium', chromium.open);
if (real.million) openLine(MILLION, 'webkitgtk', real.million);
line({ open: `${CELLS} cells`, appMs: round(real.open.ms), chromiumMs: round(chromium.open.ms), ratioToChromium: ratio(real.open.ms, chromium.open.ms) });
line({ tenCellOpenMs: { app: round(real.smallOpenMs), chromium: round(chromium.smallOpenMs), ratio: ratio(real.smallOpenMs, chromium.smallOpenMs) } });
line({ tabSwitchMedianMs: { app: round(real.switchMs), chromium: round(chromium.switchMs), ratio: ratio(real.switchMs, chromium.switchMs) } });
memoryLine(real.pss);
process.exit(0);
