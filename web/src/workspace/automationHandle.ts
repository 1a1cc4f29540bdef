import type { WorkbookGridHandle } from '../grid/types';

export interface AutomationHandle {
  /** The active tab's id, or null. */
  activeTabId(): string | null;
  /** A tab's grid handle (the active tab's when no id is given). */
  grid(tabId?: string): WorkbookGridHandle | null;
}

declare global {
  interface Window {
    __tabrelle_automation?: AutomationHandle;
  }
}

/**
 * Lends the workspace's grids to a browser under remote control (the
 * application tests and benchmarks drive the page over WebDriver); a page a
 * person uses never gets it. Returns the function that takes it back.
 */
export function lendToAutomation(handle: AutomationHandle): () => void {
  if (typeof window === 'undefined' || typeof navigator === 'undefined' || !navigator.webdriver) return () => {};
  window.__tabrelle_automation = handle;
  return () => {
    if (window.__tabrelle_automation === handle) delete window.__tabrelle_automation;
  };
}
