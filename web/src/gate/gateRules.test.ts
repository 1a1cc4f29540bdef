import { describe, expect, it } from 'vitest';
import { gateScreen, onboardingStored, type GateInput } from './gateRules';

const account = { userId: 'u' };
const emailUser = (emailVerified: boolean, providers = ['password'], email: string | null = 'a@b.co') => ({
  email,
  emailVerified,
  providerData: providers.map((providerId) => ({ providerId })),
});

describe('gateScreen', () => {
  const cases: [string, GateInput, string][] = [
    ['loading wins over everything', { isLoading: true, user: account, firebaseUser: emailUser(false), onboardingDone: true }, 'loading'],
    ['no account', { isLoading: false, user: null, firebaseUser: emailUser(true), onboardingDone: true }, 'login'],
    ['unverified e-mail account', { isLoading: false, user: account, firebaseUser: emailUser(false), onboardingDone: true }, 'verify-email'],
    ['unverified Google account', { isLoading: false, user: account, firebaseUser: emailUser(false, ['google.com']), onboardingDone: false }, 'onboarding'],
    ['unverified account without e-mail', { isLoading: false, user: account, firebaseUser: emailUser(false, ['password'], null), onboardingDone: true }, 'workspace'],
    ['verified, not onboarded', { isLoading: false, user: account, firebaseUser: emailUser(true), onboardingDone: false }, 'onboarding'],
    ['verified and onboarded', { isLoading: false, user: account, firebaseUser: emailUser(true), onboardingDone: true }, 'workspace'],
    ['account without identity user', { isLoading: false, user: account, firebaseUser: null, onboardingDone: false }, 'onboarding'],
  ];
  it.each(cases)('%s', (_name, input, screen) => expect(gateScreen(input)).toBe(screen));
});

describe('onboardingStored', () => {
  it.each([
    ['true', true],
    ['1', true],
    ['yes please', true],
    ['', false],
    [null, false],
  ] as const)('%s -> %s', (value, done) => expect(onboardingStored({ getItem: () => value })).toBe(done));
});
