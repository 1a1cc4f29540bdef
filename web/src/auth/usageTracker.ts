import { listen, type UnlistenFn } from '../native';
import { backendHost } from './testSeams';

/** Native events the usage reporter would forward; the native side does not emit them today. */
export const USAGE_EVENTS = ['usage://agent-started', 'usage://agent-finished', 'usage://tokens', 'usage://error'];

/**
 * Reports usage events to the product backend with the account's backend
 * token. Dormant: it is wired and receives the token after every exchange,
 * but no native event reaches it.
 */
export class UsageTracker {
  private token: string | null = null;
  private unlisteners: UnlistenFn[] = [];

  setToken(token: string | null): void {
    this.token = token;
  }

  async start(): Promise<void> {
    for (const event of USAGE_EVENTS) {
      try {
        this.unlisteners.push(await listen(event, (payload) => void this.report(event, payload)));
      } catch (err) {
        console.warn('[usage] cannot listen:', event, err);
      }
    }
  }

  stop(): void {
    for (const unlisten of this.unlisteners.splice(0)) void unlisten().catch(() => undefined);
  }

  private async report(event: string, payload: unknown): Promise<void> {
    if (!this.token) return;
    try {
      await fetch(`${backendHost()}/api/usage`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${this.token}` },
        body: JSON.stringify({ event, payload }),
      });
    } catch (err) {
      console.warn('[usage] report failed:', event, err instanceof Error ? err.message : String(err));
    }
  }
}
