import { describe, expect, it } from 'vitest';
import {
  INITIAL_LOGIN_FORM,
  formAfterEmail,
  formAfterSignUpRefusal,
  isValidEmail,
  passwordProblem,
  resetFailureText,
  signInFailureNotice,
  signUpFailureNotice,
} from './loginRules';

describe('isValidEmail', () => {
  it.each([
    ['a@b.co', true],
    ['first.last+tag@sub.example.org', true],
    ['a@b', false],
    ['a b@c.de', false],
    ['@c.de', false],
    ['a@@c.de', false],
    ['', false],
  ])('%s -> %s', (text, valid) => expect(isValidEmail(text)).toBe(valid));
});

describe('passwordProblem', () => {
  it.each([
    ['signup', '123456', '123456', null],
    ['signup', '12345', '12345', 'Password must be at least 6 characters'],
    ['signup', '123456', '123457', 'Passwords do not match'],
    ['signin', '123456', '', null],
    ['signin', '12345', '', 'Password must be at least 6 characters'],
  ] as const)('%s %s/%s', (view, password, confirmation, problem) =>
    expect(passwordProblem(view, password, confirmation)).toBe(problem));
});

describe('identity failure notices', () => {
  it.each([
    ['auth/email-already-in-use', 'Email Already Registered', 'This email is already registered. Please sign in instead.'],
    ['auth/weak-password', 'Weak Password', 'Password is too weak. Please use at least 6 characters.'],
    ['auth/invalid-email', 'Invalid Email', 'Invalid email address format.'],
    ['auth/operation-not-allowed', 'Authentication Error', 'Email/password accounts are not enabled. Please contact support.'],
    // Failures of the service or the network are told in the page's words, never the SDK's message.
    ['auth/network-request-failed', 'Sign Up Failed', "Couldn't reach the sign-in service. Check your internet connection and try again."],
    ['auth/quota-exceeded', 'Sign Up Failed', 'Failed to create account. Please try again. (auth/quota-exceeded)'],
  ])('sign-up %s', (code, title, description) =>
    expect(signUpFailureNotice({ code, message: 'Firebase: boom' })).toEqual({ title, description }));

  it.each([
    ['auth/user-not-found', 'Account Not Found', 'No account found with this email. Please sign up first.'],
    ['auth/wrong-password', 'Incorrect Password', 'Incorrect password. Please try again.'],
    ['auth/invalid-credential', 'Invalid Credentials', 'Invalid email or password. Please check and try again.'],
    ['auth/invalid-email', 'Invalid Email', 'Invalid email address format.'],
    ['auth/user-disabled', 'Account Disabled', 'This account has been disabled. Please contact support.'],
    ['auth/too-many-requests', 'Too Many Attempts', 'Too many failed attempts. Please try again later.'],
    ['auth/internal-error', 'Sign In Failed', 'The sign-in service ran into a problem. Please try again in a moment.'],
  ])('sign-in %s', (code, title, description) =>
    expect(signInFailureNotice({ code, message: 'Firebase: boom' })).toEqual({ title, description }));

  it('falls back to the fixed texts without a message, also for non-error failures', () => {
    expect(signUpFailureNotice({})).toEqual({ title: 'Sign Up Failed', description: 'Failed to create account. Please try again.' });
    expect(signInFailureNotice('plain')).toEqual({ title: 'Sign In Failed', description: 'Failed to sign in. Please try again.' });
    expect(signInFailureNotice({ code: 'toString' })).toEqual({ title: 'Sign In Failed', description: 'Failed to sign in. Please try again.' });
  });

  it('reset failures become the error alert text', () => {
    expect(resetFailureText({ code: 'auth/user-not-found', message: 'x' })).toBe('No account found with this email address.');
    expect(resetFailureText({ code: 'auth/invalid-email', message: 'Firebase: bad' })).toBe(
      'Failed to send reset email. Please try again. (auth/invalid-email)',
    );
    expect(resetFailureText(new Error('Firebase: bad'))).toBe('Failed to send reset email. Please try again.');
    expect(resetFailureText(null)).toBe('Failed to send reset email. Please try again.');
  });
});

describe('the form after the e-mail step', () => {
  const typed = { ...INITIAL_LOGIN_FORM, email: 'ada@example.com' };
  it.each([
    ['registered', 'signin', false],
    ['new', 'signup', false],
    // The service would not say: sign-in first, creation offered beside it.
    ['unknown', 'signin', true],
  ] as const)('%s -> %s (offers sign-up: %s)', (status, view, offerSignUp) => {
    expect(formAfterEmail(typed, status)).toEqual({ ...typed, view, offerSignUp, note: '' });
  });

  it('a sign-up refused because the e-mail has an account goes to sign-in, e-mail kept', () => {
    const signingUp = { ...typed, view: 'signup' as const };
    const next = formAfterSignUpRefusal(signingUp, { code: 'auth/email-already-in-use' });
    expect(next).toMatchObject({ view: 'signin', email: 'ada@example.com', offerSignUp: false });
    expect(next.note).toContain('sign in');
    for (const other of [{ code: 'auth/weak-password' }, new Error('offline'), undefined]) {
      expect(formAfterSignUpRefusal(signingUp, other)).toBe(signingUp);
    }
  });
});
