/** What the start-up gate shows. */
export type GateScreen = 'loading' | 'login' | 'verify-email' | 'workspace' | 'onboarding';

export interface GateInput {
  isLoading: boolean;
  user: unknown | null;
  firebaseUser: {
    email: string | null;
    emailVerified: boolean;
    providerData: { providerId: string }[];
  } | null;
  onboardingDone: boolean;
}

/** The gate's rules in order; the first that matches wins. */
export function gateScreen({ isLoading, user, firebaseUser, onboardingDone }: GateInput): GateScreen {
  if (isLoading) return 'loading';
  if (user === null) return 'login';
  if (
    firebaseUser &&
    firebaseUser.email &&
    !firebaseUser.emailVerified &&
    !firebaseUser.providerData.some((p) => p.providerId === 'google.com')
  )
    return 'verify-email';
  if (onboardingDone) return 'workspace';
  return 'onboarding';
}

export const ONBOARDING_KEY = 'onboardingCompleted';

/** Any non-empty stored value means onboarding was completed or skipped. */
export function onboardingStored(storage: Pick<Storage, 'getItem'> | undefined): boolean {
  return Boolean(storage?.getItem(ONBOARDING_KEY));
}
