import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser } from './support/browser';

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

// Records when DOMContentLoaded fired and when #loading left the document.
const overlayProbe = `
  window.__probe = { errors: [] };
  document.addEventListener('DOMContentLoaded', () => { window.__probe.dcl = performance.now(); });
  new MutationObserver(() => {
    const el = document.getElementById('loading');
    if (el && window.__probe.seen === undefined) window.__probe.seen = performance.now();
    if (!el && window.__probe.seen !== undefined && window.__probe.gone === undefined) window.__probe.gone = performance.now();
  }).observe(document, { childList: true, subtree: true });
`;

async function openShell(setup?: (page: Page) => Promise<void>): Promise<Page> {
  const page = await browser.newPage({ colorScheme: 'dark' });
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  (page as unknown as { errors: string[] }).errors = errors;
  await page.addInitScript(overlayProbe);
  if (setup) await setup(page);
  await page.goto(inject('pageUrl') + '/');
  return page;
}

describe('page shell', () => {
  it('shows the overlay, then removes it 400 ms after DOMContentLoaded', async () => {
    const page = await openShell();
    expect(await page.title()).toBe('Wenmoth');
    const icon = await page.locator('link[rel="icon"]').evaluate((l: HTMLLinkElement) => [l.type, l.getAttribute('href')]);
    expect(icon).toEqual(['image/svg+xml', '/logo.svg']);

    await page.waitForFunction(() => (window as any).__probe.gone !== undefined, null, { timeout: 10_000 });
    const probe = await page.evaluate(() => (window as any).__probe);
    const elapsed = probe.gone - probe.dcl;
    expect(elapsed).toBeGreaterThanOrEqual(390);
    expect(elapsed).toBeLessThan(5000);
    expect(await page.locator('#loading').count()).toBe(0);
    await page.close();
  });

  it('overlay shows the spinner and the start-up text while present', async () => {
    const page = await browser.newPage();
    // Hold the page script back until the overlay has been inspected: the
    // overlay leaves shortly after the script runs, so a fixed delay races.
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    await page.route('**/assets/*.js', async (route) => {
      await held;
      await route.continue();
    });
    await page.goto(inject('pageUrl') + '/', { waitUntil: 'commit' });
    await page.waitForSelector('#loading .spinner', { state: 'attached' });
    expect(await page.locator('#loading .loading-text').textContent()).toBe('Starting Tabrelle...');
    const borderTop = await page.locator('#loading .spinner').evaluate((el) => getComputedStyle(el).borderTopColor);
    release();
    expect(borderTop).toBe('rgb(51, 99, 173)');
    await page.close();
  });

  it('renders the app in light mode even when the system prefers dark', async () => {
    const page = await openShell();
    await page.waitForSelector('#root:not(:empty)');
    expect(await page.getAttribute('html', 'data-theme')).toBe('light');
    expect(await page.getAttribute('body', 'data-theme')).toBe('light');
    expect(await page.evaluate(() => (window as any).global === window)).toBe(true);
    expect(await page.evaluate(() => typeof (window as any).__tabrelle_emit)).toBe('function');
    expect((page as unknown as { errors: string[] }).errors).toEqual([]);
    await page.close();
  });

  it('keeps a global defined earlier and tolerates an overlay already removed', async () => {
    const page = await openShell(async (p) => {
      await p.addInitScript(() => {
        (window as any).global = { marker: 1 };
        document.addEventListener('DOMContentLoaded', () => document.getElementById('loading')?.remove());
      });
    });
    await page.waitForSelector('#root:not(:empty)');
    await page.waitForTimeout(500);
    expect(await page.evaluate(() => (window as any).global.marker)).toBe(1);
    expect(await page.locator('#loading').count()).toBe(0);
    expect((page as unknown as { errors: string[] }).errors).toEqual([]);
    await page.close();
  });
});
