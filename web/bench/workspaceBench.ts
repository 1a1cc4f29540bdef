// The workspace with 100,000-cell workbooks, in the real application (WebKitGTK,
// driven over WebDriver) against the same built page in Chromium with the fake
// native side: time from the open dialog's answer to the grid painted, time to
// switch between two open tabs, and the memory of the application's processes.
//
// Usage (from web/, after `npm run build` and a test build of the application):
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1200x24" \
//     npx vite-node bench/workspaceBench.ts -- <path of the test-build executable>
// The open dialog is answered by the test build's dialog script, right away, so
// the measured time starts at the answer (plus one bridge round trip).
import { copyFileSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { launchBrowser } from '../e2e/support/browser';
import { installPageBridge } from '../e2e/support/pageBridge';
import { serveFolder } from '../e2e/support/staticServer';
import { newDriver, privateHome, type Driver } from './appDriver';
import { makeBenchWorkbook } from './makeWorkbook';

const CELLS = 100_000;
const SWITCHES = 10;
const app = process.argv.slice(2).filter((a) => a !== '--')[0];
if (!app) throw new Error('give the path of the test-build executable');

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
  const button = document.querySelector('button[title="Open existing xlsx (⌘T)"]');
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

// Closes the one open tab (its close button shows while the pointer is over it).
const CLOSE_ONLY_TAB = `
  const done = arguments[arguments.length - 1];
  const tab = document.querySelector('[data-tab-id]');
  tab.dispatchEvent(new MouseEvent('mouseover', { bubbles: true }));
  setTimeout(() => {
    tab.querySelector('[aria-label="Close session"]').click();
    const gone = () => (document.querySelector('[data-tab-id]') ? setTimeout(gone, 20) : done(true));
    gone();
  }, 100);
`;

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

interface Figures {
  openMs: number;
  smallOpenMs: number;
  switchMs: number;
}

async function chromiumFigures(bookB64: string, smallB64: string): Promise<Figures> {
  const server = await serveFolder(resolve(import.meta.dirname, '../dist-test'));
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    await installPageBridge(page, {
      files: { '/b/small.xlsx': smallB64, '/b/one.xlsx': bookB64, '/b/two.xlsx': bookB64, '/b/three.xlsx': bookB64 },
      openAnswers: ['/b/small.xlsx', '/b/small.xlsx', '/b/one.xlsx', '/b/two.xlsx', '/b/three.xlsx'],
    });
    await page.goto(server.url + '/');
    await page.getByTestId('agent-workspace').waitFor();
    const run = (script: string) =>
      page.evaluate(`new Promise((resolve) => { (function () { ${script} }).call(null, resolve); })`) as Promise<number>;
    const closeOnlyTab = () => run(CLOSE_ONLY_TAB);
    await run(MEASURE_OPEN); // warm-up: the page loads the grid kit's code on first use
    await closeOnlyTab();
    const smallOpenMs = await run(MEASURE_OPEN);
    await closeOnlyTab();
    const opens = [await run(MEASURE_OPEN), await run(MEASURE_OPEN), await run(MEASURE_OPEN)];
    const switchMs = await run(MEASURE_SWITCH);
    const openMs = median(opens);
    return { openMs, smallOpenMs, switchMs };
  } finally {
    await browser.close();
    await server.close();
  }
}

// ---- the real application over WebDriver ----------------------------------

// Proportional set size of the process and all its descendants, in MiB.
function totalPssMiB(root: number): number {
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
  let kib = 0;
  const visit = (pid: number) => {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      kib += Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
    } catch {
      // gone meanwhile
    }
    for (const child of children.get(pid) ?? []) visit(child);
  };
  visit(root);
  return Math.round(kib / 1024);
}

async function settle(driver: Driver) {
  await driver.run(`const done = arguments[arguments.length - 1]; setTimeout(() => done(true), 3000);`);
}

async function appFigures(bookPath: string, smallPath: string) {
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
    const open = async (path: string) => {
      writeFileSync(join(dialogs, 'open'), path);
      return driver.run(MEASURE_OPEN) as Promise<number>;
    };
    await settle(driver);
    const pssAtStart = totalPssMiB(pid);
    await open(smallPath); // warm-up: the page loads the grid kit's code on first use
    await driver.run(CLOSE_ONLY_TAB);
    const smallOpenMs = await open(smallPath);
    await driver.run(CLOSE_ONLY_TAB);
    await settle(driver);
    const pssNoTab = totalPssMiB(pid);
    const copies = [1, 2, 3].map((n) => {
      const copy = join(home, `book-${n}.xlsx`);
      copyFileSync(bookPath, copy);
      return copy;
    });
    const opens = [await open(copies[0])];
    await settle(driver);
    const pssOneTab = totalPssMiB(pid);
    opens.push(await open(copies[1]), await open(copies[2]));
    await settle(driver);
    const pssThreeTabs = totalPssMiB(pid);
    const switchMs = (await driver.run(MEASURE_SWITCH)) as number;
    const openMs = median(opens);
    return { openMs, smallOpenMs, switchMs, pssAtStart, pssNoTab, pssOneTab, pssThreeTabs };
  } finally {
    await driver.stop();
    rmSync(home, { recursive: true, force: true });
    rmSync(dialogs, { recursive: true, force: true });
  }
}

const dir = mkdtempSync(join(tmpdir(), 'tabrelle-bench-books-'));
const bookPath = join(dir, 'book.xlsx');
const smallPath = join(dir, 'small.xlsx');
writeFileSync(bookPath, await makeBenchWorkbook(CELLS));
writeFileSync(smallPath, await makeBenchWorkbook(10));
const b64 = (path: string) => readFileSync(path).toString('base64');

const chromium = await chromiumFigures(b64(bookPath), b64(smallPath));
const real = await appFigures(bookPath, smallPath);
rmSync(dir, { recursive: true, force: true });

const round = (n: number) => Math.round(n);
const ratio = (a: number, b: number) => Math.round((a / b) * 100) / 100;
console.log(
  JSON.stringify({
    cells: CELLS,
    openToPaintedMedianMs: { app: round(real.openMs), chromium: round(chromium.openMs), ratio: ratio(real.openMs, chromium.openMs) },
    tenCellOpenMs: { app: round(real.smallOpenMs), chromium: round(chromium.smallOpenMs), ratio: ratio(real.smallOpenMs, chromium.smallOpenMs) },
    tabSwitchMedianMs: { app: round(real.switchMs), chromium: round(chromium.switchMs), ratio: ratio(real.switchMs, chromium.switchMs) },
    appPssMiB: { atStart: real.pssAtStart, noTabAfterAGrid: real.pssNoTab, oneTab: real.pssOneTab, threeTabs: real.pssThreeTabs },
  }),
);
process.exit(0);
