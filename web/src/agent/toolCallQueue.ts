/**
 * Runs each tab's tasks one at a time in arrival order; tabs run side by
 * side. A failed task does not hold back the next one.
 */
export class ToolCallQueue {
  private tails = new Map<string, Promise<unknown>>();
  private inFlight = 0;

  /** `onCount` hears every change of the in-flight count. */
  constructor(private readonly onCount: (n: number) => void = () => {}) {}

  /** Tasks queued or running, over all tabs. */
  get toolCallsInFlight(): number {
    return this.inFlight;
  }

  enqueue(tabId: string, task: () => Promise<unknown> | unknown): Promise<void> {
    this.inFlight++;
    this.onCount(this.inFlight);
    const previous = this.tails.get(tabId) ?? Promise.resolve();
    const run = previous
      .catch(() => {})
      .then(task)
      .then(
        () => undefined,
        (err) => {
          console.warn('[agent] queued task failed:', err);
        },
      )
      .finally(() => {
        this.inFlight = Math.max(0, this.inFlight - 1);
        this.onCount(this.inFlight);
        if (this.tails.get(tabId) === run) this.tails.delete(tabId);
      });
    this.tails.set(tabId, run);
    return run;
  }
}
