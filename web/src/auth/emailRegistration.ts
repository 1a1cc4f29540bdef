/**
 * Whether an e-mail address already has an account, as the identity service
 * answers it. A service that protects against e-mail enumeration does not say:
 * the page must then offer both sign-in and account creation, never guess "new".
 */
export type EmailStatus = 'registered' | 'new' | 'unknown';

/** The identity service's endpoint base and the project's web key. */
export interface IdentityEndpoint {
  /** e.g. `https://identitytoolkit.googleapis.com`, or the emulator's origin + `/identitytoolkit.googleapis.com`. */
  base: string;
  apiKey: string;
}

export interface CreateAuthUriAnswer {
  [field: string]: unknown;
  registered?: unknown;
  signinMethods?: unknown;
}

/** Reads the service's answer to `accounts:createAuthUri`. */
export function emailStatusOf(answer: CreateAuthUriAnswer): EmailStatus {
  const methods = Array.isArray(answer.signinMethods) ? answer.signinMethods : [];
  if (answer.registered === true || methods.length > 0) return 'registered';
  // Under e-mail enumeration protection the service leaves both out.
  if (answer.registered === false) return 'new';
  return 'unknown';
}

/** Asks the identity service; any failure (offline, refused) reads as "unknown". */
export async function fetchEmailStatus(
  endpoint: IdentityEndpoint,
  email: string,
  fetchFn: typeof fetch = fetch,
): Promise<EmailStatus> {
  try {
    const url = `${endpoint.base}/v1/accounts:createAuthUri?key=${encodeURIComponent(endpoint.apiKey)}`;
    const response = await fetchFn(url, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      // The service asks for a continue address even when nothing is continued.
      body: JSON.stringify({ identifier: email, continueUri: 'http://localhost' }),
    });
    if (!response.ok) return 'unknown';
    const answer: unknown = await response.json();
    if (typeof answer !== 'object' || answer === null) return 'unknown';
    return emailStatusOf(answer as CreateAuthUriAnswer);
  } catch {
    return 'unknown';
  }
}
