import type { User } from 'firebase/auth';
import { invoke } from '../native';
import type { AccountAuth } from './accountAuth';
import type { AccountUser } from './authContext';
import { exchangeFailureText, exchangeIdToken } from './backendExchange';
import type { Notify } from './notice';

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
}

type NativeAccountRecord = Omit<AccountUser, 'firebaseUid'>;

/** Exchanges the identity user's ID token at the backend and records the account natively. */
export async function syncWithBackend(deps: AccountSessionDeps, identity: User): Promise<AccountUser | null> {
  try {
    const idToken = await identity.getIdToken();
    const token = await exchangeIdToken(deps.backendHost(), idToken, deps.fetchFn);
    deps.onBackendToken(token);
    deps.storage?.setItem(AUTH_TOKEN_KEY, AUTH_TOKEN_MARKER);
    const record = await invoke<NativeAccountRecord>('authenticate_user', {
      email: identity.email ?? '',
      password: token,
    });
    const user: AccountUser = { ...record, firebaseUid: identity.uid };
    deps.setUser(user);
    deps.notify({
      title: 'Logged in successfully',
      description: `Welcome back, ${identity.displayName || identity.email || ''}!`,
      status: 'success',
      duration: 3000,
      isClosable: true,
    });
    return user;
  } catch (failure) {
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
  try {
    await deps.account.signOut();
  } catch (err) {
    console.error('Logout error:', err);
    deps.setUser(null);
    deps.setFirebaseUser(null);
    return;
  }
  try {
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
