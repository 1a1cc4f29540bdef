/**
 * What the account pages say about a failure that is not the person's own
 * input: the identity service or the network. The identity SDK's own messages
 * ("Firebase: Error (auth/...)") never reach the person.
 */
const PROBLEMS: Record<string, string> = {
  'auth/network-request-failed': "Couldn't reach the sign-in service. Check your internet connection and try again.",
  'auth/internal-error': 'The sign-in service ran into a problem. Please try again in a moment.',
  'auth/too-many-requests': 'Too many attempts. Please wait a few minutes and try again.',
  'auth/user-token-expired': 'Your session has expired. Please sign in again.',
  'auth/invalid-api-key': 'Sign-in is not set up in this build of Tabrelle (see "Account sign-in" in its README).',
  'auth/api-key-not-valid.-please-pass-a-valid-api-key.':
    'Sign-in is not set up in this build of Tabrelle (see "Account sign-in" in its README).',
};

export const SERVER_UNREACHABLE = "Couldn't reach the sign-in server. Check your internet connection and try again.";

const NO_BROWSER =
  'No web browser could be opened for the Google sign-in. Set a default web browser on this computer, or continue with your email address.';

/**
 * The page's words for `failure`: a known identity code, a network failure of
 * `fetch` (a TypeError), the native side's failure to open the browser, or
 * `fallback` with the code for any other identity refusal. Other errors keep
 * their message (the page's own texts).
 */
export function identityProblemText(failure: unknown, fallback: string): string {
  const { code, message } = (failure ?? {}) as { code?: unknown; message?: unknown };
  if (typeof code === 'string' && Object.hasOwn(PROBLEMS, code)) return PROBLEMS[code];
  if (typeof code === 'string' && code.startsWith('auth/')) return `${fallback} (${code})`;
  if (failure instanceof TypeError) return SERVER_UNREACHABLE;
  const text = typeof failure === 'string' ? failure : typeof message === 'string' ? message : '';
  if (text.startsWith('failed to open the address')) return NO_BROWSER;
  if (text === '' || text.startsWith('Firebase:')) return fallback;
  return text;
}
