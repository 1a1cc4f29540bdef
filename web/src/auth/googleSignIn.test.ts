import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../testing/fakeBridge';
import type { AccountAuth } from './accountAuth';
import { FOREIGN_REDIRECT, googleAuthorizeUrl, NO_ACCESS_TOKEN, readRedirect } from './googleRedirect';
import { runGoogleSignIn, type GoogleSignInFailure } from './googleSignIn';
import { SIGN_IN_SUCCESS_HTML } from './signInSuccessHtml';

describe('googleAuthorizeUrl', () => {
  it('asks for the implicit grant with the loopback redirect, only its colon encoded', () => {
    const url = googleAuthorizeUrl(49152, 'abc123');
    expect(url).toMatch(/^https:\/\/accounts\.google\.com\/o\/oauth2\/auth\?response_type=token&client_id=/);
    expect(url).toContain('&redirect_uri=http%3A//localhost:49152&scope=email%20profile%20openid&prompt=consent&state=abc123');
  });
});

describe('readRedirect', () => {
  const cases: [string, string, string][] = [
    ['http://localhost:5000/#access_token=tok&state=s1&token_type=Bearer', 's1', 'tok'],
    ['http://127.0.0.1:5000/?x=1#state=s1&access_token=a%2Bb', 's1', 'a+b'],
  ];
  it.each(cases)('%s gives its token', (url, state, token) => expect(readRedirect(url, state)).toBe(token));

  const refusals: [string, string, string, string][] = [
    ['no token', 'http://localhost:5000/#state=s1&error=access_denied', 's1', NO_ACCESS_TOKEN],
    ['another attempt', 'http://localhost:5000/#access_token=tok&state=s2', 's1', FOREIGN_REDIRECT],
    ['no state', 'http://localhost:5000/#access_token=tok', 's1', FOREIGN_REDIRECT],
    ['token in the query only', 'http://localhost:5000/?access_token=tok&state=s1', 's1', FOREIGN_REDIRECT],
  ];
  it.each(refusals)('%s is refused', (_n, url, state, message) => expect(() => readRedirect(url, state)).toThrow(message));
});

describe('runGoogleSignIn', () => {
  let bridge: FakeBridge;
  let account: { openGoogleSignIn: ReturnType<typeof vi.fn>; googleSignIn: ReturnType<typeof vi.fn> };
  let failures: GoogleSignInFailure[];
  let signedIn: unknown[];
  let redirects: number;
  beforeEach(() => {
    signedIn = [];
    redirects = 0;
    bridge = installFakeBridge();
    bridge.answer('plugin:oauth|start', 51234);
    bridge.answer('plugin:oauth|cancel', null);
    account = { openGoogleSignIn: vi.fn(async () => {}), googleSignIn: vi.fn(async () => ({ uid: 'g' })) };
    failures = [];
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
    bridge.uninstall();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  const start = (timeoutMs?: number) =>
    runGoogleSignIn(
      account as unknown as AccountAuth,
      {
        onFailed: (f) => failures.push(f),
        onRedirect: () => void redirects++,
        onSignedIn: (u) => void signedIn.push(u),
      },
      timeoutMs,
    );
  const settle = () => new Promise((r) => setTimeout(r, 0));

  it('starts the loopback server, opens the browser and signs in with the first redirect only', async () => {
    await start();
    const [port, state] = account.openGoogleSignIn.mock.calls[0];
    // The server is told the state it may deliver a redirect for.
    expect(bridge.callsOf('plugin:oauth|start')).toEqual([{ config: { response: SIGN_IN_SUCCESS_HTML, state } }]);
    expect(port).toBe(51234);
    expect(state).toMatch(/^[0-9a-f]{32}$/);

    bridge.emit('oauth://url', `http://localhost:51234/#access_token=t&state=${state}`);
    bridge.emit('oauth://url', 'http://localhost:51234/#access_token=forged');
    await settle();
    expect(account.googleSignIn.mock.calls).toEqual([[`http://localhost:51234/#access_token=t&state=${state}`, state]]);
    expect(bridge.callsOf('plugin:oauth|cancel')).toEqual([{ port: 51234 }]);
    expect(bridge.callsOf('plugin:event|unlisten')).toHaveLength(2);
    expect(failures).toEqual([]);
    // The identity is handed on too: a sign-in as the identity the SDK already holds brings no report.
    expect(signedIn).toEqual([{ uid: 'g' }]);
    expect(redirects).toBe(1);
  });

  it('a refused redirect is reported without the address', async () => {
    account.googleSignIn.mockRejectedValueOnce(new Error(NO_ACCESS_TOKEN));
    await start();
    bridge.emit('oauth://url', 'http://localhost:51234/#secret-looking-fragment');
    await settle();
    expect(failures).toEqual([{ kind: 'refused', message: NO_ACCESS_TOKEN, cause: new Error(NO_ACCESS_TOKEN) }]);
    expect(signedIn).toEqual([]);
    expect(JSON.stringify((console.error as any).mock.calls)).not.toContain('secret-looking-fragment');
  });

  it('an unreadable redirect, a cancel and a time-out each end the attempt once and stop the server', async () => {
    await start();
    bridge.emit('oauth://invalid-url', 'relative URL without a base');
    bridge.emit('oauth://invalid-url', 'again');
    expect(failures.map((f) => f.kind)).toEqual(['invalid-url']);

    const cancelled = await start();
    cancelled.cancel();
    cancelled.cancel();
    expect(failures.map((f) => f.kind)).toEqual(['invalid-url', 'cancelled']);

    vi.useFakeTimers();
    await start(60_000);
    vi.advanceTimersByTime(59_999);
    expect(failures).toHaveLength(2);
    vi.advanceTimersByTime(1);
    expect(failures.map((f) => f.kind)).toEqual(['invalid-url', 'cancelled', 'timeout']);
    expect(bridge.callsOf('plugin:oauth|cancel')).toHaveLength(3);
  });

  it('a browser that cannot be opened fails the start and leaves no server or listener behind', async () => {
    account.openGoogleSignIn.mockRejectedValueOnce('no browser');
    await expect(start()).rejects.toBe('no browser');
    expect(bridge.callsOf('plugin:oauth|cancel')).toEqual([{ port: 51234 }]);
    expect(bridge.callsOf('plugin:event|unlisten')).toHaveLength(2);
    bridge.fail('plugin:oauth|start', 'Failed to start the OAuth server: no port');
    await expect(start()).rejects.toBe('Failed to start the OAuth server: no port');
    expect(failures).toEqual([]);
  });
});
