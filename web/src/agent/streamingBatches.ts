import { useCallback, useSyncExternalStore } from 'react';
import { TabListeners } from './tabListeners';
import type { CellMutation, StatusPhase } from '../workbook/records';
import { mutationSheet } from './describers';
import { nextFrame } from './streamTextBuffer';

/** What a tab's streaming batch has done so far, as its card and the status line show it. */
export interface StreamingView {
  batchId: string;
  /** The edits in the order they reached the grid (grows in place; a new view says it grew). */
  mutations: readonly CellMutation[];
  /** The distinct sheets the edits name, in order of first appearance. */
  sheets: readonly string[];
  /** The status line while the batch writes (null until a tool call sets one). */
  status: { phase: StatusPhase; message: string } | null;
}

interface Entry {
  batchId: string;
  mutations: CellMutation[];
  sheets: Set<string>;
  status: StreamingView['status'];
  view: StreamingView;
  // The view is built again when read after a change.
  stale: boolean;
}

/**
 * The edits and the status line of each tab's streaming batch, kept apart
 * from the tab state while the batch runs: a tool call then renders only the
 * batch's card and the status line, where a tab-state change renders the whole
 * workspace. The tab gets the edits once, when the batch ends. A burst of tool
 * calls changes them many times between two frames: the card and the status
 * line hear of the changes once per frame.
 */
export class StreamingBatches {
  private entries = new Map<string, Entry>();
  private listeners = new TabListeners();
  private changedTabs = new Set<string>();

  constructor(private readonly schedule: (run: () => void) => void = nextFrame) {}

  /** The tab's streaming batch as shown, or null when none streams. */
  get(tabId: string): StreamingView | null {
    const entry = this.entries.get(tabId);
    if (!entry) return null;
    if (entry.stale) {
      entry.view = viewOf(entry);
      entry.stale = false;
    }
    return entry.view;
  }

  /** Whether `batchId` is the tab's streaming batch kept here. */
  holds(tabId: string, batchId?: string): boolean {
    const entry = this.entries.get(tabId);
    return !!entry && (batchId === undefined || entry.batchId === batchId);
  }

  start(tabId: string, batchId: string): void {
    const entry: Entry = { batchId, mutations: [], sheets: new Set(), status: null, view: null!, stale: false };
    entry.view = viewOf(entry);
    this.entries.set(tabId, entry);
    this.listeners.notify(tabId);
  }

  appendMutations(tabId: string, batchId: string, mutations: readonly CellMutation[]): void {
    const entry = this.entries.get(tabId);
    if (!entry || entry.batchId !== batchId || mutations.length === 0) return;
    for (const m of mutations) {
      entry.mutations.push(m);
      const sheet = mutationSheet(m);
      if (sheet !== '') entry.sheets.add(sheet);
    }
    this.changed(tabId, entry);
  }

  setStatus(tabId: string, phase: StatusPhase, message: string): void {
    const entry = this.entries.get(tabId);
    if (!entry) return;
    entry.status = { phase, message };
    this.changed(tabId, entry);
  }

  /** Forgets the tab's streaming batch once the tab state holds what it did. */
  end(tabId: string, batchId: string): void {
    if (this.entries.get(tabId)?.batchId !== batchId) return;
    this.entries.delete(tabId);
    this.listeners.notify(tabId);
  }

  /** Drops the batches of every tab not in `tabIds` (closed tabs). */
  keepOnly(tabIds: Iterable<string>): void {
    const open = new Set(tabIds);
    for (const tabId of [...this.entries.keys()]) {
      if (open.has(tabId)) continue;
      this.entries.delete(tabId);
      this.listeners.notify(tabId);
    }
  }

  subscribe(tabId: string, listener: () => void): () => void {
    return this.listeners.subscribe(tabId, listener);
  }

  private changed(tabId: string, entry: Entry): void {
    entry.stale = true;
    const first = this.changedTabs.size === 0;
    this.changedTabs.add(tabId);
    if (first) this.schedule(() => this.tellChanged());
  }

  private tellChanged(): void {
    const tabs = [...this.changedTabs];
    this.changedTabs.clear();
    for (const tabId of tabs) if (this.entries.has(tabId)) this.listeners.notify(tabId);
  }
}

const viewOf = (entry: Entry): StreamingView => ({
  batchId: entry.batchId,
  mutations: entry.mutations,
  sheets: [...entry.sheets],
  status: entry.status,
});

const noSubscription = () => () => {};

/** A tab's streaming batch (null without a source or a tab); the component renders again when it changes. */
export function useStreamingBatch(source: StreamingBatches | null, tabId: string | null): StreamingView | null {
  const subscribe = useCallback(
    (listener: () => void) => (source && tabId !== null ? source.subscribe(tabId, listener) : noSubscription()),
    [source, tabId],
  );
  const read = useCallback(() => (source && tabId !== null ? source.get(tabId) : null), [source, tabId]);
  // The same read serves a render outside the page (the card's markup in tests).
  return useSyncExternalStore(subscribe, read, read);
}
