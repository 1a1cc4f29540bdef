import { identityProblemText } from './identityErrors';

/** The product backend's answer to a token exchange. */
interface ExchangeAnswer {
  success?: unknown;
  token?: unknown;
  error?: unknown;
}

export const EXCHANGE_FAILED = 'Failed to authenticate with proxy server';
export const EXCHANGE_INVALID = 'Invalid response from proxy server';
export const EXCHANGE_TIMED_OUT = 'The sign-in server did not answer in time. Please try again.';

/**
 * Trades the identity provider's ID token for a backend token at
 * "<host>/api/auth/google". Fails with the backend's `error` text, or with one
 * of the texts above.
 */
export async function exchangeIdToken(
  host: string,
  idToken: string,
  fetchFn: typeof fetch = fetch,
  signal?: AbortSignal,
): Promise<string> {
  const response = await fetchFn(`${host}/api/auth/google`, {
    method: 'POST',
    signal,
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ idToken }),
  });
  if (!response.ok) {
    const body = (await response.json().catch(() => ({}))) as ExchangeAnswer | null;
    const error = body?.error;
    throw new Error(typeof error === 'string' && error ? error : EXCHANGE_FAILED);
  }
  const body = (await response.json()) as ExchangeAnswer | null;
  if (!body?.success || typeof body.token !== 'string' || body.token === '') throw new Error(EXCHANGE_INVALID);
  return body.token;
}

/** What the "Authentication Error" notice says about a failed exchange. */
export function exchangeFailureText(failure: unknown): string {
  if (failure instanceof Error) {
    return failure.message.includes('token') || failure.message.includes('401')
      ? 'Your session has expired. Please sign in again.'
      : identityProblemText(failure, 'Failed to complete authentication');
  }
  return 'Failed to complete authentication';
}
