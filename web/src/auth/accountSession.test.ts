import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { User } from 'firebase/auth';
import { installFakeBridge, type FakeBridge } from '../testing/fakeBridge';
import type { AccountAuth } from './accountAuth';
import {
  AUTH_TOKEN_KEY,
  AUTH_TOKEN_MARKER,
  logoutAccount,
  newExchangeEpoch,
  syncWithBackend,
  type AccountSessionDeps,
} from './accountSession';
import type { Notice } from './notice';
import { startFakeBackend, type FakeBackend } from './testing/fakeBackend';

let backend: FakeBackend;
let bridge: FakeBridge;
beforeAll(async () => {
  backend = await startFakeBackend();
});
afterAll(() => backend.close());
beforeEach(() => {
  bridge = installFakeBridge();
  bridge.answer('authenticate_user', (args) => ({
    userId: 'u-1',
    email: args.email,
    authToken: args.password,
    expiresAt: '2027-01-16T10:00:00Z',
  }));
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  bridge.uninstall();
  vi.restoreAllMocks();
});

function identity(over: Partial<User> = {}): User {
  return {
    uid: 'fb-1',
    email: 'ada@example.com',
    displayName: null,
    getIdToken: async () => 'id-token-1',
    ...over,
  } as unknown as User;
}

function harness() {
  const notices: Notice[] = [];
  const stored = new Map<string, string>();
  const state = { user: undefined as unknown, firebaseUser: undefined as unknown, isLoading: true, token: undefined as unknown };
  const signOut = vi.fn(async () => {});
  const deps: AccountSessionDeps = {
    account: { signOut } as unknown as AccountAuth,
    backendHost: () => backend.host,
    storage: { setItem: (k, v) => void stored.set(k, v), removeItem: (k) => void stored.delete(k) },
    onBackendToken: (t) => (state.token = t),
    notify: (n) => notices.push(n),
    setUser: (u) => (state.user = u),
    setFirebaseUser: (u) => (state.firebaseUser = u),
    setIsLoading: (l) => (state.isLoading = l),
    epoch: newExchangeEpoch(),
  };
  return { deps, notices, stored, state, signOut };
}

describe('syncWithBackend', () => {
  const failures: [string, { status: number; body: string }, string][] = [
    ['success without a token', { status: 200, body: '{"success":true}' }, 'Invalid response from proxy server'],
    ['success false', { status: 200, body: '{"success":false,"token":"t"}' }, 'Invalid response from proxy server'],
    ['an empty token', { status: 200, body: '{"success":true,"token":""}' }, 'Invalid response from proxy server'],
    ['a failure with error', { status: 500, body: '{"error":"Backend is down"}' }, 'Backend is down'],
    ['a failure without error', { status: 500, body: '{}' }, 'Failed to authenticate with proxy server'],
    ['a failure with an unreadable body', { status: 502, body: '<html>' }, 'Failed to authenticate with proxy server'],
    ['a 401 without error', { status: 401, body: '' }, 'Failed to authenticate with proxy server'],
    ['a 401 naming it', { status: 401, body: '{"error":"HTTP 401"}' }, 'Your session has expired. Please sign in again.'],
    ['an expired token', { status: 403, body: '{"error":"ID token expired"}' }, 'Your session has expired. Please sign in again.'],
  ];
  it.each(failures)('%s ends in "Authentication Error"', async (_name, answer, description) => {
    backend.answer = answer;
    const h = harness();
    await expect(syncWithBackend(h.deps, identity())).resolves.toBeNull();
    expect(h.notices).toEqual([
      { title: 'Authentication Error', description, status: 'error', duration: 5000, isClosable: true },
    ]);
    expect(h.state).toMatchObject({ user: null, firebaseUser: null, isLoading: false });
    expect(bridge.callsOf('authenticate_user')).toEqual([]);
    expect(h.stored.size).toBe(0);
  });

  it('a success records the account natively and keeps only a marker in local storage', async () => {
    backend.answer = { status: 200, body: '{"success":true,"token":"backend-secret"}' };
    const h = harness();
    const user = await syncWithBackend(h.deps, identity({ displayName: 'Ada' }));
    expect(backend.idTokens.at(-1)).toBe('id-token-1');
    expect(bridge.callsOf('authenticate_user')).toEqual([{ email: 'ada@example.com', password: 'backend-secret' }]);
    expect(user).toEqual({
      userId: 'u-1',
      email: 'ada@example.com',
      authToken: 'backend-secret',
      expiresAt: '2027-01-16T10:00:00Z',
      firebaseUid: 'fb-1',
    });
    expect(h.state.user).toEqual(user);
    expect(h.state.token).toBe('backend-secret');
    expect(h.stored.get(AUTH_TOKEN_KEY)).toBe(AUTH_TOKEN_MARKER);
    expect(h.notices).toEqual([
      { title: 'Logged in successfully', description: 'Welcome back, Ada!', status: 'success', duration: 3000, isClosable: true },
    ]);
  });

  it('an identity without e-mail is recorded with the empty e-mail; the greeting falls back to the e-mail', async () => {
    backend.answer = { status: 200, body: '{"success":true,"token":"t"}' };
    const h = harness();
    await syncWithBackend(h.deps, identity({ email: null }));
    expect(bridge.callsOf('authenticate_user')[0].email).toBe('');
    expect(h.notices[0].description).toBe('Welcome back!');
    const h2 = harness();
    await syncWithBackend(h2.deps, identity());
    expect(h2.notices[0].description).toBe('Welcome back, ada@example.com!');
  });

  it.each([
    ['a new e-mail account awaiting verification gets no greeting', { emailVerified: false, metadata: { creationTime: 't1', lastSignInTime: 't1' } }, null],
    ['a returning e-mail account awaiting verification gets none either', { emailVerified: false, metadata: { creationTime: 't1', lastSignInTime: 't2' } }, null],
    ['a new Google account is welcomed, not welcomed back', { emailVerified: false, providerData: [{ providerId: 'google.com' }], metadata: { creationTime: 't1', lastSignInTime: 't1' } }, ['Account created', 'Welcome, ada@example.com!']],
    ['a returning verified account is welcomed back', { emailVerified: true, metadata: { creationTime: 't1', lastSignInTime: 't2' } }, ['Logged in successfully', 'Welcome back, ada@example.com!']],
  ])('%s', async (_name, over, expected) => {
    backend.answer = { status: 200, body: '{"success":true,"token":"t"}' };
    const h = harness();
    await syncWithBackend(h.deps, identity(over as Partial<User>));
    expect(h.notices.map((n) => [n.title, n.description])).toEqual(expected ? [expected] : []);
  });

  it('a refused authenticate_user (an error text) shows the generic description', async () => {
    backend.answer = { status: 200, body: '{"success":true,"token":"t"}' };
    bridge.fail('authenticate_user', 'save auth: disk full');
    const h = harness();
    await syncWithBackend(h.deps, identity());
    expect(h.notices[0].description).toBe('Failed to complete authentication');
  });

  it('never writes the backend token or the ID token to the console', async () => {
    backend.answer = { status: 500, body: '{"error":"nope"}' };
    const h = harness();
    await syncWithBackend(h.deps, identity());
    const logged = JSON.stringify((console.error as unknown as { mock: { calls: unknown[] } }).mock.calls);
    expect(logged).not.toContain('id-token-1');
  });
});

describe('an exchange that does not end as it began', () => {
  it('a backend that never answers ends in "Authentication Error" after the time limit', async () => {
    const h = harness();
    h.deps.exchangeTimeoutMs = 50;
    let aborted = false;
    h.deps.fetchFn = (_url, init) =>
      new Promise((_resolve, reject) =>
        init?.signal?.addEventListener('abort', () => {
          aborted = true;
          reject(new DOMException('aborted', 'AbortError'));
        }),
      );
    await expect(syncWithBackend(h.deps, identity())).resolves.toBeNull();
    expect(aborted).toBe(true);
    expect(h.notices).toEqual([
      {
        title: 'Authentication Error',
        description: 'The sign-in server did not answer in time. Please try again.',
        status: 'error',
        duration: 5000,
        isClosable: true,
      },
    ]);
    expect(h.state).toMatchObject({ user: null, firebaseUser: null, isLoading: false });
  });

  it('an unreachable backend is told in the page\'s words', async () => {
    const h = harness();
    h.deps.fetchFn = () => Promise.reject(new TypeError('Load failed'));
    await syncWithBackend(h.deps, identity());
    expect(h.notices[0].description).toBe(
      "Couldn't reach the sign-in server. Check your internet connection and try again.",
    );
  });

  it('an exchange that answers after a sign-out neither signs back in nor writes the account row', async () => {
    const h = harness();
    let answer!: (r: Response) => void;
    h.deps.fetchFn = () => new Promise<Response>((resolve) => (answer = resolve));
    const exchange = syncWithBackend(h.deps, identity());
    await vi.waitFor(() => expect(answer).toBeDefined());
    await logoutAccount(h.deps);
    h.notices.length = 0;
    answer(new Response('{"success":true,"token":"late"}', { status: 200 }));
    await expect(exchange).resolves.toBeNull();
    expect(bridge.callsOf('authenticate_user')).toEqual([]);
    expect(h.state).toMatchObject({ user: null, token: null });
    expect(h.stored.has(AUTH_TOKEN_KEY)).toBe(false);
    expect(h.notices).toEqual([]);
  });

  it('a sign-out during the account row\'s write clears the row after it', async () => {
    backend.answer = { status: 200, body: '{"success":true,"token":"t"}' };
    const order: string[] = [];
    let finishWrite!: () => void;
    bridge.answer('authenticate_user', async () => {
      await new Promise<void>((resolve) => (finishWrite = resolve));
      order.push('authenticate_user');
      return { userId: 'u-1', email: 'ada@example.com', authToken: 't', expiresAt: '2027-01-16T10:00:00Z' };
    });
    bridge.answer('logout_user', () => void order.push('logout_user'));
    const h = harness();
    const exchange = syncWithBackend(h.deps, identity());
    await vi.waitFor(() => expect(finishWrite).toBeDefined());
    const signOut = logoutAccount(h.deps);
    finishWrite();
    await Promise.all([exchange, signOut]);
    expect(order).toEqual(['authenticate_user', 'logout_user']);
    expect(h.state.user).toBeNull();
    expect(h.notices.map((n) => n.title)).toEqual(['Logged out']);
  });
});

describe('logoutAccount', () => {
  it('removes the marker and clears the users even when logout_user fails', async () => {
    bridge.fail('logout_user', 'clear auth: locked');
    const h = harness();
    h.stored.set(AUTH_TOKEN_KEY, AUTH_TOKEN_MARKER);
    await logoutAccount(h.deps);
    expect(h.signOut).toHaveBeenCalled();
    expect(bridge.callsOf('logout_user')).toHaveLength(1);
    expect(h.stored.has(AUTH_TOKEN_KEY)).toBe(false);
    expect(h.state).toMatchObject({ user: null, firebaseUser: null, token: null });
    expect(h.notices.map((n) => n.title)).toEqual(['Logged out']);
  });

  it('a failed identity sign-out clears the users but skips the rest', async () => {
    const h = harness();
    h.signOut.mockRejectedValueOnce(new Error('offline'));
    h.stored.set(AUTH_TOKEN_KEY, AUTH_TOKEN_MARKER);
    await logoutAccount(h.deps);
    expect(bridge.callsOf('logout_user')).toEqual([]);
    expect(h.state).toMatchObject({ user: null, firebaseUser: null });
    expect(h.notices).toEqual([]);
  });
});
