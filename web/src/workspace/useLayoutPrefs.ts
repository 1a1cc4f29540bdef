import { useEffect, useState } from 'react';
import { readLayoutPrefs, writeLayoutPrefs, type LayoutPrefs } from './layoutPrefs';

function pageStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** The sidebar, chat and chat-width layout: read once at mount, written at mount and on every change. */
export function useLayoutPrefs() {
  const [prefs, setPrefs] = useState<LayoutPrefs>(() => readLayoutPrefs(pageStorage()));
  useEffect(() => writeLayoutPrefs(pageStorage(), prefs), [prefs]);
  return {
    ...prefs,
    setSidebarOpen: (sidebarOpen: boolean) => setPrefs((p) => ({ ...p, sidebarOpen })),
    setChatOpen: (chatOpen: boolean) => setPrefs((p) => ({ ...p, chatOpen })),
    setChatWidth: (chatWidth: number) => setPrefs((p) => ({ ...p, chatWidth })),
  };
}
