import { afterAll, beforeAll, beforeEach, describe, expect, inject, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { startFakeBackend, type FakeBackend } from '../src/auth/testing/fakeBackend';
import { launchBrowser } from './support/browser';
import { startIdentityEmulator, type IdentityEmulator } from './support/identityEmulator';
import { installPageBridge, type FakeState } from './support/pageBridge';
import { readFileSync } from 'node:fs';

const lowContrastProbe = readFileSync(new URL('./support/lowContrastTexts.js', import.meta.url), 'utf8');
/** The texts on screen below 4.5:1 against what lies under them (see support/lowContrastTexts.js). */
const lowContrast = (page: Page): Promise<string[]> => page.evaluate(`(${lowContrastProbe})()`);

let browser: Browser;
let emulator: IdentityEmulator;
let backend: FakeBackend;
let exchanges = 0;

beforeAll(async () => {
  [browser, emulator, backend] = await Promise.all([launchBrowser(), startIdentityEmulator(), startFakeBackend()]);
}, 600_000);
afterAll(async () => {
  await Promise.all([browser?.close(), emulator?.stop(), backend?.close()]);
});
beforeEach(async () => {
  await emulator.reset();
  backend.answer = { status: 200, body: JSON.stringify({ success: true, token: `backend-token-${++exchanges}` }) };
});

type Args = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

interface OpenOptions {
  gate?: boolean;
  exchangeTimeoutMs?: number;
  state?: Partial<FakeState>;
}

async function openPage(options: OpenOptions = {}): Promise<Page & { errors: string[] }> {
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
  const page = (await context.newPage()) as Page & { errors: string[] };
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(String(e)));
  await page.addInitScript(
    (seams) => ((window as any).__tabrelleTest = seams),
    {
      gate: options.gate ?? true,
      identityEmulator: emulator.origin,
      backendHost: backend.host,
      exchangeTimeoutMs: options.exchangeTimeoutMs,
    },
  );
  await installPageBridge(page, options.state);
  await page.goto(inject('pageUrl') + '/');
  return page;
}

const calls = (page: Page): Promise<{ cmd: string; args: Args }[]> => page.evaluate(() => (window as any).__fake.calls);
const writes = async (page: Page) =>
  (await calls(page))
    // The workspace keeps its list of open tabs in the settings too: not a setting the person writes.
    .filter((c) => (c.cmd === 'vrko_set_setting' && c.args.key !== 'open_tabs') || c.cmd === 'vrko_set_model')
    .map((c) => (c.cmd === 'vrko_set_model' ? `model ${c.args.provider}=${c.args.model}` : `${c.args.key}=${c.args.value}`));

describe('sign-up to workspace', () => {
  it('signs up, verifies through the e-mail link, onboards and reaches the workspace; a reload skips onboarding', async () => {
    const page = await openPage();
    await page.getByText('Welcome to Tabrelle').waitFor();
    await page.getByPlaceholder('Enter your email address').fill('ada@example');
    await page.getByRole('button', { name: 'Continue', exact: true }).click();
    await page.getByText('Please enter a valid email address').first().waitFor();
    expect(await lowContrast(page)).toEqual([]);

    await page.getByPlaceholder('Enter your email address').fill('ada@example.com');
    await page.getByRole('button', { name: 'Continue', exact: true }).click();
    await page.getByPlaceholder('Password (min 6 characters)').fill('12345');
    await page.getByPlaceholder('Confirm password').fill('12345');
    await page.getByRole('button', { name: 'Create Account' }).click();
    await page.getByText('Password must be at least 6 characters').waitFor();
    expect(await lowContrast(page)).toEqual([]);
    expect(await page.getByPlaceholder('Password (min 6 characters)').getAttribute('autocomplete')).toBe('off');

    await page.getByPlaceholder('Password (min 6 characters)').fill('secret1');
    await page.getByPlaceholder('Confirm password').fill('secret1');
    await page.getByRole('button', { name: 'Create Account' }).click();

    // The exchange ran, then the gate asks for the verification.
    await page.getByText('Verify Your Email').waitFor({ timeout: 20_000 });
    expect(backend.idTokens.at(-1)).toMatch(/^[^.]+\.[^.]+\.[^.]*$/);
    const auth = (await calls(page)).filter((c) => c.cmd === 'authenticate_user');
    expect(auth).toEqual([{ cmd: 'authenticate_user', args: { email: 'ada@example.com', password: `backend-token-${exchanges}` } }]);
    expect(await page.evaluate(() => localStorage.getItem('authToken'))).toBe('kept-by-app');

    await page.getByRole('button', { name: "I've Verified My Email" }).click();
    await page.getByText('Not Verified Yet').waitFor();
    expect(await lowContrast(page)).toEqual([]);

    const code = (await emulator.oobCodes()).find((c) => c.email === 'ada@example.com' && c.requestType === 'VERIFY_EMAIL');
    expect(code).toBeDefined();
    expect((await fetch(code!.oobLink)).ok).toBe(true);

    await page.getByRole('button', { name: "I've Verified My Email" }).click();
    await page.getByText('Email Verified!').waitFor();
    await page.getByTestId('onboarding-page').waitFor({ timeout: 20_000 }); // after the page's own reload

    expect(await lowContrast(page)).toEqual([]);
    await page.getByRole('tab', { name: 'Anthropic API key' }).click();
    const continueBtn = page.getByRole('button', { name: 'Continue' });
    await page.getByPlaceholder('sk-ant-api03-…').fill('   ');
    expect(await continueBtn.isDisabled()).toBe(true);
    await page.getByPlaceholder('sk-ant-api03-…').fill('  sk-ant-api03-test  ');
    await continueBtn.click();
    await page.getByTestId('empty-state').waitFor();
    expect(await writes(page)).toEqual(['api_key_claude=sk-ant-api03-test', 'api_choice=claude']);
    expect(await page.evaluate(() => localStorage.getItem('onboardingCompleted'))).toBe('true');

    await page.reload();
    await page.getByTestId('empty-state').waitFor({ timeout: 20_000 });
    expect(await page.getByTestId('onboarding-page').count()).toBe(0);
    expect((await calls(page)).filter((c) => c.cmd === 'authenticate_user')).toHaveLength(1);
    expect(JSON.stringify(await calls(page))).not.toContain('oobCode');

    // The account card, and signing out from the settings dialog.
    await page.getByRole('button', { name: 'Settings' }).click();
    const card = page.getByTestId('account-card');
    await card.waitFor();
    const cardText = await card.innerText();
    expect(cardText).toContain('Tabrelle user');
    expect(cardText).toMatch(/Email\s+ada@example\.com/);
    expect(cardText).toContain('Tabrelle User ID');
    expect(cardText).not.toMatch(/^Name/m);
    page.once('dialog', (d) => {
      expect(d.message()).toBe("Sign out of Tabrelle? You'll be sent to the login screen.");
      void d.accept();
    });
    await page.getByRole('button', { name: 'Sign out' }).click();
    await page.getByText('Welcome to Tabrelle').waitFor();
    expect((await calls(page)).filter((c) => c.cmd === 'logout_user')).toHaveLength(1);
    expect(await page.evaluate(() => localStorage.getItem('authToken'))).toBeNull();
    expect(await page.evaluate(() => localStorage.getItem('onboardingCompleted'))).toBe('true');
    expect(page.errors).toEqual([]);
    await page.context().close();
  });

  it('a backend answer without a token leaves the person on the sign-in page with the reason', async () => {
    backend.answer = { status: 200, body: '{"success":true}' };
    const page = await openPage();
    await page.getByPlaceholder('Enter your email address').fill('bob@example.com');
    await page.getByRole('button', { name: 'Continue', exact: true }).click();
    await page.getByPlaceholder('Password (min 6 characters)').fill('secret1');
    await page.getByPlaceholder('Confirm password').fill('secret1');
    await page.getByRole('button', { name: 'Create Account' }).click();
    await page.getByText('Invalid response from proxy server').waitFor({ timeout: 20_000 });
    await page.getByText('Welcome to Tabrelle').waitFor();
    expect((await calls(page)).some((c) => c.cmd === 'authenticate_user')).toBe(false);

    // The form kept the address across the loading screen. Creating the account
    // again is refused by the identity provider: the note says why, and the
    // person lands on the sign-in form with the address kept.
    await page.getByPlaceholder('Password (min 6 characters)').fill('secret1');
    await page.getByPlaceholder('Confirm password').fill('secret1');
    await page.getByRole('button', { name: 'Create Account' }).click();
    await page.getByText('This e-mail already has an account: sign in with its password.').waitFor({ timeout: 20_000 });
    expect(await page.getByPlaceholder('Email', { exact: true }).inputValue()).toBe('bob@example.com');
    expect(await page.getByPlaceholder('Confirm password').count()).toBe(0);

    // Signing in as that same identity, which the identity SDK still holds, runs
    // the exchange again (the SDK reports no change of user); the backend now answers.
    backend.answer = { status: 200, body: JSON.stringify({ success: true, token: 'second-try' }) };
    await page.getByPlaceholder('Password', { exact: true }).fill('secret1');
    await page.getByRole('button', { name: 'Sign In' }).click();
    await page.getByText('Verify Your Email').waitFor({ timeout: 20_000 });
    expect((await calls(page)).filter((c) => c.cmd === 'authenticate_user').map((c) => c.args.password)).toEqual([
      'second-try',
    ]);
    expect(page.errors).toEqual([]);
    await page.context().close();
  });

  it('a returning person who types a registered e-mail is asked to sign in, not to create an account', async () => {
    const signUp = await fetch(`${emulator.origin}/identitytoolkit.googleapis.com/v1/accounts:signUp?key=any`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ email: 'dee@example.com', password: 'secret1' }),
    });
    expect(signUp.ok).toBe(true);
    const page = await openPage();
    await page.getByPlaceholder('Enter your email address').fill('dee@example.com');
    await page.getByRole('button', { name: 'Continue', exact: true }).click();
    await page.getByRole('button', { name: 'Sign In' }).waitFor();
    expect(await page.getByPlaceholder('Email', { exact: true }).inputValue()).toBe('dee@example.com');
    expect(await page.getByRole('button', { name: 'Create Account' }).count()).toBe(0);
    expect(page.errors).toEqual([]);
    await page.context().close();
  });

  it('an exchange that never answers ends on the sign-in page with the reason', async () => {
    const page = await openPage({ exchangeTimeoutMs: 1500 });
    await page.getByPlaceholder('Enter your email address').fill('cy@example.com');
    await page.getByRole('button', { name: 'Continue', exact: true }).click();
    await page.getByPlaceholder('Password (min 6 characters)').fill('secret1');
    await page.getByPlaceholder('Confirm password').fill('secret1');
    backend.answer = { status: 0, body: '' }; // the fake backend holds such a request open
    await page.getByRole('button', { name: 'Create Account' }).click();
    await page.getByText('The sign-in server did not answer in time. Please try again.').waitFor({ timeout: 20_000 });
    await page.getByText('Welcome to Tabrelle').waitFor();
    expect((await calls(page)).some((c) => c.cmd === 'authenticate_user')).toBe(false);
    await page.context().close();
  });
});

describe('settings dialog', () => {
  const stored: Partial<FakeState> = {
    settings: { api_choice: 'proxy', api_key_claude: 'sk-stored', vrko_auto_apply: '0' },
    models: { claude: 'claude-sonnet-4-5-20250929', 'openai-codex': 'gpt-5' },
  };

  async function openSettings(state: Partial<FakeState> = stored) {
    const page = await openPage({ gate: false, state });
    await page.getByRole('button', { name: 'Settings' }).click();
    await page.getByRole('dialog', { name: 'Settings' }).waitFor();
    await expect.poll(() => page.getByLabel('Anthropic API key').inputValue()).toBe('sk-stored');
    return page;
  }

  it('derives the provider, writes all six values in order at Save, and closes', async () => {
    const page = await openSettings();
    expect(await page.getByRole('radio', { name: /Anthropic API key/ }).getAttribute('aria-checked')).toBe('true');
    for (const label of ['Anthropic API key', 'Claude subscription OAuth token']) {
      const input = page.getByLabel(label);
      expect([await input.getAttribute('type'), await input.getAttribute('autocomplete')]).toEqual(['password', 'off']);
    }
    const save = page.getByRole('dialog').getByRole('button', { name: 'Save' });
    expect(await save.isDisabled()).toBe(true);
    await page.getByRole('switch').click();
    await page.getByRole('switch').click();
    expect(await save.isDisabled()).toBe(false);

    await page.getByLabel('Claude subscription OAuth token').fill('  sk-ant-oat01-new ');
    await page.getByRole('radio', { name: /Claude subscription/ }).click();
    await page.locator('#model-input-openai-codex').fill('');
    await save.click();
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    expect(await writes(page)).toEqual([
      'api_key_claude=sk-stored',
      'api_key_claude_oauth=sk-ant-oat01-new',
      'api_choice=claude-subscription',
      'model claude=claude-sonnet-4-5-20250929',
      'model openai-codex=',
      'vrko_auto_apply=0',
    ]);
    await page.context().close();
  });

  it('stops at the first failed write and says so; Escape and the backdrop write nothing', async () => {
    const page = await openSettings({ ...stored, failures: { vrko_set_model: 'database is locked' } });
    const alerts: string[] = [];
    page.on('dialog', (d) => {
      alerts.push(d.message());
      void d.dismiss();
    });
    await page.getByLabel('Anthropic API key').fill('sk-edited');
    await page.getByRole('dialog').getByRole('button', { name: 'Save' }).click();
    await expect.poll(() => alerts).toEqual(['Save failed: database is locked']);
    // The fourth write was tried and failed; the fifth and sixth never ran.
    expect(await writes(page)).toEqual([
      'api_key_claude=sk-edited',
      'api_key_claude_oauth=',
      'api_choice=claude',
      'model claude=claude-sonnet-4-5-20250929',
    ]);
    expect(await page.getByRole('dialog').count()).toBe(1);

    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Settings' }).click();
    await page.getByTestId('settings-backdrop').click({ position: { x: 5, y: 5 } });
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    expect(await writes(page)).toHaveLength(4);
    await page.context().close();
  });

  it('a ChatGPT sign-in writes the provider at once, even when the dialog is cancelled afterwards', async () => {
    const page = await openSettings();
    await page.getByRole('dialog').getByRole('button', { name: 'Sign in with ChatGPT' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Sign out' }).waitFor();
    expect(await page.getByRole('dialog').innerText()).toContain('Account acct-1234567890abcdef');
    expect(await writes(page)).toEqual(['api_choice=openai-codex']);
    await page.getByRole('dialog').getByRole('button', { name: 'Cancel' }).click();
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    expect(await writes(page)).toEqual(['api_choice=openai-codex']);
    await page.context().close();
  });

  it('shows usage per workbook with totals and the cache hit rate', async () => {
    const session = (id: string, name: string, n: number[]) => ({
      id,
      name,
      workbook_path: `/books/${id}.xlsx`,
      created_at: '2026-12-01 10:00:00',
      updated_at: '2026-12-01 10:00:00',
      last_opened_at: '2026-12-01 10:00:00',
      archived: 0,
      total_input_tokens: n[0],
      total_output_tokens: n[1],
      total_cache_read_tokens: n[2],
      total_cache_creation_tokens: n[3],
    });
    const page = await openSettings({
      ...stored,
      sessions: [session('a', 'Budget', [1000, 250, 3000, 0]), session('b', '', [0, 0, 0, 1000])],
    });
    await page.getByRole('button', { name: 'Usage' }).click();
    const table = page.getByTestId('usage-table');
    await table.waitFor();
    expect(await page.getByText('Lifetime cache hit rate').textContent()).toContain('60%');
    expect(await table.innerText()).toMatch(/Budget\s+1,000\s+250\s+3,000\s+0\s+Untitled\s+0\s+0\s+0\s+1,000/);
    expect(await page.getByRole('dialog').getByRole('button', { name: 'Cancel' }).count()).toBe(0);
    expect(await page.getByRole('dialog').getByRole('button', { name: 'Close', exact: true }).count()).toBe(2);
    expect(await page.getByRole('dialog').getByRole('button', { name: 'Save' }).count()).toBe(0);
    const list = (await calls(page)).filter((c) => c.cmd === 'spreadsheet_session_list');
    expect(list.at(-1)!.args).toEqual({ limit: 200 });
    await page.context().close();
  });
});
