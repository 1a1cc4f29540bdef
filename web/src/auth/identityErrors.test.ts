import { describe, expect, it } from 'vitest';
import { identityProblemText, SERVER_UNREACHABLE } from './identityErrors';

const firebaseError = (code: string) =>
  Object.assign(new Error(`Firebase: Error (${code}).`), { code, name: 'FirebaseError' });

describe('identityProblemText', () => {
  it.each([
    ['the network', firebaseError('auth/network-request-failed'), /^Couldn't reach the sign-in service\. Check/],
    ['a code without its own words', firebaseError('auth/quota-exceeded'), /^Try again\. \(auth\/quota-exceeded\)$/],
    ['a fetch that could not connect', new TypeError('Load failed'), new RegExp(`^${SERVER_UNREACHABLE}$`)],
    ['no browser to open', 'failed to open the address: Operation not supported', /^No web browser could be opened/],
    ['a bare SDK message', new Error('Firebase: something odd'), /^Try again\.$/],
    ['the page\'s own text', new Error('The sign-in answer does not belong to this sign-in attempt'), /^The sign-in answer/],
    ['nothing at all', undefined, /^Try again\.$/],
  ])('%s', (_name, failure, expected) => {
    const text = identityProblemText(failure, 'Try again.');
    expect(text).toMatch(expected);
    expect(text).not.toContain('Firebase:');
  });
});
