/** Listeners per tab, for the stores whose changes render only the components of the tab that changed. */
export class TabListeners {
  private listeners = new Map<string, Set<() => void>>();

  subscribe(tabId: string, listener: () => void): () => void {
    let set = this.listeners.get(tabId);
    if (!set) this.listeners.set(tabId, (set = new Set()));
    set.add(listener);
    return () => {
      set.delete(listener);
      if (set.size === 0 && this.listeners.get(tabId) === set) this.listeners.delete(tabId);
    };
  }

  notify(tabId: string): void {
    for (const listener of [...(this.listeners.get(tabId) ?? [])]) listener();
  }
}
