import { describe, expect, it } from 'vitest';
import { canContinue, credentialWrites, initialOnboardingTab } from './onboarding';

const signedIn = { logged_in: true, account_id: 'acc', expires_ms: null };

describe('initialOnboardingTab', () => {
  it.each([
    ['token and ChatGPT: the token wins', 'tok', 'key', signedIn, 'subscription'],
    ['ChatGPT before an API key', '', 'key', signedIn, 'chatgpt'],
    ['API key only', '', 'key', null, 'api'],
    ['nothing stored', '', '', { ...signedIn, logged_in: false }, 'subscription'],
  ] as const)('%s', (_n, token, key, status, tab) => expect(initialOnboardingTab(token, key, status)).toBe(tab));
});

describe('canContinue', () => {
  it.each([
    ['subscription', ' tok ', '', null, false, true],
    ['subscription', '   ', '', null, false, false],
    ['api', '', '   ', null, false, false],
    ['api', '', 'k', null, true, false],
    ['chatgpt', '', '', signedIn, false, true],
    ['chatgpt', '', '', null, false, false],
  ] as const)('%s token=%j key=%j', (tab, token, key, status, busy, ok) =>
    expect(canContinue(tab, token, key, status, busy)).toBe(ok));
});

describe('credentialWrites', () => {
  it('stores the trimmed credential before the provider choice', () => {
    expect(credentialWrites('api', 'ignored', '  sk-1  ')).toEqual([
      ['api_key_claude', 'sk-1'],
      ['api_choice', 'claude'],
    ]);
    expect(credentialWrites('subscription', '\ttok\n', 'ignored')).toEqual([
      ['api_key_claude_oauth', 'tok'],
      ['api_choice', 'claude-subscription'],
    ]);
    expect(credentialWrites('chatgpt', 'a', 'b')).toEqual([['api_choice', 'openai-codex']]);
  });
});
