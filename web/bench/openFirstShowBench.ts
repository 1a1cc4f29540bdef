// How soon an opened workbook shows, in the built page in Chromium with the
// fake native side: from the open dialog's answer to the workbook's own sheet
// names on screen (and to the reading's cover, where the page has one), and to its cells drawn ("[open] xlsx loaded" and two
// frames), for each file given, the median of a few opens after a warm-up.
// The dialog answers after --pick-ms (default 1500: a person picking a file
// quickly), and the times count from its answer: the page prepares its reader
// while the dialog shows. The load average is printed with the figures: on a
// shared machine they move with it.
//
// Usage (from web/, after `npm run build`):
//   npx vite-node bench/openFirstShowBench.ts -- [--page <built page folder>] [--pick-ms <ms>] <file.xlsx>...
import { readFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { resolve } from 'node:path';
import { launchBrowser } from '../e2e/support/browser';
import { installPageBridge } from '../e2e/support/pageBridge';
import { serveFolder } from '../e2e/support/staticServer';

const OPENS = 3;
const args = process.argv.slice(2).filter((a) => a !== '--');
const pageAt = args.indexOf('--page');
const pageFolder = pageAt >= 0 ? resolve(args.splice(pageAt, 2)[1]) : resolve(import.meta.dirname, '../dist-test');
const pickAt = args.indexOf('--pick-ms');
const pickMs = pickAt >= 0 ? Number(args.splice(pickAt, 2)[1]) : 1500;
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

const server = await serveFolder(pageFolder);
const browser = await launchBrowser();
try {
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  await installPageBridge(page, { files: Object.fromEntries(files.map((f) => [f, readFileSync(f).toString('base64')])) });
  await page.goto(server.url + '/');
  await page.evaluate((ms) => ((window as any).__fake.delays['plugin:dialog|open'] = ms), pickMs); // eslint-disable-line @typescript-eslint/no-explicit-any
  await page.getByTestId('agent-workspace').waitFor();
  const run = (script: string, arg?: unknown) => page.evaluate(`(${script})(${JSON.stringify(arg ?? null)})`);
  for (const file of files) {
    const names = await shownSheetNames(file);
    const opens: { cover: number; names: number; cells: number }[] = [];
    for (let i = 0; i <= OPENS; i++) {
      await page.evaluate((p) => (window as any).__fake.openAnswers.push(p), file); // eslint-disable-line @typescript-eslint/no-explicit-any
      const figures = (await run(MEASURE, { sheetNames: names, pickMs })) as { cover: number; names: number; cells: number };
      await run(CLOSE_TABS);
      if (i > 0) opens.push(figures); // the first open loads the grid kit's code
    }
    const size = Math.round(readFileSync(file).length / 1024);
    console.log(
      `${file} (${size} KB, ${names.length} sheets): reading shown at ${Math.round(median(opens.map((o) => o.cover)))} ms, own sheet names at ${Math.round(median(opens.map((o) => o.names)))} ms, ` +
        `cells at ${Math.round(median(opens.map((o) => o.cells)))} ms (median of ${OPENS}, from the dialog's answer ${pickMs} ms after it showed); load average ${loadavg()[0].toFixed(1)}`,
    );
  }
} finally {
  await browser.close();
  await server.close();
}
