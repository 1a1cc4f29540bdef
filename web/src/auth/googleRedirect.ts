import { GOOGLE_OAUTH_CLIENT_ID } from './buildConfig';
import { IS_TEST_BUILD, testSeams } from './testSeams';

const GOOGLE_AUTHORIZE_URL = 'https://accounts.google.com/o/oauth2/auth';

/** A fresh random value that ties one sign-in attempt to its redirect. */
export function newSignInState(): string {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

/**
 * Google's authorize address for the implicit grant with the loopback redirect.
 * The redirect's colon is the only character percent-encoded in it.
 */
export function googleAuthorizeUrl(port: number, state: string): string {
  const base = (IS_TEST_BUILD && testSeams().googleAuthorizeUrl) || GOOGLE_AUTHORIZE_URL;
  return (
    `${base}?response_type=token` +
    `&client_id=${encodeURIComponent(GOOGLE_OAUTH_CLIENT_ID)}` +
    `&redirect_uri=http%3A//localhost:${port}` +
    `&scope=email%20profile%20openid` +
    `&prompt=consent` +
    `&state=${state}`
  );
}

export const NO_ACCESS_TOKEN = 'No access token found in redirect URL';
export const FOREIGN_REDIRECT = 'The sign-in answer does not belong to this sign-in attempt';

/**
 * The access token from a loopback redirect. Any local program can post an
 * address to the loopback server, so the redirect must carry this attempt's
 * state value before its token is used.
 */
export function readRedirect(url: string, expectedState: string): string {
  const fragment = new URL(url).hash.replace(/^#/, '');
  const params = new URLSearchParams(fragment);
  if (!expectedState || params.get('state') !== expectedState) throw new Error(FOREIGN_REDIRECT);
  const token = params.get('access_token');
  if (!token) throw new Error(NO_ACCESS_TOKEN);
  return token;
}
