import type { User } from 'firebase/auth';
import { invoke, listen, errorText, type UnlistenFn } from '../native';
import type { AccountAuth } from './accountAuth';
import { newSignInState } from './googleRedirect';
import { SIGN_IN_SUCCESS_HTML } from './signInSuccessHtml';

/** Why a started Google sign-in ended without a signed-in identity. */
export interface GoogleSignInFailure {
  kind: 'timeout' | 'cancelled' | 'invalid-url' | 'refused';
  message: string;
  /** The identity service's refusal, for the page's own words about it. */
  cause?: unknown;
}

export interface GoogleSignInAttempt {
  /** Stops waiting for the browser and the loopback server. */
  cancel(): void;
}

export const GOOGLE_SIGN_IN_TIMEOUT_MS = 5 * 60_000;

/** What a started Google sign-in reports back. */
export interface GoogleSignInEvents {
  /** Every ending without a signed-in identity (time-out, cancel, unreadable or refused redirect), once. */
  onFailed(failure: GoogleSignInFailure): void;
  /** The browser's redirect arrived: from here on the attempt can no longer be cancelled. */
  onRedirect?(): void;
  /**
   * The identity the redirect signed in. The identity state subscription reports
   * it too, except when it is the identity the SDK already held.
   */
  onSignedIn?(identity: User): void | Promise<void>;
}

/**
 * Starts a Google sign-in through the system browser and a loopback redirect.
 * The loopback server is stopped after the first redirect it receives, and on
 * every other ending.
 */
export async function runGoogleSignIn(
  account: AccountAuth,
  events: GoogleSignInEvents,
  timeoutMs = GOOGLE_SIGN_IN_TIMEOUT_MS,
): Promise<GoogleSignInAttempt> {
  const state = newSignInState();
  const unlisteners: UnlistenFn[] = [];
  let port: number | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let ended = false;

  const stop = () => {
    clearTimeout(timer);
    for (const unlisten of unlisteners.splice(0)) void unlisten().catch(() => undefined);
    if (port !== null) void invoke('plugin:oauth|cancel', { port }).catch(() => undefined);
    port = null;
  };
  // Ends the attempt once; later redirects, time-outs or cancels are ignored.
  const end = (failure?: GoogleSignInFailure) => {
    if (ended) return;
    ended = true;
    stop();
    if (failure) events.onFailed(failure);
  };

  try {
    unlisteners.push(
      await listen<string>('oauth://url', (url) => {
        if (ended) return;
        end();
        events.onRedirect?.();
        // Only the error text is logged: the address and the error object may carry the token.
        account.googleSignIn(url, state).then(
          (identity) => events.onSignedIn?.(identity),
          (err) => {
            console.error('Google sign in error:', errorText(err));
            events.onFailed({ kind: 'refused', message: errorText(err), cause: err });
          },
        );
      }),
    );
    unlisteners.push(
      await listen<string>('oauth://invalid-url', () =>
        end({ kind: 'invalid-url', message: 'The browser sent back an address that could not be read.' }),
      ),
    );
    // The server delivers only the redirect that carries this attempt's state.
    port = await invoke<number>('plugin:oauth|start', { config: { response: SIGN_IN_SUCCESS_HTML, state } });
    await account.openGoogleSignIn(port, state);
  } catch (err) {
    ended = true;
    stop();
    throw err;
  }
  timer = setTimeout(
    () => end({ kind: 'timeout', message: 'The sign-in was not completed in the browser in time.' }),
    timeoutMs,
  );
  return { cancel: () => end({ kind: 'cancelled', message: 'Sign-in cancelled.' }) };
}
