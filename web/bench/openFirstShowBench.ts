// How soon an opened workbook shows, in the built page in Chromium with the
// fake native side: from the open dialog's answer to the workbook's own sheet
// names on screen (and to the reading's cover, where the page has one), and to its cells drawn ("[open] xlsx loaded" and two
// frames), for each file given, the median of a few opens after a warm-up.
// The dialog answers after --pick-ms (default 1500: a person picking a file
// quickly), and the times count from its answer: the page prepares its reader
// while the dialog shows. The load average is printed with the figures: on a
// shared machine they move with it.
//
// With --app, the same in the real application (a test build, driven over
// WebKitWebDriver), whose dialog script answers the open dialog at once: the
// times then count from the click on Open.
//
// Usage (from web/, after `npm run build`):
//   npx vite-node bench/openFirstShowBench.ts -- [--page <built page folder>] [--pick-ms <ms>] <file.xlsx>...
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1200x24" \
//     npx vite-node bench/openFirstShowBench.ts -- --app ../build/test/src/desktop/tabrelle <file.xlsx>...
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { newDriver, privateHome } from './appDriver';
import { launchBrowser } from '../e2e/support/browser';
import { installPageBridge } from '../e2e/support/pageBridge';
import { serveFolder } from '../e2e/support/staticServer';

const OPENS = 3;
const args = process.argv.slice(2).filter((a) => a !== '--');
const pageAt = args.indexOf('--page');
const pageFolder = pageAt >= 0 ? resolve(args.splice(pageAt, 2)[1]) : resolve(import.meta.dirname, '../dist-test');
const appAt = args.indexOf('--app');
const appBinary = appAt >= 0 ? resolve(args.splice(appAt, 2)[1]) : null;
const pickAt = args.indexOf('--pick-ms');
const pickMs = appBinary ? 0 : pickAt >= 0 ? Number(args.splice(pickAt, 2)[1]) : 1500;
const files = args.map((f) => resolve(f));
if (files.length === 0) throw new Error('give one or more .xlsx files');

// Runs in the page: clicks Open (the fake dialog answers at once) and times
// the first frame that shows the sheet names (the reading's cover, or the
// grid's own sheet bar once loaded) and the frame after the load.
const MEASURE = String(async ({ sheetNames, pickMs }: { sheetNames: string[]; pickMs: number }) => {
  const w = window as unknown as { __loaded?: number[] };
  if (!w.__loaded) {
    w.__loaded = [];
    const log = console.log;
    console.log = function (...a: unknown[]) {
      if (a[0] === '[open] xlsx loaded into tab') w.__loaded!.push(performance.now());
      return log.apply(this, a);
    };
  }
  const before = w.__loaded.length;
  const frame = () => new Promise<number>((r) => requestAnimationFrame(() => r(performance.now())));
  const namesShown = () => {
    const text = document.body.innerText;
    return sheetNames.every((n) => text.includes(n));
  };
  const t0 = performance.now() + pickMs;
  (document.querySelector('button[title="Open existing xlsx (Ctrl+T)"]') as HTMLButtonElement).click();
  let names = -1;
  let cover = -1;
  for (;;) {
    const at = await frame();
    if (cover < 0 && document.querySelector('[data-grid-opening]')) cover = at - t0;
    if (names < 0 && namesShown()) names = at - t0;
    if (w.__loaded.length > before) break;
    if (at - t0 > 110_000) return { cover, names: -1, cells: -1 };
  }
  await frame();
  const cells = (await frame()) - t0;
  if (names < 0 && namesShown()) names = cells;
  return { cover, names, cells };
});

// A tab's close button shows while the pointer is over it.
const CLOSE_TABS = String(async () => {
  const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));
  for (let tab = document.querySelector('[data-tab-id]'); tab; tab = document.querySelector('[data-tab-id]')) {
    tab.dispatchEvent(new MouseEvent('mouseover', { bubbles: true }));
    await pause(100);
    (tab.querySelector('[aria-label="Close session"]') as HTMLButtonElement).click();
    while (tab.isConnected) await pause(20);
  }
});

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// The sheets a file shows, in order (the cover and the grid's bar show them all, hidden ones left out).
async function shownSheetNames(path: string): Promise<string[]> {
  const { readingCopy } = await import('../src/xlsx/package/readingCopy');
  const { XlsxPackage } = await import('../src/xlsx/package/xlsxPackage');
  let names: string[] = [];
  readingCopy(new XlsxPackage(new Uint8Array(readFileSync(path))), (shown) => (names = shown));
  return names;
}

/** Runs a page script (an async function's text) with one argument and gives its value. */
type RunScript = (script: string, arg?: unknown) => Promise<unknown>;

async function measureFiles(run: RunScript, answerOpen: (file: string) => Promise<void>, where: string) {
  for (const file of files) {
    const names = await shownSheetNames(file);
    const opens: { cover: number; names: number; cells: number }[] = [];
    for (let i = 0; i <= OPENS; i++) {
      await answerOpen(file);
      const figures = (await run(MEASURE, { sheetNames: names, pickMs })) as { cover: number; names: number; cells: number };
      await run(CLOSE_TABS);
      if (i > 0) opens.push(figures); // the first open loads the grid kit's code
    }
    const size = Math.round(readFileSync(file).length / 1024);
    const from = appBinary ? 'from the click on Open; the dialog answers at once' : `from the dialog's answer ${pickMs} ms after it showed`;
    console.log(
      `${where}: ${file} (${size} KB, ${names.length} sheets): reading shown at ${Math.round(median(opens.map((o) => o.cover)))} ms, own sheet names at ${Math.round(median(opens.map((o) => o.names)))} ms, ` +
        `cells at ${Math.round(median(opens.map((o) => o.cells)))} ms (median of ${OPENS}, ${from}); load average ${loadavg()[0].toFixed(1)}`,
    );
  }
}

async function inChromium() {
  const server = await serveFolder(pageFolder);
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    await installPageBridge(page, { files: Object.fromEntries(files.map((f) => [f, readFileSync(f).toString('base64')])) });
    await page.goto(server.url + '/');
    await page.evaluate((ms) => ((window as any).__fake.delays['plugin:dialog|open'] = ms), pickMs); // eslint-disable-line @typescript-eslint/no-explicit-any
    await page.getByTestId('agent-workspace').waitFor();
    await measureFiles(
      (script, arg) => page.evaluate(`(${script})(${JSON.stringify(arg ?? null)})`),
      async (file) => void (await page.evaluate((p) => (window as any).__fake.openAnswers.push(p), file)), // eslint-disable-line @typescript-eslint/no-explicit-any
      'Chromium',
    );
  } finally {
    await browser.close();
    await server.close();
  }
}

async function inApplication(binary: string) {
  const dialogs = mkdtempSync(join(tmpdir(), 'tabrelle-bench-dialogs-'));
  const { home, env } = privateHome({ TABRELLE_TEST_DIALOG_ANSWERS: dialogs });
  const driver = newDriver(env);
  try {
    await driver.start(binary);
    const run: RunScript = (script, arg) =>
      driver.run(
        `const done = arguments[arguments.length - 1]; Promise.resolve((${script})(${JSON.stringify(arg ?? null)})).then(done, (e) => done(String(e)));`,
      );
    while (!(await run(String(() => !!document.querySelector('[data-testid="agent-workspace"]')))))
      await new Promise((r) => setTimeout(r, 200));
    await measureFiles(run, async (file) => writeFileSync(join(dialogs, 'open'), file), 'application');
  } finally {
    await driver.stop();
    rmSync(dialogs, { recursive: true, force: true });
    rmSync(home, { recursive: true, force: true });
  }
}

await (appBinary ? inApplication(appBinary) : inChromium());
