/**
 * Runs one tool call of the agent on its tab's grid: translate, record the
 * state each edit replaces, apply the edits as range commands, and answer the
 * agent with what the cells hold afterwards.
 */
import type { ToolResultCell, ToolResultContent } from '../commands/agent';
import type { TabAction } from '../workbook/tabState';
import type { CellMutation, CellScalar, SetCellMutation } from '../workbook/records';
import { cellA1, rangeRect, rectArea, rectCells } from './a1';
import { hasSheet, readForAgent, type AgentGrid } from './agentGrid';
import { readCells } from './cellReads';
import { writeCells } from './cellWrites';
import { translateToolCall } from './toolTranslator';

const READ_LIMIT = 500;
const ANSWER_LIMIT = 200;

export interface TouchedCell {
  sheet: string;
  row: number;
  col: number;
}

export interface ToolCallEvent {
  tab_id: string;
  batch_id: string;
  tool_use_id: string;
  name: string;
  input: Record<string, unknown>;
}

export interface ToolExecutionContext {
  /** The tab's grid as it is now, or null when the tab has none. */
  gridOf(tabId: string): AgentGrid | null;
  dispatch(action: TabAction): void;
  /** Per batch id: the cells its edits wrote, formatted or cleared. */
  touchedCells: Map<string, TouchedCell[]>;
  sendToolResult(toolUseId: string, content: ToolResultContent): Promise<void>;
  /** Resolves once the tab's grid has drawn the edits and, with `calculation`, recalculated the formulas written. */
  waitForPaint(tabId: string, calculation: boolean): Promise<void>;
  /** Whether further tool calls of the tab wait in its queue (none when not told). */
  moreCallsQueued?(tabId: string): boolean;
  /** Per tab: write answers held until the tab's queued calls have run. */
  heldAnswers: Map<string, HeldAnswer[]>;
  /** Per tab: the grid's hold on value writes while the tab's queued calls run. */
  writeHolds?: Map<string, () => void>;
}

/** A write call whose read-back waits for the calls queued behind it. */
export interface HeldAnswer {
  toolUseId: string;
  targets: TouchedCell[];
  formulas: boolean;
  /** The call changed rows, columns or sheets: its answer waits until the grid has drawn that. */
  structural?: boolean;
}

function mutationSheetName(m: CellMutation): string | null {
  if (m.type === 'set_cell') return m.address.sheet;
  if (m.type === 'create_sheet' || m.type === 'delete_sheet' || m.type === 'rename_sheet') return null;
  return m.sheet;
}

function answerCell(grid: AgentGrid | null, sheet: string, row: number, col: number): ToolResultCell {
  const content = grid ? readForAgent(grid, sheet, row, col) : null;
  return { cell: cellA1(row, col), value: content?.value ?? null, formula: content?.formula ?? null };
}

const errorMessage = (err: unknown) => (err instanceof Error ? err.message : String(err));

class CallStopped extends Error {}

/** Applies the mutations of one call, recording each with the state it replaced. */
function applyMutations(grid: AgentGrid | null, list: CellMutation[], record: (m: CellMutation[]) => void, touch: (c: TouchedCell[]) => void): void {
  let i = 0;
  while (i < list.length) {
    const m = list[i];
    const sheet = mutationSheetName(m);
    if (grid && sheet !== null && !hasSheet(grid, sheet)) throw new CallStopped(`sheet not found: ${sheet}`);

    if (m.type === 'set_cell') {
      // Consecutive cell writes of one sheet go to the grid together.
      const group: SetCellMutation[] = [];
      while (i < list.length) {
        const next = list[i];
        if (next.type !== 'set_cell' || next.address.sheet !== m.address.sheet) break;
        group.push(next);
        i++;
      }
      const olds = grid ? readCells(grid, group.map((g) => g.address), false) : [];
      const recorded = group.map((g, k) => ({ ...g, old_value: olds[k]?.value ?? null, old_formula: olds[k]?.formula ?? null }));
      if (grid) {
        writeCells(
          grid,
          m.address.sheet,
          group.map((g) => ({ row: g.address.row, col: g.address.col, value: g.new_formula ?? g.new_value })),
        );
      }
      record(recorded);
      touch(group.map((g) => ({ ...g.address })));
      continue;
    }
    i++;
    applyOne(grid, m, record, touch);
  }
}

function applyOne(grid: AgentGrid | null, m: CellMutation, record: (m: CellMutation[]) => void, touch: (c: TouchedCell[]) => void): void {
  switch (m.type) {
    case 'set_format': {
      const oldFormat = m.cells.map((c) => ({ row: c.row, col: c.col, format: grid ? grid.getCellFormat(m.sheet, c.row, c.col) : null }));
      if (grid) {
        const r = rangeRect(m.range);
        if (r && typeof grid.setRangeFormat === 'function' && rectArea(r) === m.cells.length) {
          grid.setRangeFormat(m.sheet, r.startRow, r.startCol, r.endRow, r.endCol, m.new_format);
        } else {
          for (const c of m.cells) grid.setCellFormat(m.sheet, c.row, c.col, m.new_format);
        }
      }
      record([{ ...m, old_format: oldFormat }]);
      touch(m.cells.map((c) => ({ sheet: m.sheet, row: c.row, col: c.col })));
      return;
    }
    case 'clear_range': {
      const cells = m.cells.map((c) => {
        const old = grid ? grid.getCell(m.sheet, c.row, c.col) : null;
        return { row: c.row, col: c.col, old_value: old?.value ?? null, old_formula: old?.formula ?? null };
      });
      if (grid) clearCells(grid, m.sheet, m.range, m.cells);
      record([{ ...m, cells }]);
      touch(m.cells.map((c) => ({ sheet: m.sheet, row: c.row, col: c.col })));
      return;
    }
    case 'set_column_width': {
      const old = m.columns.map((col) => ({ col, width: grid ? grid.getColumnWidth(m.sheet, col) : null }));
      if (grid?.setColumnWidths) grid.setColumnWidths(m.sheet, m.columns, m.new_width);
      else if (grid) for (const col of m.columns) grid.setColumnWidth(m.sheet, col, m.new_width);
      record([{ ...m, old_widths: old }]);
      return;
    }
    case 'set_row_height': {
      const old = m.rows.map((row) => ({ row, height: grid ? grid.getRowHeight(m.sheet, row) : null }));
      if (grid?.setRowHeights) grid.setRowHeights(m.sheet, m.rows, m.new_height);
      else if (grid) for (const row of m.rows) grid.setRowHeight(m.sheet, row, m.new_height);
      record([{ ...m, old_heights: old }]);
      return;
    }
    case 'merge_cells':
    case 'unmerge_cells':
      if (grid) {
        const op = m.type === 'merge_cells' ? grid.mergeCells : grid.unmergeCells;
        op.call(grid, m.sheet, m.start_row, m.start_col, m.end_row, m.end_col);
      }
      record([m]);
      return;
    case 'create_sheet':
      if (grid) refuseTakenName(grid, 'create_sheet', m.name, null);
      if (grid?.createSheet(m.name, m.tab_color)) record([m]);
      return;
    case 'delete_sheet':
      if (grid?.deleteSheet(m.name)) record([m]);
      return;
    case 'rename_sheet':
      if (grid) refuseTakenName(grid, 'rename_sheet', m.new_name, m.old_name);
      if (grid?.renameSheet(m.old_name, m.new_name)) record([m]);
      return;
    case 'insert_rows':
      grid?.insertRows(m.sheet, m.before, m.count);
      break;
    case 'delete_rows':
      grid?.deleteRows(m.sheet, m.start, m.count);
      break;
    case 'insert_columns':
      grid?.insertColumns(m.sheet, m.before, m.count);
      break;
    case 'delete_columns':
      grid?.deleteColumns(m.sheet, m.start, m.count);
      break;
    case 'freeze_panes':
      grid?.freezePanes(m.sheet, m.freeze_rows, m.freeze_cols);
      break;
    case 'unfreeze_panes':
      grid?.unfreezePanes(m.sheet);
      break;
    case 'hide_rows':
      grid?.hideRows(m.sheet, m.rows);
      break;
    case 'show_rows':
      grid?.showRows(m.sheet, m.rows);
      break;
    case 'hide_columns':
      grid?.hideColumns(m.sheet, m.columns);
      break;
    case 'show_columns':
      grid?.showColumns(m.sheet, m.columns);
      break;
  }
  record([m]);
}

/** Stops the call when another sheet already has the name, letter case aside (the sheet being renamed excepted). */
function refuseTakenName(grid: AgentGrid, tool: string, name: string, renamed: string | null): void {
  if (typeof grid.getSheetNames !== 'function') return;
  const wanted = name.toLowerCase();
  const taken = grid.getSheetNames().find((n) => n !== renamed && n.toLowerCase() === wanted);
  if (taken !== undefined) throw new CallStopped(`${tool}: a sheet named "${taken}" already exists; sheet names must differ in more than letter case`);
}

/** Empties the cells of a range: one command for the whole rectangle when the grid has one. */
export function clearCells(grid: AgentGrid, sheet: string, range: string, cells: { row: number; col: number }[]): void {
  const r = rangeRect(range);
  if (r && typeof grid.clearRange === 'function' && rectArea(r) === cells.length) {
    grid.clearRange(sheet, r.startRow, r.startCol, r.endRow, r.endCol);
    return;
  }
  writeCells(grid, sheet, cells.map((c) => ({ row: c.row, col: c.col, value: null as CellScalar })));
}

function readRange(grid: AgentGrid | null, sheet: string, range: string): ToolResultContent {
  const r = rangeRect(range);
  if (grid && !hasSheet(grid, sheet)) return { error: `sheet not found: ${sheet}` };
  const cells: ToolResultCell[] = [];
  if (r && grid) {
    for (const c of rectCells(r, READ_LIMIT)) {
      const entry = answerCell(grid, sheet, c.row, c.col);
      if (entry.value !== null || entry.formula !== null) cells.push(entry);
    }
  }
  return { sheet, range, cells, truncated: r !== null && rectArea(r) > READ_LIMIT };
}

function statusCount(touched: Map<string, TouchedCell[]>, batchId: string): number {
  return touched.get(batchId)?.length ?? 0;
}

/** The cells an answer reports: set_cell targets and formatted cells, in mutation order, at most 200. */
function answerTargets(list: CellMutation[]): TouchedCell[] {
  const out: TouchedCell[] = [];
  for (const m of list) {
    if (out.length >= ANSWER_LIMIT) break;
    if (m.type === 'set_cell') out.push(m.address);
    else if (m.type === 'set_format') for (const c of m.cells.slice(0, ANSWER_LIMIT - out.length)) out.push({ sheet: m.sheet, ...c });
  }
  return out;
}

/**
 * Reads back and answers the tab's held write calls, in call order. When any
 * of them wrote formulas, the read waits once for the grid to recalculate
 * (raced against a time-out, so a hidden window does not stall it); cells
 * that were given plain values read back exactly what was written, so
 * those calls need no wait.
 */
async function answerHeld(tabId: string, ctx: ToolExecutionContext): Promise<void> {
  const held = ctx.heldAnswers.get(tabId) ?? [];
  if (held.length === 0) return;
  ctx.heldAnswers.delete(tabId);
  if (held.some((h) => h.formulas)) await ctx.waitForPaint(tabId, true);
  else if (held.some((h) => h.structural)) await ctx.waitForPaint(tabId, false);
  const grid = ctx.gridOf(tabId);
  const answers = held.map((answer) => {
    try {
      const contents = grid ? readCells(grid, answer.targets, true) : [];
      return answer.targets.map((c, k) => ({ cell: cellA1(c.row, c.col), value: contents[k]?.value ?? null, formula: contents[k]?.formula ?? null }));
    } catch (err) {
      console.warn('[agent] read-back failed:', err);
      return [];
    }
  });
  // Sent one after another without waiting for each reply: the bridge keeps
  // their order, and a reply waits while the page is busy.
  await Promise.all(
    held.map((answer, k) =>
      ctx.sendToolResult(answer.toolUseId, { cells: answers[k] }).catch((err) => console.warn('[agent] reportToolResult failed:', err)),
    ),
  );
}

/**
 * Executes one tool call; never throws. While more calls of the tab wait in
 * the queue, a write call's answer is held and given with theirs, so a burst
 * of calls costs at most one wait for the grid instead of one per call. The
 * agent reads all answers of a turn together.
 */
export async function executeToolCall(event: ToolCallEvent, ctx: ToolExecutionContext): Promise<void> {
  const tabId = event.tab_id;
  // The values a burst of calls writes go to the grid as one command when
  // its last call has run (reads in between see them held).
  if (ctx.writeHolds && !ctx.writeHolds.has(tabId)) {
    const release = ctx.gridOf(tabId)?.holdWrites?.();
    if (release) ctx.writeHolds.set(tabId, release);
  }
  try {
    await executeOne(event, ctx);
  } finally {
    if (!ctx.moreCallsQueued?.(tabId)) {
      // Releasing writes the held cells; the grid logs a write that fails.
      ctx.writeHolds?.get(tabId)?.();
      ctx.writeHolds?.delete(tabId);
      await answerHeld(tabId, ctx);
    }
  }
}

async function executeOne(event: ToolCallEvent, ctx: ToolExecutionContext): Promise<void> {
  const { tab_id: tabId, batch_id: batchId, tool_use_id: toolUseId } = event;
  const action = translateToolCall(event.name, event.input);
  const grid = ctx.gridOf(tabId);

  switch (action.kind) {
    case 'ignored':
      console.warn('agent: ignored tool call:', action.reason);
      await ctx.sendToolResult(toolUseId, { error: action.reason }).catch(() => {});
      return;
    case 'done':
      ctx.dispatch({ type: 'batch_set_justification', tabId, batchId, justification: action.justification });
      return;
    case 'fetch': {
      const n = action.urls.length;
      ctx.dispatch({ type: 'batch_add_fetched_urls', tabId, batchId, urls: action.urls });
      ctx.dispatch({ type: 'set_status', tabId, phase: 'thinking', message: `Fetching ${n} page${n === 1 ? '' : 's'}…` });
      return;
    }
    case 'read': {
      // A read sees the held calls' edits drawn and calculated.
      await answerHeld(tabId, ctx);
      let content: ToolResultContent;
      try {
        content = readRange(grid, action.sheet, action.range);
      } catch (err) {
        content = { error: `read_range failed: ${errorMessage(err)}` };
      }
      await ctx.sendToolResult(toolUseId, content).catch((err) => console.warn('[agent] read_range reportToolResult failed:', err));
      return;
    }
    case 'mutations':
      break;
  }

  const record = (list: CellMutation[]) => {
    if (list.length > 0) ctx.dispatch({ type: 'batch_append_mutations', tabId, batchId, mutations: list });
  };
  const touch = (cells: TouchedCell[]) => {
    const touched = ctx.touchedCells.get(batchId);
    if (touched) for (const c of cells) touched.push(c);
  };
  try {
    applyMutations(grid, action.mutations, record, touch);
  } catch (err) {
    // The edits applied before the failure stay recorded; the agent learns at once instead of waiting for its time-out.
    const reason = err instanceof CallStopped ? err.message : `${event.name} failed: ${errorMessage(err)}`;
    console.warn('agent: tool call stopped:', reason);
    await ctx.sendToolResult(toolUseId, { error: reason }).catch((e) => console.warn('[agent] reportToolResult failed:', e));
    return;
  }

  ctx.dispatch({ type: 'set_status', tabId, phase: 'writing', message: `Writing… (${statusCount(ctx.touchedCells, batchId)} cells)` });
  const answer: HeldAnswer = {
    toolUseId,
    targets: answerTargets(action.mutations),
    formulas: action.mutations.some((m) => m.type === 'set_cell' && m.new_formula !== null),
    structural: action.mutations.some((m) => m.type !== 'set_cell' && m.type !== 'set_format' && m.type !== 'clear_range'),
  };
  ctx.heldAnswers.set(tabId, [...(ctx.heldAnswers.get(tabId) ?? []), answer]);
}

