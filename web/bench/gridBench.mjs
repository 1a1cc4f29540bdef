// Grid measurements in Chromium on the test harness page: 10,000 cell edits
// through the handle against a snapshot load of the same values, and loading
// and exporting a workbook of 100,000 cells.
import { build } from 'vite';
import { chromium } from 'playwright-core';
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { existsSync, readFileSync } from 'node:fs';
import { extname, join, resolve } from 'node:path';
import { gridEditLines, measureGridEdits } from './gridCases.mjs';

const web = resolve(import.meta.dirname, '..');
const dist = join(web, 'e2e/.dist');
// Built every run, so the figures are always those of the current code.
await build({ configFile: join(web, 'vite.harness.config.ts'), logLevel: 'warn' });

const types = { '.js': 'text/javascript', '.css': 'text/css', '.html': 'text/html', '.xlsx': 'application/octet-stream' };
const server = createServer(async (req, res) => {
  const path = new URL(req.url, 'http://x').pathname;
  const file = path.startsWith('/bench/') ? `/tmp/tabrelle-bench-${path.slice(7)}` : join(dist, path === '/' ? 'index.html' : path);
  let body;
  try {
    body = await readFile(file);
  } catch {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' }).end(body);
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const url = `http://127.0.0.1:${server.address().port}/`;

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--headless', '--disable-gpu', '--disable-background-networking', '--no-first-run', '--enable-precise-memory-info'],
});
try {
  const page = await browser.newPage({ viewport: { width: 1100, height: 700 } });
  await page.goto(url);
  await page.waitForFunction(() => (window.__logs ?? []).some((l) => l.args[0] === '[univer] grid ready'), null, { timeout: 60_000 });
  const edits = await page.evaluate(`(${measureGridEdits})(10000, 5)`);
  for (const line of gridEditLines('chromium', edits)) console.log(line);

  if (existsSync('/tmp/tabrelle-bench-100000.xlsx')) {
    const load = await page.evaluate(async () => {
      const bytes = new Uint8Array(await (await fetch('/bench/100000.xlsx')).arrayBuffer());
      const g = window.__grid();
      const t0 = performance.now();
      await g.loadBytes(bytes);
      const loadMs = performance.now() - t0;
      const t1 = performance.now();
      const out = await g.exportBytes();
      return {
        cells: 100_000,
        loadBytesMs: Math.round(loadMs),
        exportBytesMs: Math.round(performance.now() - t1),
        outBytes: out.length,
        heapMiB: Math.round(performance.memory.usedJSHeapSize / 2 ** 20),
      };
    });
    console.log(JSON.stringify({ grid: 'loadBytes+exportBytes', ...load }));
  }
} finally {
  await browser.close();
  server.close();
}
