import type { Notify } from '../auth/notice';

export interface VerifyState {
  checking: boolean;
  sending: boolean;
  recentlySent: boolean;
  /** 0: automatic checking never started; 1 to 11: running; 12: finished. */
  autoCheckCount: number;
}

export interface VerifyDeps {
  reloadUser(): Promise<{ emailVerified: boolean } | null>;
  sendVerificationEmail(): Promise<boolean>;
  notify: Notify;
  reloadPage(): void;
  email: () => string;
}

export const AUTO_CHECK_INTERVAL_MS = 5000;
export const LAST_AUTO_CHECK = 11;
export const RELOAD_DELAY_MS = 1500;
export const RECENTLY_SENT_MS = 30_000;

/**
 * The verification page's checks: one by button, and up to 11 silent ones,
 * 5 s apart, once automatic checking has been started. Kept outside React so
 * its timing can be driven by a fake clock.
 */
export class VerifyController {
  private state: VerifyState = { checking: false, sending: false, recentlySent: false, autoCheckCount: 0 };
  private listeners = new Set<() => void>();
  private pendingCheck: ReturnType<typeof setTimeout> | undefined;
  private timers = new Set<ReturnType<typeof setTimeout>>();
  private disposed = false;

  constructor(private readonly deps: VerifyDeps) {}

  getState = (): VerifyState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(patch: Partial<VerifyState>): void {
    if (this.disposed) return;
    const countChanged = patch.autoCheckCount !== undefined && patch.autoCheckCount !== this.state.autoCheckCount;
    this.state = { ...this.state, ...patch };
    if (countChanged) this.scheduleAutoCheck();
    for (const listener of this.listeners) listener();
  }

  // A change of the count cancels the pending silent check and, while the
  // count is 1 to 11, schedules the next one.
  private scheduleAutoCheck(): void {
    clearTimeout(this.pendingCheck);
    this.pendingCheck = undefined;
    const count = this.state.autoCheckCount;
    if (count >= 1 && count <= LAST_AUTO_CHECK) {
      this.pendingCheck = setTimeout(() => void this.checkVerification(true), AUTO_CHECK_INTERVAL_MS);
    }
  }

  private later(ms: number, run: () => void): void {
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      run();
    }, ms);
    this.timers.add(timer);
  }

  async checkVerification(silent: boolean): Promise<void> {
    if (!silent) this.set({ checking: true });
    try {
      const user = await this.deps.reloadUser();
      if (user?.emailVerified) {
        this.deps.notify({
          title: 'Email Verified!',
          description: 'Your email has been successfully verified. Logging you in...',
          status: 'success',
          duration: 3000,
          isClosable: true,
          position: 'top',
        });
        this.later(RELOAD_DELAY_MS, () => this.deps.reloadPage());
      } else if (!silent) {
        this.deps.notify({
          title: 'Not Verified Yet',
          description: 'Please check your email and click the verification link',
          status: 'warning',
          duration: 3000,
          position: 'top',
        });
      }
      if (silent) this.set({ autoCheckCount: this.state.autoCheckCount + 1 });
    } catch {
      if (!silent) {
        this.deps.notify({
          title: 'Error',
          description: 'Failed to check verification status',
          status: 'error',
          duration: 3000,
          position: 'top',
        });
      }
    } finally {
      this.set({ checking: false });
    }
  }

  startAutoCheck(): void {
    this.set({ autoCheckCount: 1 });
    this.deps.notify({
      title: 'Auto-checking started',
      description: "We'll check your verification status automatically",
      status: 'info',
      duration: 3000,
      position: 'top',
    });
  }

  async resendVerification(): Promise<void> {
    this.set({ sending: true });
    try {
      await this.deps.sendVerificationEmail();
      // Count 1 starts a new round of automatic checks (a running first one just goes on).
      this.set({ recentlySent: true, autoCheckCount: 1 });
      this.deps.notify({
        title: 'Verification Email Sent',
        description: `Check your inbox at ${this.deps.email()}`,
        status: 'success',
        duration: 5000,
        position: 'top',
      });
      this.later(RECENTLY_SENT_MS, () => this.set({ recentlySent: false }));
    } catch (failure) {
      const code = (failure as { code?: string } | null)?.code;
      this.deps.notify({
        title: 'Failed to Send Email',
        description:
          code === 'auth/too-many-requests'
            ? 'Too many requests. Please wait a few minutes before trying again.'
            : 'Please try again later',
        status: 'error',
        duration: 3000,
        position: 'top',
      });
    } finally {
      this.set({ sending: false });
    }
  }

  /** Leaving the page cancels every pending check and timer. */
  dispose(): void {
    this.disposed = true;
    clearTimeout(this.pendingCheck);
    for (const timer of this.timers) clearTimeout(timer);
    this.timers.clear();
  }

  /** Showing the page (again, as React's development mode does) re-enables updates. */
  activate(): void {
    this.disposed = false;
  }
}
