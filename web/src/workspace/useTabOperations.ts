import { useCallback, useMemo, type Dispatch, type MutableRefObject } from 'react';
import { useToast } from '@chakra-ui/react';
import { v4 as uuidv4 } from 'uuid';
import { EXCEL_FILTERS, openFileDialog, saveFileDialog } from '../commands/dialogs';
import { getSessionMessages, upsertSession, type SpreadsheetSession } from '../commands/sessions';
import { deleteRecoverySnapshot, offerWorkbookFile, readDraftSnapshot, writeDraftSnapshot, writeWorkbookBytes, type OfferedFile } from '../commands/workbookFiles';
import type { WorkbookGridHandle } from '../grid/types';
import type { TabState, WorkbookTab } from '../workbook/records';
import { filenameFromPath, findTab, findTabByPath, newWorkbookTab, type TabAction } from '../workbook/tabState';
import { collectExportOps } from '../xlsx/exportOps';
import { batchesFromMessages } from './batchHistory';
import { errorText } from '../native';
import { blankTab, isUntitledPath, needsSaveDialog, saveDialogDefault } from './tabPaths';
import { draftSnapshotter } from './draftSnapshots';
import { snapshotPathOf, type OpenTabsRecord } from './openTabsRecord';
import type { WorkspaceMemory } from './useMemoryRelease';

const BLANK_DIRTY_DELAY_MS = 50;
const OPEN_FAILED_MS = 4_000;
const SAVED_MS = 1_800;

export interface TabOperationDeps {
  dispatch: Dispatch<TabAction>;
  latestTabState: MutableRefObject<TabState>;
  gridHandles: MutableRefObject<Map<string, WorkbookGridHandle>>;
  waitForGridHandle(tabId: string): Promise<WorkbookGridHandle | null>;
  /** Reads are run through it, and a close asks it for a release. */
  memory: WorkspaceMemory;
  /** Hears that a session row was written (the sidebar reads the list again). */
  onSessionStored?: () => void;
  /** Told after each written snapshot of a tab when it was taken. */
  onSnapshotWritten(tabId: string, takenAt: number): void;
}

/** The flows that create, open, resume, snapshot, save and close workbook tabs. */
export function useTabOperations({
  dispatch,
  latestTabState,
  gridHandles,
  waitForGridHandle,
  memory,
  onSessionStored,
  onSnapshotWritten,
}: TabOperationDeps) {
  const toast = useToast();
  const { reading, request: requestMemoryRelease } = memory;

  const openFailed = useCallback(
    (err: unknown) =>
      toast({ title: 'Open failed', description: errorText(err), status: 'error', duration: OPEN_FAILED_MS, isClosable: true }),
    [toast],
  );

  const newBlankTab = useCallback(() => {
    const tab = blankTab(uuidv4());
    dispatch({ type: 'open', tab });
    setTimeout(() => dispatch({ type: 'mark_dirty', tabId: tab.id, dirty: true }), BLANK_DIRTY_DELAY_MS);
  }, [dispatch]);

  const loadFileIntoTab = useCallback(
    (tabId: string, path: string) => reading(async (loadedInto) => {
      // The file is handed over while the tab's grid starts.
      const offered = offerWorkbookFile(path);
      offered.catch(() => undefined);
      const handle = await waitForGridHandle(tabId);
      if (!handle) {
        console.error('[open] grid ref never attached for tab', tabId);
        dispatch({ type: 'close', tabId });
        return;
      }
      try {
        await handle.loadBytes(await offered);
        loadedInto(handle);
        console.log('[open] xlsx loaded into tab', tabId);
      } catch (err) {
        // A file that could not be handed over leaves the reader started for it unused.
        void import('../xlsx/openWorkbook').then(({ dropSpareReader }) => dropSpareReader());
        openFailed(err);
        dispatch({ type: 'close', tabId });
      }
    }),
    [dispatch, openFailed, reading, waitForGridHandle],
  );

  const openExistingWorkbook = useCallback(async () => {
    // The reader starts while the person picks a file; it ends when no file is read.
    const reader = import('../xlsx/openWorkbook');
    void reader.then(({ prepareReader }) => prepareReader());
    let reading = false;
    try {
      const answer = await openFileDialog({ multiple: false, filters: EXCEL_FILTERS });
      if (typeof answer !== 'string') return;
      const open = findTabByPath(latestTabState.current, answer);
      if (open) {
        dispatch({ type: 'activate', tabId: open.id });
        return;
      }
      const tab = newWorkbookTab(answer);
      dispatch({ type: 'open', tab });
      reading = true;
      // The reader is started before the file is read (which begins as soon as
      // the file is handed over), so that the read takes it.
      await reader.catch(() => undefined);
      void loadFileIntoTab(tab.id, answer);
    } catch (err) {
      openFailed(err);
    } finally {
      if (!reading) void reader.then(({ dropSpareReader }) => dropSpareReader());
    }
  }, [dispatch, latestTabState, loadFileIntoTab, openFailed]);

  // Loads a resumed tab's content; false when the tab had to be closed. With
  // `unsaved`, a saved workbook's tab gets its snapshot of unsaved work over
  // its file (an untitled tab's draft is its only state and is always read).
  const loadResumedContent = useCallback(
    (tab: WorkbookTab, handle: WorkbookGridHandle, unsaved = false): Promise<boolean> => reading(async (loadedInto) => {
      const untitled = isUntitledPath(tab.path);
      try {
        const snapshot = untitled || unsaved ? await readDraftSnapshot(snapshotPathOf(tab)) : null;
        if (snapshot && untitled) {
          await handle.loadSnapshot(snapshot);
          loadedInto(handle);
          return true;
        }
        let file: OfferedFile;
        try {
          file = await offerWorkbookFile(tab.path);
        } catch (err) {
          if (snapshot) {
            // The file is gone: the unsaved work is still the person's.
            await handle.loadSnapshot(snapshot);
            loadedInto(handle);
            return true;
          }
          if (!untitled) throw err;
          console.info('[resume] untitled draft has no persisted state, opening blank:', tab.path);
          return true;
        }
        await handle.loadBytes(file);
        // The save still compares with the file's cells, so it writes the edits over the file.
        if (snapshot) await handle.loadSnapshot(snapshot, { overFile: true });
        loadedInto(handle);
        return true;
      } catch (err) {
        openFailed(err);
        dispatch({ type: 'close', tabId: tab.id });
        return false;
      }
    }),
    [dispatch, openFailed, reading],
  );

  // Loads an opened session tab's content and its session's batches; with
  // `unsaved`, its snapshot of unsaved work, which leaves it unsaved.
  const fillSessionTab = useCallback(
    async (tab: WorkbookTab, unsaved: boolean) => {
      const handle = await waitForGridHandle(tab.id);
      if (!handle) {
        console.error('[resume] grid ref never attached for tab', tab.id);
        dispatch({ type: 'close', tabId: tab.id });
        return;
      }
      if (!(await loadResumedContent(tab, handle, unsaved))) return;
      if (unsaved) dispatch({ type: 'mark_dirty', tabId: tab.id, dirty: true });
      try {
        const batches = batchesFromMessages(await getSessionMessages(tab.id));
        dispatch({ type: 'batches_replace', tabId: tab.id, batches });
      } catch (err) {
        console.warn('[session] message replay failed:', err);
      }
      upsertSession(tab.id, tab.name, tab.path).catch(() => {});
    },
    [dispatch, loadResumedContent, waitForGridHandle],
  );

  const resumeSession = useCallback(
    async (session: SpreadsheetSession) => {
      const state = latestTabState.current;
      const open = findTabByPath(state, session.workbook_path) ?? findTab(state, session.id);
      if (open) {
        dispatch({ type: 'activate', tabId: open.id });
        return;
      }
      const tab: WorkbookTab = {
        ...newWorkbookTab(session.workbook_path),
        id: session.id,
        name: session.name ?? '',
        inputTokens: session.total_input_tokens ?? 0,
        outputTokens: session.total_output_tokens ?? 0,
        cacheReadTokens: session.total_cache_read_tokens ?? 0,
        cacheCreationTokens: session.total_cache_creation_tokens ?? 0,
      };
      dispatch({ type: 'open', tab });
      void fillSessionTab(tab, false);
    },
    [dispatch, latestTabState, fillSessionTab],
  );

  /**
   * Opens the tabs kept before the page's web process ended, in their order,
   * each from its snapshot of unsaved work or its file, with its session's
   * batches; resolves when all are loaded.
   */
  const restoreTabs = useCallback(
    async (record: OpenTabsRecord) => {
      const loads: Promise<void>[] = [];
      for (const entry of record.tabs) {
        if (findTab(latestTabState.current, entry.id) || findTabByPath(latestTabState.current, entry.path)) continue;
        const tab: WorkbookTab = {
          ...newWorkbookTab(entry.path),
          id: entry.id,
          filename: entry.filename || filenameFromPath(entry.path),
          name: entry.name,
          inputTokens: entry.inputTokens,
          outputTokens: entry.outputTokens,
          cacheReadTokens: entry.cacheReadTokens,
          cacheCreationTokens: entry.cacheCreationTokens,
        };
        dispatch({ type: 'open', tab });
        loads.push(fillSessionTab(tab, entry.fromSnapshot));
      }
      if (record.activeId && findTab(latestTabState.current, record.activeId)) dispatch({ type: 'activate', tabId: record.activeId });
      await Promise.all(loads);
    },
    [dispatch, latestTabState, fillSessionTab],
  );

  const snapshotter = useMemo(
    () =>
      draftSnapshotter({
        handleOf: (tabId) => gridHandles.current.get(tabId),
        write: writeDraftSnapshot,
        remove: deleteRecoverySnapshot,
        onWritten: onSnapshotWritten,
      }),
    [gridHandles, onSnapshotWritten],
  );
  const snapshotDraft = snapshotter.snapshot;

  const closeTab = useCallback(
    async (tabId: string) => {
      const tab = findTab(latestTabState.current, tabId);
      // An untitled tab's draft stays for its session to be resumed.
      if (tab && isUntitledPath(tab.path)) await snapshotDraft(tab);
      // A saved workbook's snapshot of unsaved work is not read once its tab is closed.
      else if (tab) void snapshotter.discard(tab);
      gridHandles.current.delete(tabId);
      dispatch({ type: 'close', tabId });
      requestMemoryRelease();
    },
    [dispatch, gridHandles, latestTabState, requestMemoryRelease, snapshotDraft, snapshotter],
  );

  const saveTab = useCallback(
    async (tab: WorkbookTab, saveAs: boolean, silent: boolean): Promise<boolean> => {
      try {
        const ops = collectExportOps(tab.batches);
        const handle = gridHandles.current.get(tab.id);
        const bytes = handle ? await handle.exportBytes(undefined, ops) : null;
        if (!bytes || bytes.length === 0) throw new Error('nothing to export');
        let target = tab.path;
        const dialogNeeded = needsSaveDialog(target);
        if (dialogNeeded || saveAs) {
          const chosen = await saveFileDialog({
            defaultPath: saveDialogDefault(tab),
            filters: EXCEL_FILTERS,
          });
          if (typeof chosen !== 'string') return false;
          target = chosen;
        }
        await writeWorkbookBytes(target, bytes);
        dispatch({ type: 'rename', tabId: tab.id, path: target });
        dispatch({ type: 'mark_saved', tabId: tab.id, at: Date.now() });
        // The file holds the work now: a snapshot of it is older than the file.
        void snapshotter.discard({ ...tab, path: target });
        // Every save stores the session, so a workbook saved without a request is among the recent sessions too.
        upsertSession(tab.id, tab.name ?? '', target).then(
          () => onSessionStored?.(),
          (err) => console.warn('[session] upsert on save failed:', err),
        );
        if (!silent) {
          toast({ title: saveAs ? 'Saved as copy' : 'Saved', status: 'success', duration: SAVED_MS, isClosable: true });
        }
        return true;
      } catch (err) {
        toast({ title: 'Save failed', description: errorText(err), status: 'error', duration: OPEN_FAILED_MS, isClosable: true });
        return false;
      }
    },
    [dispatch, gridHandles, onSessionStored, snapshotter, toast],
  );

  const saveActiveTab = useCallback(
    async (saveAs: boolean) => {
      const state = latestTabState.current;
      const tab = findTab(state, state.activeTabId);
      if (tab) await saveTab(tab, saveAs, false);
    },
    [latestTabState, saveTab],
  );

  return { newBlankTab, openExistingWorkbook, resumeSession, restoreTabs, snapshotDraft, closeTab, saveTab, saveActiveTab };
}
