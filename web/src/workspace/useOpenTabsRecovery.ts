import { useCallback, useEffect, useMemo, useRef, type MutableRefObject } from 'react';
import { useToast } from '@chakra-ui/react';
import { getSetting, setSetting, SETTINGS_KEYS } from '../commands/settings';
import { deleteRecoverySnapshot, listRecoverySnapshots } from '../commands/workbookFiles';
import type { TabState } from '../workbook/records';
import { removeUnreadSnapshots } from './draftSnapshots';
import { openTabsRecord, parseOpenTabsRecord, type OpenTabsRecord } from './openTabsRecord';

/**
 * Keeps the list of open tabs in the settings, rewritten whenever it changes
 * (a tab opened, closed, saved, renamed, activated, or a snapshot of its
 * unsaved work written). Writes wait until `release` when the record must
 * first be read by a restore.
 */
export function useOpenTabsRecord(tabState: TabState, latestTabState: MutableRefObject<TabState>, holdWrites: boolean) {
  const taken = useRef(new Map<string, number>());
  const held = useRef(holdWrites);
  const writer = useMemo(() => {
    let last: string | null = null;
    let chain = Promise.resolve();
    return (record: OpenTabsRecord): Promise<void> => {
      const text = JSON.stringify(record);
      if (text === last) return chain;
      last = text;
      // One write after the other, so that the newest record is the one kept.
      chain = chain.then(() => setSetting(SETTINGS_KEYS.openTabs, text)).catch((err) => console.warn('[recovery] open tabs not kept:', err));
      return chain;
    };
  }, []);
  const update = useCallback(() => {
    if (held.current) return;
    const state = latestTabState.current;
    for (const id of [...taken.current.keys()]) if (!state.tabs.some((t) => t.id === id)) taken.current.delete(id);
    void writer(openTabsRecord(state, (id) => taken.current.get(id)));
  }, [latestTabState, writer]);
  const noteSnapshot = useCallback(
    (tabId: string, takenAt: number) => {
      taken.current.set(tabId, takenAt);
      update();
    },
    [update],
  );
  const release = useCallback(() => {
    held.current = false;
    update();
  }, [update]);
  useEffect(update, [tabState, update]);
  return useMemo(() => ({ noteSnapshot, release, writeNow: writer }), [noteSnapshot, release, writer]);
}

/**
 * After a start that followed the end of the page's web process, opens the
 * tabs the record kept. A restore that itself ended the web process (a file
 * that exhausts its memory) is not tried again: the next start says so and
 * leaves the tabs to the sessions list. At every start, the snapshots of
 * unsaved work that the record does not name are removed (an ordinary start
 * restores nothing, so only those of tabs opened since are kept).
 */
export function useOpenTabsRestore(
  recovered: boolean,
  record: ReturnType<typeof useOpenTabsRecord>,
  restoreTabs: (record: OpenTabsRecord) => Promise<void>,
  latestTabState: MutableRefObject<TabState>,
) {
  const toast = useToast();
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    const removeUnread = (named: OpenTabsRecord['tabs']) =>
      removeUnreadSnapshots([...named, ...latestTabState.current.tabs].map((tab) => tab.id), {
        list: listRecoverySnapshots,
        remove: deleteRecoverySnapshot,
      });
    if (!recovered) {
      void removeUnread([]);
      return;
    }
    void (async () => {
      try {
        const kept = parseOpenTabsRecord(await getSetting(SETTINGS_KEYS.openTabs));
        // Before the restore reads any: those it reads are named.
        await removeUnread(kept.tabs);
        if (kept.tabs.length === 0) return;
        if (kept.restoring) {
          toast({
            title: 'The open workbooks were not reopened',
            description: 'Reopening them ended the workspace before. They can be resumed from the sessions list.',
            status: 'warning',
            duration: null,
            isClosable: true,
          });
          return;
        }
        // Kept before any tab opens: a restore that ends the web process is not repeated.
        await record.writeNow({ ...kept, restoring: true });
        await restoreTabs(kept);
      } catch (err) {
        console.warn('[recovery] reopening the tabs failed:', err);
      } finally {
        record.release();
      }
    })();
  }, [recovered, record, restoreTabs, toast, latestTabState]);
}
