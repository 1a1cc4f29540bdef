import { describe, expect, it } from 'vitest';
import { emailStatusOf, fetchEmailStatus } from './emailRegistration';

describe('emailStatusOf', () => {
  it.each([
    ['registered with a password', { registered: true, signinMethods: ['password'] }, 'registered'],
    ['registered, methods left out', { registered: true }, 'registered'],
    ['methods without the flag', { signinMethods: ['google.com'] }, 'registered'],
    ['not registered', { registered: false }, 'new'],
    // E-mail enumeration protection: the service says neither.
    ['protected', { kind: 'identitytoolkit#CreateAuthUriResponse', sessionId: 's' }, 'unknown'],
    ['a flag that is not a boolean', { registered: 'false' }, 'unknown'],
  ])('%s', (_name, answer, status) => expect(emailStatusOf(answer)).toBe(status));
});

describe('fetchEmailStatus', () => {
  const endpoint = { base: 'http://127.0.0.1:9099/identitytoolkit.googleapis.com', apiKey: 'k&1' };

  it('asks createAuthUri with the e-mail and reads the answer', async () => {
    const calls: { url: string; body: unknown }[] = [];
    const fetchFn = (async (url: string, init: RequestInit) => {
      calls.push({ url, body: JSON.parse(String(init.body)) });
      return new Response('{"registered":true}', { status: 200 });
    }) as unknown as typeof fetch;
    expect(await fetchEmailStatus(endpoint, 'ada@example.com', fetchFn)).toBe('registered');
    expect(calls).toEqual([
      {
        url: 'http://127.0.0.1:9099/identitytoolkit.googleapis.com/v1/accounts:createAuthUri?key=k%261',
        body: { identifier: 'ada@example.com', continueUri: 'http://localhost' },
      },
    ]);
  });

  it.each([
    ['a refusal', async () => new Response('{"error":{}}', { status: 400 })],
    ['no connection', async () => Promise.reject(new TypeError('Load failed'))],
    ['not JSON', async () => new Response('<html>', { status: 200 })],
    ['JSON that is not an object', async () => new Response('null', { status: 200 })],
  ])('%s reads as unknown', async (_name, answer) => {
    expect(await fetchEmailStatus(endpoint, 'a@b.co', answer as unknown as typeof fetch)).toBe('unknown');
  });
});
