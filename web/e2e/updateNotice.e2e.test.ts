import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser } from './support/browser';
import { installPageBridge, type FakeState } from './support/pageBridge';

// The update notice of the release page, announced by a fake native side.

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

async function openWorkspace(state: Partial<FakeState> = {}) {
  const page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
  const logs: { type: string; text: string }[] = [];
  page.on('console', (m) => logs.push({ type: m.type(), text: m.text() }));
  await installPageBridge(page, state);
  await page.goto(inject('pageUrl') + '/');
  await page.getByTestId('agent-workspace').waitFor();
  // The notice subscribes when the workspace mounts.
  await expect
    .poll(() => page.evaluate(() => (window as any).__fake.listeners['update-available'] ?? 0))
    .toBe(1);
  return { page, logs };
}

const announce = (page: Page, info: unknown) =>
  page.evaluate((payload) => (window as any).__fake.emit('update-available', payload), info);
const callCount = (page: Page, cmd: string) =>
  page.evaluate((c) => (window as any).__fake.callsOf(c).length, cmd);

const NOTES = 'Faster saves and a new chart tool. '.repeat(7).slice(0, 221);

describe('update notice', () => {
  it('shows the version and cut notes, installs, then offers the restart', async () => {
    const { page } = await openWorkspace({ delays: { install_update: 400 } });
    const card = page.getByTestId('update-toast');
    expect(await card.count()).toBe(0);

    await announce(page, { version: '0.2.0', date: '2025-10-20 14:03:27.0 +00:00:00', body: NOTES });
    await card.waitFor();
    expect(await card.getAttribute('role')).toBe('status');
    expect(await card.getAttribute('aria-live')).toBe('polite');
    const text = await card.innerText();
    expect(text).toContain('Tabrelle update available');
    expect(text).toContain('v0.2.0');
    const shownNotes = NOTES.slice(0, 219).trimEnd() + '…';
    expect(text).toContain(shownNotes);
    expect(text).not.toContain(NOTES.slice(0, 220));

    await card.getByRole('button', { name: 'Install & restart' }).click();
    await card.getByText('Downloading and installing…').waitFor();
    expect(await card.getByRole('button', { name: 'Installing…' }).isDisabled()).toBe(true);
    await card.getByText('Update ready to install').waitFor();
    expect(await card.innerText()).toContain('Restart Tabrelle to start using the new version.');
    await card.getByRole('button', { name: 'Restart now' }).click();
    await expect.poll(() => callCount(page, 'relaunch_app')).toBe(1);
    expect(await callCount(page, 'install_update')).toBe(1);
    await page.close();
  });

  it('shows a failed install with its error text; Retry installs again, Close dismisses', async () => {
    const { page, logs } = await openWorkspace({
      failures: { install_update: 'install: the update package has no signature' },
    });
    const card = page.getByTestId('update-toast');
    await announce(page, { version: '0.2.0', date: null, body: null });
    await card.waitFor();
    expect(await card.innerText()).not.toContain('Faster');

    await card.getByRole('button', { name: 'Install & restart' }).click();
    await card.getByText('Update failed: install: the update package has no signature').waitFor();
    expect(logs.some((l) => l.type === 'error' && l.text.startsWith('[update] install failed:'))).toBe(true);

    await page.evaluate(() => {
      (window as any).__fake.failures.install_update = 'Update check failed: connection refused';
    });
    await card.getByRole('button', { name: 'Retry' }).click();
    await card.getByText('Update failed: Update check failed: connection refused').waitFor();
    expect(await callCount(page, 'install_update')).toBe(2);

    await card.getByRole('button', { name: 'Close' }).click();
    await expect.poll(() => card.count()).toBe(0);
    await page.close();
  });

  it('dismissed, even mid-install, it stays hidden until the next announcement', async () => {
    const { page } = await openWorkspace({ delays: { install_update: 500 } });
    const card = page.getByTestId('update-toast');
    await announce(page, { version: '0.2.0', date: null, body: 'Notes' });
    await card.getByRole('button', { name: 'Later' }).click();
    await expect.poll(() => card.count()).toBe(0);

    await announce(page, { version: '0.2.1', date: null, body: 'Notes' });
    await card.getByText('v0.2.1').waitFor();
    await card.getByRole('button', { name: 'Install & restart' }).click();
    await card.getByLabel('Dismiss update notification').click();
    await expect.poll(() => card.count()).toBe(0);
    await page.waitForTimeout(800);
    expect(await card.count()).toBe(0);
    expect(await callCount(page, 'install_update')).toBe(1);
    await page.close();
  });
});
