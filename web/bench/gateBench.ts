// Start-up cost of the sign-in gate: time from navigation to the workspace
// painted for a signed-in, onboarded person (persisted identity, exchange
// against a local fake backend), against the same page with the gate bypassed.
// Run from web/ after `npm run build`: npx vite-node bench/gateBench.ts
import { resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { launchBrowser } from '../e2e/support/browser';
import { startIdentityEmulator } from '../e2e/support/identityEmulator';
import { installPageBridge } from '../e2e/support/pageBridge';
import { serveFolder } from '../e2e/support/staticServer';
import { startFakeBackend } from '../src/auth/testing/fakeBackend';

const RUNS = 15;

// Stamps the moment the workspace's empty state is in the document and one frame has been drawn.
const paintProbe = `
  new MutationObserver((_, observer) => {
    if (!document.querySelector('[data-testid=empty-state]')) return;
    observer.disconnect();
    window.__seen = performance.now();
    requestAnimationFrame(() => setTimeout(() => (window.__painted = performance.now()), 0));
  }).observe(document, { childList: true, subtree: true });
`;

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function timeLoads(page: Page, url: string): Promise<number[]> {
  const times: number[] = [];
  const seen: number[] = [];
  for (let i = 0; i < RUNS; i++) {
    await page.goto(url);
    await page.waitForFunction(() => (window as any).__painted !== undefined, null, { timeout: 30_000 });
    times.push(await page.evaluate(() => (window as any).__painted as number));
    seen.push(await page.evaluate(() => (window as any).__seen as number));
  }
  console.error('in document (median ms):', Math.round(median(seen)));
  return times;
}

const [emulator, backend, site, browser] = await Promise.all([
  startIdentityEmulator(),
  startFakeBackend({ status: 200, body: '{"success":true,"token":"bench-token"}' }),
  serveFolder(resolve(import.meta.dirname, '../dist-test')),
  launchBrowser(),
]);
try {
  const seams = { identityEmulator: emulator.origin, backendHost: backend.host };
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.addInitScript((s) => {
    const stored = sessionStorage.getItem('bench.gate');
    (window as any).__tabrelleTest = { ...s, gate: stored !== 'off' };
  }, seams);
  await page.addInitScript(paintProbe);
  await installPageBridge(page);

  // Sign up once; the identity then persists in the page origin's IndexedDB.
  await page.goto(site.url + '/');
  await page.evaluate(() => localStorage.setItem('onboardingCompleted', 'true'));
  await page.getByPlaceholder('Enter your email address').fill('bench@example.com');
  await page.getByRole('button', { name: 'Continue', exact: true }).click();
  await page.getByPlaceholder('Password (min 6 characters)').fill('secret1');
  await page.getByPlaceholder('Confirm password').fill('secret1');
  await page.getByRole('button', { name: 'Create Account' }).click();
  // An unverified e-mail account stops at the verification page: mark it verified in the emulator.
  await page.getByText('Verify Your Email').waitFor({ timeout: 30_000 });
  const code = (await emulator.oobCodes()).find((c) => c.email === 'bench@example.com')!;
  await fetch(code.oobLink);
  await page.getByRole('button', { name: "I've Verified My Email" }).click();
  await page.waitForFunction(() => (window as any).__painted !== undefined, null, { timeout: 30_000 });

  const exchangesBefore = backend.idTokens.length;
  const gated = await timeLoads(page, site.url + '/');
  const exchanges = backend.idTokens.length - exchangesBefore;
  await page.evaluate(() => sessionStorage.setItem('bench.gate', 'off'));
  const bypassed = await timeLoads(page, site.url + '/');

  console.log(
    JSON.stringify({
      case: 'workspace painted after navigation (ms, Chromium, median of ' + RUNS + ')',
      signedInWithGate: Math.round(median(gated)),
      gateBypassed: Math.round(median(bypassed)),
      addedByGate: Math.round(median(gated) - median(bypassed)),
      backendExchangesPerLoad: exchanges / RUNS,
    }),
  );
} finally {
  await Promise.all([browser.close(), emulator.stop(), backend.close(), site.close()]);
}
