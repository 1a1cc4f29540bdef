import { identityProblemText } from '../auth/identityErrors';

export function isValidEmail(text: string): boolean {
  return /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(text);
}

export const MIN_PASSWORD_LENGTH = 6;

interface IdentityFailure {
  code?: string;
  message?: string;
}

export type LoginView = 'initial' | 'signup' | 'signin' | 'reset';

/**
 * What the sign-in card shows and what the person typed, kept by the gate: the
 * card gives way to the loading screen while the identity service works, and
 * a refusal must find the person's e-mail and the right form again.
 */
export interface LoginForm {
  view: LoginView;
  email: string;
  /** The identity service would not say whether the e-mail has an account: offer creating one too. */
  offerSignUp: boolean;
  /** A note shown above the form (why it changed), or ''. */
  note: string;
}

export const INITIAL_LOGIN_FORM: LoginForm = { view: 'initial', email: '', offerSignUp: false, note: '' };

/** The form that follows the e-mail step, by what the identity service said about the address. */
export function formAfterEmail(form: LoginForm, status: 'registered' | 'new' | 'unknown'): LoginForm {
  if (status === 'new') return { ...form, view: 'signup', offerSignUp: false, note: '' };
  // Registered, or the service would not say: a returning person signs in;
  // a new one is offered account creation beside it, never instead of it.
  return { ...form, view: 'signin', offerSignUp: status === 'unknown', note: '' };
}

/** A sign-up refused because the e-mail has an account goes to the sign-in form with that e-mail. */
export function formAfterSignUpRefusal(form: LoginForm, failure: unknown): LoginForm {
  const { code } = (failure ?? {}) as IdentityFailure;
  if (code !== 'auth/email-already-in-use') return form;
  return {
    ...form,
    view: 'signin',
    offerSignUp: false,
    note: 'This e-mail already has an account: sign in with its password.',
  };
}

/** The form's own check before the identity provider is asked; the error text, or null. */
export function passwordProblem(view: 'signup' | 'signin', password: string, confirmation: string): string | null {
  if (password.length < MIN_PASSWORD_LENGTH) return 'Password must be at least 6 characters';
  if (view === 'signup' && password !== confirmation) return 'Passwords do not match';
  return null;
}

type NoticeText = { title: string; description: string };

const SIGN_UP_NOTICES: Record<string, NoticeText> = {
  'auth/email-already-in-use': {
    title: 'Email Already Registered',
    description: 'This email is already registered. Please sign in instead.',
  },
  'auth/weak-password': { title: 'Weak Password', description: 'Password is too weak. Please use at least 6 characters.' },
  'auth/invalid-email': { title: 'Invalid Email', description: 'Invalid email address format.' },
  'auth/operation-not-allowed': {
    title: 'Authentication Error',
    description: 'Email/password accounts are not enabled. Please contact support.',
  },
};

const SIGN_IN_NOTICES: Record<string, NoticeText> = {
  'auth/user-not-found': {
    title: 'Account Not Found',
    description: 'No account found with this email. Please sign up first.',
  },
  'auth/wrong-password': { title: 'Incorrect Password', description: 'Incorrect password. Please try again.' },
  'auth/invalid-credential': {
    title: 'Invalid Credentials',
    description: 'Invalid email or password. Please check and try again.',
  },
  'auth/invalid-email': { title: 'Invalid Email', description: 'Invalid email address format.' },
  'auth/user-disabled': {
    title: 'Account Disabled',
    description: 'This account has been disabled. Please contact support.',
  },
  'auth/too-many-requests': {
    title: 'Too Many Attempts',
    description: 'Too many failed attempts. Please try again later.',
  },
};

/** The SDK refuses with error objects; anything else gets the fixed text. */
const refusalText = (failure: unknown, fallback: string) =>
  identityProblemText(typeof failure === 'object' ? failure : undefined, fallback);

function noticeFor(table: Record<string, NoticeText>, failure: unknown, fallback: NoticeText): NoticeText {
  const { code } = (failure ?? {}) as IdentityFailure;
  if (code && Object.hasOwn(table, code)) return table[code];
  return { title: fallback.title, description: refusalText(failure, fallback.description) };
}

export function signUpFailureNotice(failure: unknown): NoticeText {
  return noticeFor(SIGN_UP_NOTICES, failure, {
    title: 'Sign Up Failed',
    description: 'Failed to create account. Please try again.',
  });
}

export function signInFailureNotice(failure: unknown): NoticeText {
  return noticeFor(SIGN_IN_NOTICES, failure, {
    title: 'Sign In Failed',
    description: 'Failed to sign in. Please try again.',
  });
}

export function resetFailureText(failure: unknown): string {
  const { code } = (failure ?? {}) as IdentityFailure;
  if (code === 'auth/user-not-found') return 'No account found with this email address.';
  return refusalText(failure, 'Failed to send reset email. Please try again.');
}
