import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Notice } from '../auth/notice';
import { VerifyController } from './verifyController';

let notices: Notice[];
let reloads: number;
let answers: ({ emailVerified: boolean } | Error)[];
let checks: number;

beforeEach(() => {
  vi.useFakeTimers();
  notices = [];
  reloads = 0;
  answers = [];
  checks = 0;
});
afterEach(() => vi.useRealTimers());

function controller(send: () => Promise<boolean> = async () => true) {
  return new VerifyController({
    reloadUser: async () => {
      checks++;
      const next = answers.shift() ?? { emailVerified: false };
      if (next instanceof Error) throw next;
      return next;
    },
    sendVerificationEmail: send,
    notify: (n) => notices.push(n),
    reloadPage: () => reloads++,
    email: () => 'ada@example.com',
  });
}

describe('VerifyController', () => {
  it('automatic checking makes 11 silent checks 5 s apart and ends at 12', async () => {
    const c = controller();
    c.startAutoCheck();
    expect(notices.map((n) => n.title)).toEqual(['Auto-checking started']);
    await vi.advanceTimersByTimeAsync(4999);
    expect(checks).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(checks).toBe(1);
    await vi.advanceTimersByTimeAsync(5000 * 20);
    expect(checks).toBe(11);
    expect(c.getState().autoCheckCount).toBe(12);
    expect(notices).toHaveLength(1); // silent checks say nothing
  });

  it('a silent check that finds the address verified announces it and reloads 1.5 s later', async () => {
    const c = controller();
    answers = [{ emailVerified: false }, { emailVerified: true }];
    c.startAutoCheck();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(notices.at(-1)?.title).toBe('Email Verified!');
    await vi.advanceTimersByTimeAsync(1499);
    expect(reloads).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(reloads).toBe(1);
  });

  it('a failed silent check stops automatic checking; a failed manual one says so', async () => {
    const c = controller();
    answers = [new Error('offline')];
    c.startAutoCheck();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(checks).toBe(1);
    expect(c.getState().autoCheckCount).toBe(1);
    answers = [new Error('offline'), { emailVerified: false }];
    await c.checkVerification(false);
    await c.checkVerification(false);
    expect(notices.slice(1).map((n) => n.title)).toEqual(['Error', 'Not Verified Yet']);
    expect(c.getState().checking).toBe(false);
  });

  it('resending shows "Email Sent" for 30 s and starts the automatic checks', async () => {
    const c = controller();
    await c.resendVerification();
    expect(c.getState()).toMatchObject({ recentlySent: true, sending: false, autoCheckCount: 1 });
    expect(notices[0]).toMatchObject({ title: 'Verification Email Sent', description: 'Check your inbox at ada@example.com', duration: 5000 });
    await vi.advanceTimersByTimeAsync(29_999);
    expect(c.getState().recentlySent).toBe(true);
    expect(checks).toBe(5);
    await vi.advanceTimersByTimeAsync(1);
    expect(c.getState().recentlySent).toBe(false);
  });

  it('a refused resend names the rate limit', async () => {
    await controller(() => Promise.reject({ code: 'auth/too-many-requests' })).resendVerification();
    await controller(() => Promise.reject(new Error('x'))).resendVerification();
    expect(notices.map((n) => n.description)).toEqual([
      'Too many requests. Please wait a few minutes before trying again.',
      'Please try again later',
    ]);
  });

  it('leaving the page cancels the pending check', async () => {
    const c = controller();
    c.startAutoCheck();
    c.dispose();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(checks).toBe(0);
  });
});
