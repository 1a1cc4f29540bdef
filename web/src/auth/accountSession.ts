import type { User } from 'firebase/auth';
import { invoke } from '../native';
import type { AccountAuth } from './accountAuth';
import type { AccountUser } from './authContext';
import { exchangeFailureText, exchangeIdToken, EXCHANGE_TIMED_OUT } from './backendExchange';
import type { Notify } from './notice';

/** How long a start or sign-in waits for the backend before it ends in "Authentication Error". */
export const EXCHANGE_TIMEOUT_MS = 30_000;

/**
 * Orders the exchanges of one page. Every identity report and every sign-out
 * starts a new epoch; an exchange that finishes in an older one changes
 * nothing (a sign-out that came meanwhile stays a sign-out). `recording` is the
 * account row's write in flight, which a sign-out lets finish before clearing it.
 */
export interface ExchangeEpoch {
  current: number;
  recording: Promise<unknown>;
}

export function newExchangeEpoch(): ExchangeEpoch {
  return { current: 0, recording: Promise.resolve() };
}

/** Local storage key that marks a backend session. */
export const AUTH_TOKEN_KEY = 'authToken';
/**
 * What the page leaves under `authToken`. The bearer token itself is kept by the
 * native side's protected account store (handed over through `authenticate_user`);
 * no page code reads this key back, so it holds only a marker.
 */
export const AUTH_TOKEN_MARKER = 'kept-by-app';

export interface AccountSessionDeps {
  account: AccountAuth;
  backendHost(): string;
  fetchFn?: typeof fetch;
  storage?: Pick<Storage, 'setItem' | 'removeItem'>;
  onBackendToken(token: string | null): void;
  notify: Notify;
  setUser(user: AccountUser | null): void;
  setFirebaseUser(user: User | null): void;
  setIsLoading(loading: boolean): void;
  epoch: ExchangeEpoch;
  exchangeTimeoutMs?: number;
}

type NativeAccountRecord = Omit<AccountUser, 'firebaseUid'>;

/** The identity's ID token traded for a backend token, within the exchange's time limit. */
async function exchangeInTime(deps: AccountSessionDeps, identity: User): Promise<string> {
  const abort = new AbortController();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timedOut = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      reject(new Error(EXCHANGE_TIMED_OUT));
      abort.abort();
    }, deps.exchangeTimeoutMs ?? EXCHANGE_TIMEOUT_MS);
  });
  const exchange = (async () =>
    exchangeIdToken(deps.backendHost(), await identity.getIdToken(), deps.fetchFn, abort.signal))();
  exchange.catch(() => undefined); // the time-out may have answered already
  try {
    return await Promise.race([exchange, timedOut]);
  } finally {
    clearTimeout(timer);
  }
}

type WelcomeIdentity = Pick<User, 'displayName' | 'email'> & {
  emailVerified?: boolean;
  providerData?: { providerId: string }[];
  metadata?: { creationTime?: string; lastSignInTime?: string };
};

/** True for the sign-in that created the account (its first). */
function firstSignIn(identity: WelcomeIdentity): boolean {
  const { creationTime, lastSignInTime } = identity.metadata ?? {};
  return creationTime !== undefined && creationTime === lastSignInTime;
}

/**
 * "Welcome back, <name or e-mail>!" for a returning person, "Welcome, <name>!"
 * for a new account; no name gives the greeting alone.
 */
export function welcomeText(identity: WelcomeIdentity): string {
  const name = identity.displayName || identity.email;
  const greeting = firstSignIn(identity) ? 'Welcome' : 'Welcome back';
  return name ? `${greeting}, ${name}!` : `${greeting}!`;
}

/**
 * An e-mail account that is not verified yet goes to the verification page,
 * which says what to do: no "logged in" greeting there.
 */
function awaitsVerification(identity: WelcomeIdentity): boolean {
  if (identity.emailVerified !== false || !identity.email) return false;
  return !(identity.providerData ?? []).some((p) => p.providerId === 'google.com');
}

/**
 * Exchanges the identity user's ID token at the backend and records the account
 * natively. An exchange overtaken by a later identity report or a sign-out
 * answers null and changes nothing.
 */
export async function syncWithBackend(deps: AccountSessionDeps, identity: User): Promise<AccountUser | null> {
  const epoch = deps.epoch.current;
  const overtaken = () => deps.epoch.current !== epoch;
  try {
    const token = await exchangeInTime(deps, identity);
    if (overtaken()) return null;
    deps.onBackendToken(token);
    deps.storage?.setItem(AUTH_TOKEN_KEY, AUTH_TOKEN_MARKER);
    const recording = invoke<NativeAccountRecord>('authenticate_user', {
      email: identity.email ?? '',
      password: token,
    });
    deps.epoch.recording = recording.catch(() => undefined);
    const record = await recording;
    if (overtaken()) return null;
    const user: AccountUser = { ...record, firebaseUid: identity.uid };
    deps.setUser(user);
    if (!awaitsVerification(identity)) {
      deps.notify({
        title: firstSignIn(identity) ? 'Account created' : 'Logged in successfully',
        description: welcomeText(identity),
        status: 'success',
        duration: 3000,
        isClosable: true,
      });
    }
    return user;
  } catch (failure) {
    if (overtaken()) return null;
    // Failures here are error texts and messages; none carries a token.
    console.error('Failed to sync with backend:', failure instanceof Error ? failure.message : failure);
    deps.setUser(null);
    deps.setFirebaseUser(null);
    deps.setIsLoading(false);
    deps.notify({
      title: 'Authentication Error',
      description: exchangeFailureText(failure),
      status: 'error',
      duration: 5000,
      isClosable: true,
    });
    return null;
  }
}

/** Signs out of the identity provider and the native account record. */
export async function logoutAccount(deps: AccountSessionDeps): Promise<void> {
  // An exchange still running must not sign the person back in.
  deps.epoch.current += 1;
  try {
    await deps.account.signOut();
  } catch (err) {
    console.error('Logout error:', err);
    deps.setUser(null);
    deps.setFirebaseUser(null);
    return;
  }
  try {
    // A row still being written is cleared after it, not before.
    await deps.epoch.recording;
    await invoke('logout_user');
  } catch (err) {
    console.error('logout_user failed:', err);
  }
  deps.setUser(null);
  deps.setFirebaseUser(null);
  deps.onBackendToken(null);
  deps.storage?.removeItem(AUTH_TOKEN_KEY);
  deps.notify({
    title: 'Logged out',
    description: 'You have been successfully logged out',
    status: 'info',
    duration: 3000,
    isClosable: true,
  });
}
