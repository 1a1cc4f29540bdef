import type { ReactNode } from 'react';

/**
 * Placeholder for the account provider: it will hold the signed-in user.
 * Until sign-in lands it only renders its children.
 */
export function AuthProvider({ children }: { children: ReactNode }) {
  return <>{children}</>;
}
