import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { deleteApp, initializeApp, type FirebaseApp } from 'firebase/app';
import { connectAuthEmulator, getAuth, type Auth } from 'firebase/auth';
import { createAccountAuth, type AccountAuth } from '../src/auth/accountAuth';
import { resetFailureText, signInFailureNotice, signUpFailureNotice } from '../src/gate/loginRules';
import { EMULATOR_PROJECT, startIdentityEmulator, type IdentityEmulator } from './support/identityEmulator';

// The account operations against the local identity emulator: the failures the
// identity service really gives map to the sign-in page's messages.
let emulator: IdentityEmulator;
let app: FirebaseApp;
let auth: Auth;
let account: AccountAuth;

beforeAll(async () => {
  emulator = await startIdentityEmulator();
  app = initializeApp({ apiKey: 'test-api-key', projectId: EMULATOR_PROJECT, authDomain: 'localhost' }, 'identity-test');
  auth = getAuth(app);
  connectAuthEmulator(auth, emulator.origin, { disableWarnings: true });
  account = createAccountAuth(() => auth);
}, 600_000);
afterAll(async () => {
  await deleteApp(app);
  await emulator?.stop();
});
beforeEach(async () => {
  await account.signOut();
  await emulator.reset();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

const refusal = (p: Promise<unknown>) => p.then(() => null, (e) => e);

describe('account operations', () => {
  it('sign-up sends the verification e-mail at once; reloadUser sees the verification', async () => {
    const user = await account.signUpWithEmail('ada@example.com', 'secret1');
    expect(user.emailVerified).toBe(false);
    const codes = await emulator.oobCodes();
    expect(codes.map((c) => [c.email, c.requestType])).toEqual([['ada@example.com', 'VERIFY_EMAIL']]);
    expect(account.isEmailVerified()).toBe(false);
    expect(await account.sendVerificationEmail()).toBe(true);

    await fetch(codes[0].oobLink);
    expect((await account.reloadUser())?.emailVerified).toBe(true);
    expect(account.isEmailVerified()).toBe(true);
    expect(await account.sendVerificationEmail()).toBe(false);

    await account.signOut();
    expect(await account.reloadUser()).toBeNull();
    expect(await account.sendVerificationEmail()).toBe(false);
  });

  it('refusals come back with codes the sign-in page names', async () => {
    await account.signUpWithEmail('ada@example.com', 'secret1');
    await account.signOut();

    expect(signUpFailureNotice(await refusal(account.signUpWithEmail('ada@example.com', 'secret1'))).title).toBe(
      'Email Already Registered',
    );
    expect(signUpFailureNotice(await refusal(account.signUpWithEmail('bob@example.com', '123'))).title).toBe(
      'Weak Password',
    );
    const wrong = signInFailureNotice(await refusal(account.signInWithEmail('ada@example.com', 'wrong-password')));
    expect(['Incorrect Password', 'Invalid Credentials']).toContain(wrong.title);
    const unknown = signInFailureNotice(await refusal(account.signInWithEmail('nobody@example.com', 'secret1')));
    expect(['Account Not Found', 'Invalid Credentials']).toContain(unknown.title);
    expect(signInFailureNotice(await refusal(account.signInWithEmail('not-an-email', 'secret1'))).title).toBe(
      'Invalid Email',
    );
    expect(resetFailureText(await refusal(account.resetPassword('nobody@example.com')))).toBe(
      'No account found with this email address.',
    );
    // Each refusal was written with its code only.
    const logged = (console.error as unknown as { mock: { calls: unknown[][] } }).mock.calls;
    expect(logged.map((c) => c[0])).toContain('Email sign in error:');
    expect(JSON.stringify(logged)).not.toContain('secret1');
  });

  it('a Google redirect without this attempt\'s state never reaches the identity service', async () => {
    const failure = await refusal(account.googleSignIn('http://localhost:5/#access_token=t&state=other', 'mine'));
    expect((failure as Error).message).toBe('The sign-in answer does not belong to this sign-in attempt');
    expect(account.getCurrentUser()).toBeNull();
  });

  it('reset e-mails go out for a known address', async () => {
    await account.signUpWithEmail('ada@example.com', 'secret1');
    await account.resetPassword('ada@example.com');
    expect((await emulator.oobCodes()).map((c) => c.requestType)).toContain('PASSWORD_RESET');
  });
});
