import {
  GoogleAuthProvider,
  createUserWithEmailAndPassword,
  onAuthStateChanged,
  reload,
  sendEmailVerification,
  sendPasswordResetEmail,
  signInWithCredential,
  signInWithEmailAndPassword,
  signOut,
  type Auth,
  type User,
} from 'firebase/auth';
import { fetchEmailStatus, type EmailStatus } from './emailRegistration';
import { openWithShell } from './shellOpen';
import { googleAuthorizeUrl, readRedirect } from './googleRedirect';

export interface AccountAuth {
  openGoogleSignIn(port: number, state: string): Promise<void>;
  googleSignIn(url: string, expectedState: string): Promise<User>;
  signInWithEmail(email: string, password: string): Promise<User>;
  signUpWithEmail(email: string, password: string): Promise<User>;
  resetPassword(email: string): Promise<void>;
  /** Whether the e-mail already has an account, if the identity service says. */
  emailStatus(email: string): Promise<EmailStatus>;
  sendVerificationEmail(): Promise<boolean>;
  isEmailVerified(): boolean;
  reloadUser(): Promise<User | null>;
  getCurrentUser(): User | null;
  onAuthChange(listener: (user: User | null) => void): () => void;
  signOut(): Promise<void>;
}

function logRefusal(label: string, err: unknown): void {
  const e = err as { code?: unknown; message?: unknown };
  console.error(label, e?.code, e?.message);
}

/** Runs `op`; a refusal is written under `label` (code and message only) and passed on. */
async function logged<T>(label: string, op: () => Promise<T>): Promise<T> {
  try {
    return await op();
  } catch (err) {
    logRefusal(label, err);
    throw err;
  }
}

/** The page's account operations over one identity SDK instance. */
export function createAccountAuth(auth: () => Auth): AccountAuth {
  return {
    async openGoogleSignIn(port, state) {
      await openWithShell(googleAuthorizeUrl(port, state));
    },
    googleSignIn: (url, expectedState) =>
      logged('Sign in error:', async () => {
        const accessToken = readRedirect(url, expectedState);
        const credential = GoogleAuthProvider.credential(null, accessToken);
        return (await signInWithCredential(auth(), credential)).user;
      }),
    signInWithEmail: (email, password) =>
      logged('Email sign in error:', async () => (await signInWithEmailAndPassword(auth(), email, password)).user),
    signUpWithEmail: (email, password) =>
      logged('Email sign up error:', async () => {
        const { user } = await createUserWithEmailAndPassword(auth(), email, password);
        if (!user.emailVerified) await sendEmailVerification(user);
        return user;
      }),
    resetPassword: (email) => logged('Password reset error:', () => sendPasswordResetEmail(auth(), email)),
    emailStatus(email) {
      const a = auth();
      // The SDK's own lookup drops whether the service said "not registered"
      // or would not say; the service's answer itself keeps the difference.
      const emulator = a.emulatorConfig;
      const origin = emulator
        ? // The SDK keeps the protocol without its colon ("http").
          `${emulator.protocol}://${emulator.host}${emulator.port === null ? '' : `:${emulator.port}`}/`
        : 'https://';
      return fetchEmailStatus({ base: `${origin}identitytoolkit.googleapis.com`, apiKey: a.config.apiKey }, email);
    },
    sendVerificationEmail: () =>
      logged('Error sending verification email:', async () => {
        const user = auth().currentUser;
        if (!user || user.emailVerified) return false;
        await sendEmailVerification(user);
        return true;
      }),
    isEmailVerified: () => auth().currentUser?.emailVerified ?? false,
    async reloadUser() {
      const user = auth().currentUser;
      if (!user) return null;
      await reload(user);
      return auth().currentUser;
    },
    getCurrentUser: () => auth().currentUser,
    onAuthChange: (listener) => onAuthStateChanged(auth(), listener),
    signOut: () => signOut(auth()),
  };
}
