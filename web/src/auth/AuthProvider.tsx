import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useToast } from '@chakra-ui/react';
import type { User } from 'firebase/auth';
import { accountAuth } from './account';
import { AuthContext, type AccountUser, type AuthContextValue } from './authContext';
import { identityProblemText } from './identityErrors';
import { logoutAccount, newExchangeEpoch, syncWithBackend, type AccountSessionDeps } from './accountSession';
import { runGoogleSignIn, type GoogleSignInAttempt, type GoogleSignInFailure } from './googleSignIn';
import type { Notice } from './notice';
import { backendHost, testSeams } from './testSeams';
import { UsageTracker } from './usageTracker';

const failureNotice = (failure: GoogleSignInFailure): Notice =>
  failure.kind === 'cancelled'
    ? { title: 'Sign-in cancelled', description: 'The Google sign-in was cancelled.', status: 'info', duration: 3000 }
    : failure.kind === 'timeout'
      ? {
          title: 'Sign-in timed out',
          description: 'The Google sign-in was not completed in the browser. Please try again.',
          status: 'error',
          duration: 5000,
        }
      : {
          title: 'Google sign-in failed',
          description: identityProblemText(failure.cause ?? failure.message, 'The Google sign-in did not complete. Please try again.'),
          status: 'error',
          duration: 5000,
        };

/** Holds the product account: the identity user, its backend session and the sign-in operations. */
export function AuthProvider({ children }: { children: ReactNode }) {
  const [user, setUser] = useState<AccountUser | null>(null);
  const [firebaseUser, setFirebaseUser] = useState<User | null>(null);
  const [isLoading, setIsLoading] = useState(true);
  const [googleAttempt, setGoogleAttempt] = useState<GoogleSignInAttempt | null>(null);
  const toast = useToast();
  const toastRef = useRef(toast);
  toastRef.current = toast;
  const tracker = useMemo(() => new UsageTracker(), []);

  const deps = useMemo<AccountSessionDeps>(
    () => ({
      account: accountAuth,
      backendHost,
      storage: globalThis.localStorage,
      onBackendToken: (token) => tracker.setToken(token),
      notify: (notice) => toastRef.current({ isClosable: true, ...notice }),
      setUser,
      setFirebaseUser,
      setIsLoading,
      epoch: newExchangeEpoch(),
      exchangeTimeoutMs: testSeams().exchangeTimeoutMs,
    }),
    [tracker],
  );
  // The uid of the identity last reported by the SDK, which reports only a change of user.
  const reportedUid = useRef<string | null>(null);

  const onIdentity = useCallback(
    async (identity: User | null) => {
      const epoch = ++deps.epoch.current;
      reportedUid.current = identity?.uid ?? null;
      setFirebaseUser(identity);
      if (identity) await syncWithBackend(deps, identity);
      else setUser(null);
      if (deps.epoch.current !== epoch) return; // a later report or a sign-out settles the state
      setGoogleAttempt(null);
      setIsLoading(false);
    },
    [deps],
  );

  /**
   * Signing in again as the identity the SDK already holds (after a failed
   * exchange) brings no report: the exchange is run here instead.
   */
  const exchangeIfUnreported = useCallback(
    async (identity: User, uidBefore: string | null) => {
      if (identity.uid === uidBefore) await onIdentity(identity);
    },
    [onIdentity],
  );

  useEffect(() => {
    void tracker.start();
    const unsubscribe = accountAuth.onAuthChange((identity) => void onIdentity(identity));
    return () => {
      unsubscribe();
      tracker.stop();
    };
  }, [onIdentity, tracker]);

  const login = useCallback(async () => {
    setIsLoading(true);
    const uidBefore = reportedUid.current;
    try {
      const attempt = await runGoogleSignIn(
        accountAuth,
        {
          onFailed: (failure) => {
            setGoogleAttempt(null);
            setIsLoading(false);
            deps.notify(failureNotice(failure));
          },
          // Nothing is left to cancel: the loading screen waits for the sign-in and its exchange.
          onRedirect: () => setGoogleAttempt(null),
          onSignedIn: (identity) => exchangeIfUnreported(identity, uidBefore),
        },
        testSeams().googleSignInTimeoutMs,
      );
      setGoogleAttempt(attempt);
      deps.notify({
        title: 'Signing in with Google...',
        description: 'Please complete the sign-in process in your browser',
        status: 'info',
        duration: 5000,
      });
    } catch (err) {
      deps.notify({
        title: 'Login failed',
        description: identityProblemText(err, 'The Google sign-in could not start. Please try again.'),
        status: 'error',
        duration: 5000,
      });
      setIsLoading(false);
      throw err;
    }
  }, [deps, exchangeIfUnreported]);

  const withLoading = useCallback(async (op: () => Promise<unknown>) => {
    setIsLoading(true);
    try {
      await op();
    } catch (err) {
      setIsLoading(false);
      throw err;
    }
  }, []);

  const value = useMemo<AuthContextValue>(
    () => ({
      user,
      firebaseUser,
      isLoading,
      googleSignInPending: googleAttempt !== null,
      login,
      cancelGoogleSignIn: () => googleAttempt?.cancel(),
      loginWithEmail: (email, password) =>
        withLoading(async () => {
          const uidBefore = reportedUid.current;
          await exchangeIfUnreported(await accountAuth.signInWithEmail(email, password), uidBefore);
        }),
      signUpWithEmail: (email, password) => withLoading(() => accountAuth.signUpWithEmail(email, password)),
      resetPassword: (email) => accountAuth.resetPassword(email),
      emailStatus: (email) => accountAuth.emailStatus(email),
      logout: () => logoutAccount(deps),
      checkAuth: async () => {
        if (firebaseUser) await syncWithBackend(deps, firebaseUser);
      },
    }),
    [user, firebaseUser, isLoading, googleAttempt, login, withLoading, exchangeIfUnreported, deps],
  );

  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}
