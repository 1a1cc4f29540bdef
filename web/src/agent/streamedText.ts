import { useCallback, useSyncExternalStore } from 'react';
import { TabListeners } from './tabListeners';

/**
 * The text the agent has streamed into each tab's reply so far. It is kept
 * apart from the tab state on purpose: a streamed piece then renders only the
 * reply it streams into, where a tab-state change renders the whole
 * workspace (tab bar, grid frames, status bar, chat) on every frame of a
 * reply.
 */
export class StreamedText {
  private texts = new Map<string, string>();
  private listeners = new TabListeners();

  get(tabId: string): string {
    return this.texts.get(tabId) ?? '';
  }

  append(tabId: string, delta: string): void {
    if (delta === '') return;
    this.texts.set(tabId, this.get(tabId) + delta);
    this.listeners.notify(tabId);
  }

  clear(tabId: string): void {
    if (!this.texts.delete(tabId)) return;
    this.listeners.notify(tabId);
  }

  /** Drops the text of every tab not in `tabIds` (closed tabs). */
  keepOnly(tabIds: Iterable<string>): void {
    const open = new Set(tabIds);
    for (const tabId of [...this.texts.keys()]) if (!open.has(tabId)) this.clear(tabId);
  }

  subscribe(tabId: string, listener: () => void): () => void {
    return this.listeners.subscribe(tabId, listener);
  }
}

/** A tab's streamed text; the component renders again when it changes. */
export function useStreamedText(source: StreamedText, tabId: string): string {
  const subscribe = useCallback((listener: () => void) => source.subscribe(tabId, listener), [source, tabId]);
  const read = useCallback(() => source.get(tabId), [source, tabId]);
  // The same read serves a render outside the page (the card's markup in tests).
  return useSyncExternalStore(subscribe, read, read);
}
