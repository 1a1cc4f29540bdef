/**
 * The real grid kit without its drawing (core, sheets and the formula
 * engine), behind the page's own grid handle and edit history, for tests that
 * need the kit's own commands, undo and redo in Node.
 */
import { ICommandService, IUndoRedoService, IUniverInstanceService, LocaleType, LocalUndoRedoService, LogLevel, Univer } from '@univerjs/core';
import { FUniver } from '@univerjs/core/facade';
import { GlobalComputingStatusService, UniverFormulaEnginePlugin } from '@univerjs/engine-formula';
import '@univerjs/engine-formula/facade';
import * as sheets from '@univerjs/sheets';
import '@univerjs/sheets/facade';
import sheetsEnUS from '@univerjs/sheets/locale/en-US';
import * as sheetsFormula from '@univerjs/sheets-formula';
import { repairFormulaMoves } from './formulaMoveRepair';
import { createGridHandle } from './gridHandle';
import type { GridApi } from './gridApi';
import { newGridHostState } from './hostState';
import type { GridHostState, WorkbookGridHandle } from './types';

export interface HeadlessGrid {
  api: GridApi;
  handle: WorkbookGridHandle;
  state: GridHostState;
  /** Runs one of the kit's commands as the grid's menus do (a step of the person's). */
  command(id: string, params: object): Promise<boolean>;
  /** The formula of a cell as the grid holds it ("" for none). */
  formula(sheet: string, row: number, col: number): string;
  /** The kit's own undo and redo (the person's keys). */
  undo(): Promise<void>;
  redo(): Promise<void>;
  /** Ends the grid once its formulas are computed: the kit's calculation progress timer outlives a dispose made mid-calculation. */
  dispose(): Promise<void>;
}

/** A grid of the kit as the page loads it; `repairFormulas` false leaves the kit's own formula moves (for a baseline). */
export async function headlessGrid(repairFormulas = true): Promise<HeadlessGrid> {
  if (repairFormulas) repairFormulaMoves({ ...sheets, ...sheetsFormula });
  const univer = new Univer({ locale: LocaleType.EN_US, logLevel: LogLevel.ERROR, locales: { [LocaleType.EN_US]: sheetsEnUS } as never });
  univer.registerPlugin(UniverFormulaEnginePlugin);
  univer.registerPlugin(sheets.UniverSheetsPlugin);
  univer.registerPlugin(sheetsFormula.UniverSheetsFormulaPlugin);
  const api: GridApi = FUniver.newAPI(univer);
  const injector = univer.__getInjector();
  const commands = injector.get(ICommandService);
  const state = newGridHostState(Promise.resolve(api), null, () => undefined);
  state.api = api;
  state.history.attach(
    injector.get(IUndoRedoService),
    LocalUndoRedoService,
    () => api.getActiveWorkbook()?.getId() ?? null,
    (m) => commands.syncExecuteCommand(m.id as string, m.params as object) !== false,
  );
  // As the page's grid does: the person's structural edits are recorded for the save.
  const subscriptions = [
    commands.beforeCommandExecuted((c) => {
      if (!state.history.isOwnEditRunning()) state.handEdits.before(c);
    }),
    commands.onCommandExecuted((c) => {
      if (!state.history.isOwnEditRunning()) state.handEdits.after(c);
    }),
  ];
  state.history.own(() => api.createWorkbook({ id: 'blank', sheetOrder: ['s'], sheets: { s: { id: 's', name: 'Sheet1' } } }));
  const handle = createGridHandle(state);
  const focus = () => injector.get(IUniverInstanceService).focusUnit(api.getActiveWorkbook().getId());
  return {
    api,
    handle,
    state,
    command: (id, params) => commands.executeCommand(id, { unitId: api.getActiveWorkbook().getId(), ...params }),
    formula: (sheet, row, col) => api.getActiveWorkbook().getSheetByName(sheet).getRange(row, col).getFormula(),
    undo: async () => {
      focus();
      await api.undo();
    },
    redo: async () => {
      focus();
      await api.redo();
    },
    dispose: async () => {
      for (const s of subscriptions) s.dispose();
      const computing = injector.get(GlobalComputingStatusService);
      if (!computing.computingStatus) {
        await new Promise<void>((resolve) => {
          const done = computing.computingStatus$.subscribe((complete) => {
            if (!complete) return;
            queueMicrotask(() => done.unsubscribe());
            resolve();
          });
        });
      }
      univer.dispose();
    },
  };
}
