/** Waits for the next display frame; a hidden window draws none, so a timer stands in after 100 ms. */
export function nextFrame(run: () => void, timeoutMs = 100): void {
  if (typeof requestAnimationFrame !== 'function') {
    setTimeout(run, 0);
    return;
  }
  let ran = false;
  const once = () => {
    if (ran) return;
    ran = true;
    clearTimeout(timer);
    run();
  };
  const timer = setTimeout(once, timeoutMs);
  requestAnimationFrame(once);
}

/**
 * The agent's streamed text, per tab, handed on once per display frame: a
 * model streams pieces far more often than a screen draws, and each hand-on
 * renders the chat. `flush` hands a tab's text on at once, for events that
 * must come after it.
 */
export class StreamTextBuffer {
  private pending = new Map<string, string>();
  private queued = false;

  constructor(
    private readonly deliver: (tabId: string, text: string) => void,
    private readonly schedule: (run: () => void) => void = nextFrame,
  ) {}

  add(tabId: string, text: string): void {
    this.pending.set(tabId, (this.pending.get(tabId) ?? '') + text);
    if (this.queued) return;
    this.queued = true;
    this.schedule(() => {
      this.queued = false;
      for (const id of [...this.pending.keys()]) this.flush(id);
    });
  }

  flush(tabId: string): void {
    const text = this.pending.get(tabId);
    if (text === undefined) return;
    this.pending.delete(tabId);
    this.deliver(tabId, text);
  }
}
