import { forwardRef, useEffect, useImperativeHandle, useMemo, useRef, useState } from 'react';
import { blankWorkbookSnapshot } from '../xlsx/blankWorkbook';
import { GRID_HOST_ATTRIBUTE } from './focusGuard';
import { createGridHandle } from './gridHandle';
import { newGridHostState } from './hostState';
import { movePage, pageDirection } from './pageKeys';
import { isBlockedEdgeKey, isWrapSnapBack, rectFromSelectionCommand } from './selection';
import type { GridHostState, GridOpening, WorkbookGridHandle } from './types';
import { OpeningOverlay } from './OpeningOverlay';
import { loadedKit, type GridApi } from './gridApi';
import { loadUniverKit, type GridInstance } from './univerKit';
import './gridFooter.css';

export interface WorkbookGridProps {
  workbookPath?: string;
  /** The grid is made for a file about to be read into it: it shows the reading from the start. */
  awaitsFile?: boolean;
}

let firstSelectionLogged = false;

// The grid's kind of command that changes its model (its other kinds select, scroll and the like).
const MUTATION = 2;

const fileNameOf = (path: string) => path.split(/[\\/]/).pop() || 'the workbook';

function oneShot<T>(): { promise: Promise<T>; fire: (value: T) => void } {
  let fire!: (value: T) => void;
  const promise = new Promise<T>((resolve) => (fire = resolve));
  return { promise, fire };
}

/** One workbook in an editable grid; everything else reads and edits it through the handle. */
export const WorkbookGrid = forwardRef<WorkbookGridHandle, WorkbookGridProps>(function WorkbookGrid(
  { workbookPath, awaitsFile = false },
  ref,
) {
  const containerRef = useRef<HTMLDivElement>(null);
  const [opening, setOpening] = useState<GridOpening | null>(() => (awaitsFile ? { sheets: null } : null));
  // Created once per grid (not per drawing), so a load issued early always ends.
  const readiness = useMemo(() => oneShot<GridApi | null>(), []);
  const state = useMemo<GridHostState>(
    () => newGridHostState(readiness.promise, awaitsFile ? { sheets: null } : null, setOpening),
    // Read once, at the grid's start: a tab renamed later is no new file.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [readiness],
  );
  const handle = useMemo(() => createGridHandle(state), [state]);
  useImperativeHandle(ref, () => handle, [handle]);

  useEffect(() => {
    let gone = false;
    let instance: GridInstance | null = null;
    let subscription: { dispose(): void } | null = null;
    // True while a page move selects: a jump from the first row is then no wrap.
    let pageMoving = false;

    const onCommand = (command: { id?: unknown; type?: unknown; params?: unknown }) => {
      if (command.type === MUTATION) state.changes++;
      if (!state.history.isOwnEditRunning()) state.handEdits.after(command);
      state.rowHeightTasks.note(command);
      const rect = rectFromSelectionCommand(command);
      if (!rect || !state.api) return;
      // What an edit through the handle selects is not the person's choice (the handle puts theirs back).
      if (state.history.isOwnEditRunning()) {
        state.selectionMovedByEdit = true;
        return;
      }
      let sheet = '';
      try {
        sheet = state.api.getActiveWorkbook()?.getActiveSheet()?.getSheetName() ?? '';
      } catch {
        sheet = '';
      }
      const next = { sheet, ...rect };
      const previous = state.lastSelection;
      if (previous && !pageMoving && isWrapSnapBack(previous, next)) {
        try {
          state.api.getActiveWorkbook()?.getSheetByName(previous.sheet)?.getRange(previous.startRow, previous.startCol).activate();
        } catch (err) {
          console.warn('[univer-sel] wrap snap-back failed:', err);
        }
        return;
      }
      state.lastSelection = next;
      if (import.meta.env.DEV && !firstSelectionLogged) {
        firstSelectionLogged = true;
        const area = (rect.endRow - rect.startRow + 1) * (rect.endCol - rect.startCol + 1);
        console.log(
          `[univer-sel] command intercepted cmd.id=${String(command.id)} → ${sheet}!${rect.startRow},${rect.startCol}→${rect.endRow},${rect.endCol} area=${area}`,
        );
      }
    };

    const onKeyDown = (event: KeyboardEvent) => {
      const container = containerRef.current;
      if (!container || !(event.target instanceof Node) || !container.contains(event.target)) return;
      const page = pageDirection(event);
      if (page !== 0 && state.api) {
        let moved = false;
        pageMoving = true;
        try {
          moved = movePage(state.api, page);
        } catch (err) {
          console.warn('[univer] page move failed:', err);
        } finally {
          pageMoving = false;
        }
        // Unhandled, the key would scroll the page itself instead of the grid.
        if (moved) event.preventDefault();
        return;
      }
      if (event.metaKey || event.ctrlKey || event.altKey) return;
      if (isBlockedEdgeKey(state.lastSelection, event.key)) {
        event.preventDefault();
        event.stopPropagation();
        event.stopImmediatePropagation();
      }
    };
    window.addEventListener('keydown', onKeyDown, true);

    (async () => {
      try {
        const kit = await loadUniverKit();
        const container = containerRef.current;
        if (gone || !container || !container.isConnected) return;
        instance = kit.createGrid(container);
        state.api = instance.univerAPI;
        state.history.attach(
          instance.history,
          loadedKit()?.LocalUndoRedoService,
          () => state.api?.getActiveWorkbook()?.getId() ?? null,
          (m) => instance!.univerAPI.syncExecuteCommand(m.id, m.params) !== false,
        );
        // The blank workbook a grid starts with is no edit of the person's.
        state.history.own(() => instance!.univerAPI.createWorkbook(blankWorkbookSnapshot()));
      } catch (err) {
        console.error('[univer] init failed:', err);
        state.api = null;
        try {
          instance?.univer.dispose();
        } catch {
          // Nothing more to release.
        }
        instance = null;
        readiness.fire(null);
        return;
      }
      const api = instance.univerAPI;
      if (typeof api.onCommandExecuted !== 'function') {
        console.warn('[univer-sel] univerAPI.onCommandExecuted not available — falling back to facade polling');
      } else {
        try {
          const after: { dispose(): void } = api.onCommandExecuted(onCommand);
          const before: { dispose(): void } = api.onBeforeCommandExecute((command: { id?: unknown; params?: unknown }) => {
            if (!state.history.isOwnEditRunning()) state.handEdits.before(command);
          });
          subscription = { dispose: () => (after.dispose(), before.dispose()) };
        } catch (err) {
          console.warn('[univer-sel] command subscription failed:', err);
        }
      }
      console.log('[univer] grid ready');
      readiness.fire(api);
    })();

    return () => {
      gone = true;
      window.removeEventListener('keydown', onKeyDown, true);
      state.api = null;
      state.base = null;
      const disposing = instance;
      const sub = subscription;
      instance = null;
      setTimeout(() => {
        try {
          sub?.dispose();
          disposing?.univer.dispose();
        } catch (err) {
          console.error('[univer] dispose error:', err);
        }
      }, 0);
    };
  }, [readiness, state]);

  return (
    <div style={{ position: 'relative', width: '100%', height: '100%', minHeight: 400 }}>
      <div
        ref={containerRef}
        data-workbook-path={workbookPath ?? ''}
        {...{ [GRID_HOST_ATTRIBUTE]: '' }}
        style={{ width: '100%', height: '100%', minHeight: 400, background: '#fff' }}
      />
      {opening && <OpeningOverlay opening={opening} fileName={fileNameOf(workbookPath ?? '')} />}
    </div>
  );
});
