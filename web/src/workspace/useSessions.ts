import { useCallback, useEffect, useRef, useState } from 'react';
import { listSessions, type SpreadsheetSession } from '../commands/sessions';

const REFRESH_MS = 5_000;
const LIST_LIMIT = 50;

function sameSessions(a: SpreadsheetSession[], b: SpreadsheetSession[]): boolean {
  return a.length === b.length && JSON.stringify(a) === JSON.stringify(b);
}

/** The recent sessions: read at mount, then every 5 s while the sidebar shows them. */
export function useSessions(sidebarOpen: boolean) {
  const [sessions, setSessions] = useState<SpreadsheetSession[]>([]);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const refreshSessions = useCallback(async () => {
    try {
      const list = await listSessions(LIST_LIMIT);
      const next = Array.isArray(list) ? list : [];
      // An unchanged list keeps its object: a new one would render the whole workspace every 5 s.
      if (mounted.current) setSessions((current) => (sameSessions(current, next) ? current : next));
    } catch (err) {
      console.warn('[session] list failed:', err);
    }
  }, []);

  useEffect(() => {
    void refreshSessions();
  }, [refreshSessions]);

  useEffect(() => {
    if (!sidebarOpen) return;
    const timer = setInterval(() => void refreshSessions(), REFRESH_MS);
    return () => clearInterval(timer);
  }, [sidebarOpen, refreshSessions]);

  return { sessions, refreshSessions };
}
