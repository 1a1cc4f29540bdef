import { describe, expect, it } from 'vitest';
import { accountInitials, accountKind, isConfigured, openingChoice } from './providerChoice';
import { saveGeneralSettings, type SettingsWriter } from './saveSettings';

describe('openingChoice', () => {
  it.each([
    ['a known stored choice', 'openai-codex', 'tok', 'key', 'openai-codex'],
    ['"proxy" with a token', 'proxy', 'tok', 'key', 'claude-subscription'],
    ['"proxy" with only a key', 'proxy', '', 'key', 'claude'],
    ['"proxy" with nothing', 'proxy', '', '', 'claude-subscription'],
    ['nothing stored', '', '', 'key', 'claude'],
  ])('%s', (_n, stored, token, key, choice) => expect(openingChoice(stored, token, key)).toBe(choice));
});

describe('isConfigured', () => {
  const signedIn = { logged_in: true, account_id: null, expires_ms: null };
  it.each([
    ['claude-subscription', { apiKey: 'k', oauthToken: '   ', status: signedIn }, false],
    ['claude-subscription', { apiKey: '', oauthToken: ' t ', status: null }, true],
    ['claude', { apiKey: ' \t', oauthToken: 't', status: null }, false],
    ['claude', { apiKey: 'k', oauthToken: '', status: null }, true],
    ['openai-codex', { apiKey: 'k', oauthToken: 't', status: null }, false],
    ['openai-codex', { apiKey: '', oauthToken: '', status: signedIn }, true],
  ] as const)('%s %j', (choice, creds, ok) => expect(isConfigured(choice, creds)).toBe(ok));
});

describe('accountInitials', () => {
  it.each([
    ['Ada Lovelace', 'AL'],
    ['ada.lovelace@example.com', 'AE'],
    ['  grace   brewster murray ', 'GB'],
    ['@', ''],
    ['', ''],
  ])('%j -> %j', (source, initials) => expect(accountInitials(source)).toBe(initials));
});

describe('accountKind', () => {
  it.each([
    [['google.com'], 'Google Account'],
    [['password'], 'E-mail and password'],
    [['password', 'google.com'], 'Google Account'],
    [[], 'Tabrelle account'],
  ])('%j -> %s', (ids, kind) => expect(accountKind(ids.map((providerId) => ({ providerId })))).toBe(kind));
});

describe('saveGeneralSettings', () => {
  const fields = {
    apiKey: '  sk-key  ',
    oauthToken: '   ',
    choice: 'claude' as const,
    claudeModel: ' claude-x ',
    codexModel: '',
    autoApply: true,
  };
  const writer = (failAt?: number) => {
    const writes: string[] = [];
    const step = async (text: string) => {
      if (writes.length === failAt) throw 'write failed';
      writes.push(text);
    };
    const w: SettingsWriter = {
      setSetting: (k, v) => step(`${k}=${v}`),
      setModel: (p, m) => step(`model ${p}=${m}`),
    };
    return { w, writes };
  };

  it('writes the six values trimmed, in order', async () => {
    const { w, writes } = writer();
    await saveGeneralSettings(fields, w);
    expect(writes).toEqual([
      'api_key_claude=sk-key',
      'api_key_claude_oauth=',
      'api_choice=claude',
      'model claude=claude-x',
      'model openai-codex=',
      'vrko_auto_apply=1',
    ]);
  });

  it.each([0, 2, 5])('stops at the first failure (write %i)', async (failAt) => {
    const { w, writes } = writer(failAt);
    await expect(saveGeneralSettings(fields, w)).rejects.toBe('write failed');
    expect(writes).toHaveLength(failAt);
  });
});
