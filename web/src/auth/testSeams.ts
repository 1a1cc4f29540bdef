import { BACKEND_HOST } from './buildConfig';

/**
 * Hooks for the page's test build (`vite build --mode test`) only. In a release
 * build `IS_TEST_BUILD` is the constant false, so none of this is reachable
 * and the bundler drops it.
 *
 * A test sets them before the page loads, either as `window.__tabrelleTest`
 * (browser tests) or as JSON under the local storage key "tabrelle.test"
 * (the real application, whose test driver cannot run a script first).
 */
export interface TestSeams {
  /** Show the start-up gate; without it a test build opens the workspace directly. */
  gate?: boolean;
  /** Origin of the local identity emulator, e.g. "http://127.0.0.1:9099". */
  identityEmulator?: string;
  /** Origin of a fake product backend. */
  backendHost?: string;
  /** Stands in for Google's authorize endpoint. */
  googleAuthorizeUrl?: string;
  /** Shortens the Google sign-in time-out. */
  googleSignInTimeoutMs?: number;
  /** Shortens the backend exchange's time-out. */
  exchangeTimeoutMs?: number;
}

export const IS_TEST_BUILD = import.meta.env.MODE === 'test';

export function testSeams(): TestSeams {
  if (!IS_TEST_BUILD) return {};
  const host = globalThis as { __tabrelleTest?: TestSeams; localStorage?: Storage };
  if (host.__tabrelleTest) return host.__tabrelleTest;
  try {
    const stored = host.localStorage?.getItem('tabrelle.test');
    return stored ? (JSON.parse(stored) as TestSeams) : {};
  } catch {
    return {};
  }
}

export function backendHost(): string {
  return (IS_TEST_BUILD && testSeams().backendHost) || BACKEND_HOST;
}
