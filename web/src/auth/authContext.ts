import { createContext, useContext } from 'react';
import type { User } from 'firebase/auth';
import type { EmailStatus } from './emailRegistration';

/** The product account as recorded natively, plus the identity user's uid. */
export interface AccountUser {
  userId: string;
  email: string | null;
  authToken: string;
  expiresAt: string;
  firebaseUid: string;
}

export interface AuthContextValue {
  user: AccountUser | null;
  firebaseUser: User | null;
  isLoading: boolean;
  /** True while a Google sign-in waits for the browser; `cancelGoogleSignIn` ends it. */
  googleSignInPending: boolean;
  login(): Promise<void>;
  cancelGoogleSignIn(): void;
  loginWithEmail(email: string, password: string): Promise<void>;
  signUpWithEmail(email: string, password: string): Promise<void>;
  resetPassword(email: string): Promise<void>;
  /** Whether the e-mail has an account, if the identity service says. */
  emailStatus(email: string): Promise<EmailStatus>;
  logout(): Promise<void>;
  checkAuth(): Promise<void>;
}

export const AuthContext = createContext<AuthContextValue | null>(null);

export function useAuth(): AuthContextValue {
  const value = useContext(AuthContext);
  if (!value) throw new Error('useAuth must be used within AuthProvider');
  return value;
}
