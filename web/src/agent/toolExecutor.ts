/**
 * Runs one tool call of the agent on its tab's grid: translate, record the
 * state each edit replaces, apply the edits, and answer the agent with what
 * the cells hold afterwards.
 *
 * A burst of calls (more of the tab's calls wait in its queue) holds the
 * grid's writes, so the burst is one grid command, and holds its answers,
 * which go out together, in call order, once the burst ends or a read needs
 * the grid as the earlier calls left it: a read first writes what is held,
 * answers the earlier calls and waits for the grid to recalculate, so it
 * sees every earlier edit with its formulas' results.
 */
import type { ToolResultCell, ToolResultContent } from '../commands/agent';
import { errorText } from '../native';
import { plural } from '../plural';
import type { TabAction } from '../workbook/tabState';
import { noteApplied } from '../workbook/mutationTimes';
import { editedSheet, type CellMutation, type CellScalar, type SetCellMutation } from '../workbook/records';
import { foldCase } from './toolInputLimits';
import { cellA1, MAX_RANGE_CELLS, rangeRect, rectArea, rectCells } from './a1';
import { hasSheet, type AgentGrid } from './agentGrid';
import { readCells } from './cellReads';
import { writeCells } from './cellWrites';
import { translateToolCall } from './toolTranslator';

const READ_LIMIT = 500;
const ANSWER_LIMIT = 200;
export const STOPPED_ANSWER = 'stopped by the user; this call was not applied';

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

/** An answer waiting for the end of its burst: read back from the grid, or given as it is. */
type HeldAnswer =
  | { toolUseId: string; readBack: TouchedCell[]; formulas: boolean; structural: boolean }
  | { toolUseId: string; content: ToolResultContent };

/** A tab's burst of calls: the grid's write hold, the answers held, and whether values changed since the last recalculation. */
export interface TabRun {
  release: (() => void) | null;
  answers: HeldAnswer[];
  uncalculated: boolean;
}

export interface ToolExecutionContext {
  /** The tab's grid as it is now, or null when the tab has none. */
  gridOf(tabId: string): AgentGrid | null;
  dispatch(action: TabAction): void;
  /** Per batch id: the cells its edits wrote, formatted or cleared. */
  touchedCells: Map<string, TouchedCell[]>;
  sendToolResult(toolUseId: string, content: ToolResultContent): Promise<void>;
  /** Resolves once the tab's grid has drawn its edits and, with `calculation`, recalculated the formulas. */
  waitForPaint(tabId: string, calculation: boolean): Promise<void>;
  /** Whether further tool calls of the tab wait in its queue. */
  moreCallsQueued(tabId: string): boolean;
  /** Whether the person stopped the batch: its later calls are answered and not applied. */
  isStopped(batchId: string): boolean;
  /** Per tab: the burst of calls running now. */
  runs: Map<string, TabRun>;
}

class CallStopped extends Error {}

// Edits after which a formula may read differently; formats, sizes, freezes and visibility change no value.
const VALUE_NEUTRAL = new Set<CellMutation['type']>([
  'set_format',
  'set_column_width',
  'set_row_height',
  'freeze_panes',
  'unfreeze_panes',
  'hide_rows',
  'show_rows',
  'hide_columns',
  'show_columns',
]);

// Edits of cells in place: the grid holds them, readable, as soon as they are written.
const CELL_EDITS = new Set<CellMutation['type']>(['set_cell', 'set_format', 'clear_range']);

function runOf(ctx: ToolExecutionContext, tabId: string): TabRun {
  let run = ctx.runs.get(tabId);
  if (!run) ctx.runs.set(tabId, (run = { release: null, answers: [], uncalculated: false }));
  return run;
}

/** Writes the burst's held cells into the grid (a failed write is logged; the answers read what the grid holds). */
function releaseWrites(run: TabRun): void {
  const release = run.release;
  run.release = null;
  try {
    release?.();
  } catch (err) {
    console.warn('[agent] held grid writes failed:', err);
  }
}

/**
 * Gives the held answers, in call order, as soon as the grid holds what they
 * read: values and formats read back as written once the writes are in the
 * grid, so those answers do not wait for a paint. A call that wrote a formula
 * waits for the recalculation (its result is part of the answer), and one
 * that changed rows, columns or sheets for the grid to draw that.
 */
async function giveAnswers(tabId: string, ctx: ToolExecutionContext, run: TabRun): Promise<void> {
  const held = run.answers;
  run.answers = [];
  if (held.length === 0) return;
  const readBacks = held.filter((a): a is Extract<HeldAnswer, { readBack: TouchedCell[] }> => 'readBack' in a);
  const calculation = readBacks.some((a) => a.formulas);
  if (calculation || readBacks.some((a) => a.structural)) {
    await ctx.waitForPaint(tabId, calculation);
    if (calculation) run.uncalculated = false;
  }
  const grid = ctx.gridOf(tabId);
  const contents = held.map((answer): ToolResultContent => {
    if (!('readBack' in answer)) return answer.content;
    try {
      const cells = grid ? readCells(grid, answer.readBack, true) : [];
      return { cells: answer.readBack.map((c, k) => ({ cell: cellA1(c.row, c.col), value: cells[k]?.value ?? null, formula: cells[k]?.formula ?? null })) };
    } catch (err) {
      console.warn('[agent] read-back failed:', err);
      return { cells: [] };
    }
  });
  // Sent one after another without waiting for each reply: the bridge keeps
  // their order, and a reply waits while the page is busy.
  await Promise.all(
    held.map((answer, k) => ctx.sendToolResult(answer.toolUseId, contents[k]).catch((err) => console.warn('[agent] reportToolResult failed:', err))),
  );
}

/**
 * Executes one tool call; never throws. While more calls of the tab wait in
 * the queue, its grid writes and its answer are held (see the file comment).
 */
export async function executeToolCall(event: ToolCallEvent, ctx: ToolExecutionContext): Promise<void> {
  const tabId = event.tab_id;
  const run = runOf(ctx, tabId);
  if (!run.release) run.release = ctx.gridOf(tabId)?.holdWrites() ?? null;
  try {
    await executeOne(event, ctx, run);
  } catch (err) {
    console.warn('[agent] tool call failed:', err);
  } finally {
    if (!ctx.moreCallsQueued(tabId)) {
      releaseWrites(run);
      await giveAnswers(tabId, ctx, run);
    }
  }
}

async function executeOne(event: ToolCallEvent, ctx: ToolExecutionContext, run: TabRun): Promise<void> {
  const { tab_id: tabId, batch_id: batchId, tool_use_id: toolUseId } = event;
  if (ctx.isStopped(batchId)) {
    run.answers.push({ toolUseId, content: { error: STOPPED_ANSWER } });
    return;
  }
  const action = translateToolCall(event.name, event.input);
  const grid = ctx.gridOf(tabId);

  switch (action.kind) {
    case 'ignored':
      console.warn('agent: ignored tool call:', action.reason);
      run.answers.push({ toolUseId, content: { error: action.reason } });
      return;
    case 'done':
      ctx.dispatch({ type: 'batch_set_justification', tabId, batchId, justification: action.justification });
      return;
    case 'fetch': {
      ctx.dispatch({ type: 'batch_add_fetched_urls', tabId, batchId, urls: action.urls });
      ctx.dispatch({ type: 'set_status', tabId, phase: 'thinking', message: `Fetching ${plural(action.urls.length, 'page')}…` });
      return;
    }
    case 'read': {
      releaseWrites(run);
      await giveAnswers(tabId, ctx, run);
      if (run.uncalculated) {
        await ctx.waitForPaint(tabId, true);
        run.uncalculated = false;
      }
      let content: ToolResultContent;
      try {
        content = readRange(grid, action.sheet, action.range);
      } catch (err) {
        content = { error: `read_range failed: ${errorText(err)}` };
      }
      await ctx.sendToolResult(toolUseId, content).catch((err) => console.warn('[agent] read_range reportToolResult failed:', err));
      return;
    }
    case 'mutations':
      break;
  }

  const record = (list: CellMutation[]) => {
    if (list.length === 0) return;
    const at = Date.now();
    for (const m of list) noteApplied(m, at);
    grid?.logApplied(batchId, list);
    ctx.dispatch({ type: 'batch_append_mutations', tabId, batchId, mutations: list });
    if (list.some((m) => !VALUE_NEUTRAL.has(m.type))) run.uncalculated = true;
  };
  const touch = (cells: TouchedCell[]) => {
    const touched = ctx.touchedCells.get(batchId);
    if (touched) for (const c of cells) touched.push(c);
  };
  try {
    // The grid steps of the call are the batch's in the workbook's history.
    if (grid) grid.authoredBy(batchId, () => applyMutations(grid, action.mutations, record, touch));
    else applyMutations(grid, action.mutations, record, touch);
  } catch (err) {
    // The edits applied before the failure stay recorded; the agent learns of it with this call's answer.
    const reason = err instanceof CallStopped ? err.message : `${event.name} failed: ${errorText(err)}`;
    console.warn('agent: tool call stopped:', reason);
    run.answers.push({ toolUseId, content: { error: reason } });
    return;
  }

  ctx.dispatch({ type: 'set_status', tabId, phase: 'writing', message: `Writing… (${ctx.touchedCells.get(batchId)?.length ?? 0} cells)` });
  run.answers.push({
    toolUseId,
    readBack: answerTargets(action.mutations),
    formulas: action.mutations.some((m) => m.type === 'set_cell' && writesFormula(m)),
    structural: action.mutations.some((m) => !CELL_EDITS.has(m.type)),
  });
}

/** A text value starting with "=" reaches the grid as a formula too, so its answer waits for the result. */
function writesFormula(m: Extract<CellMutation, { type: 'set_cell' }>): boolean {
  return m.new_formula !== null || (typeof m.new_value === 'string' && m.new_value.startsWith('='));
}

/** Applies the mutations of one call, recording each with the state it replaced. */
function applyMutations(grid: AgentGrid | null, list: CellMutation[], record: (m: CellMutation[]) => void, touch: (c: TouchedCell[]) => void): void {
  let i = 0;
  while (i < list.length) {
    const m = list[i];
    const sheet = editedSheet(m);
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

const overlapping = (grid: AgentGrid, sheet: string, m: { start_row: number; start_col: number; end_row: number; end_col: number }) =>
  grid
    .getMerges(sheet)
    .filter((r) => r.startRow <= m.end_row && m.start_row <= r.endRow && r.startCol <= m.end_col && m.start_col <= r.endCol)
    .map((r) => ({ start_row: r.startRow, start_col: r.startCol, end_row: r.endRow, end_col: r.endCol }));

function applyOne(grid: AgentGrid | null, m: CellMutation, record: (m: CellMutation[]) => void, touch: (c: TouchedCell[]) => void): void {
  switch (m.type) {
    case 'set_format': {
      const oldFormat = m.cells.map((c) => ({ row: c.row, col: c.col, format: grid ? grid.getCellFormat(m.sheet, c.row, c.col) : null }));
      if (grid) {
        const r = rangeRect(m.range);
        if (r && rectArea(r) === m.cells.length) grid.setRangeFormat(m.sheet, r.startRow, r.startCol, r.endRow, r.endCol, m.new_format);
        else for (const c of m.cells) grid.setCellFormat(m.sheet, c.row, c.col, m.new_format);
      }
      record([{ ...m, old_format: oldFormat }]);
      touch(m.cells.map((c) => ({ sheet: m.sheet, row: c.row, col: c.col })));
      return;
    }
    case 'clear_range': {
      const olds = grid ? readCells(grid, m.cells.map((c) => ({ sheet: m.sheet, ...c })), false) : [];
      const cells = m.cells.map((c, k) => ({ row: c.row, col: c.col, old_value: olds[k]?.value ?? null, old_formula: olds[k]?.formula ?? null }));
      if (grid) clearCells(grid, m.sheet, m.range, m.cells);
      record([{ ...m, cells }]);
      touch(m.cells.map((c) => ({ sheet: m.sheet, row: c.row, col: c.col })));
      return;
    }
    case 'set_column_width': {
      const old = m.columns.map((col) => ({ col, width: grid ? grid.getColumnWidth(m.sheet, col) : null }));
      grid?.setColumnWidths(m.sheet, m.columns, m.new_width);
      record([{ ...m, old_widths: old }]);
      return;
    }
    case 'set_row_height': {
      const old = m.rows.map((row) => ({ row, height: grid ? grid.getRowHeight(m.sheet, row) : null }));
      grid?.setRowHeights(m.sheet, m.rows, m.new_height);
      record([{ ...m, old_heights: old }]);
      return;
    }
    case 'merge_cells': {
      if (!grid) {
        record([m]);
        return;
      }
      // A merge keeps only the top-left value: the others are recorded so a restore brings them back.
      const rect = { startRow: m.start_row, startCol: m.start_col, endRow: m.end_row, endCol: m.end_col };
      if (rectArea(rect) > MAX_RANGE_CELLS) throw new CallStopped(`merge_cells: ${m.range} covers more than ${MAX_RANGE_CELLS} cells`);
      const area = rectCells(rect)
        .filter((c) => c.row !== m.start_row || c.col !== m.start_col)
        .map((c) => ({ sheet: m.sheet, ...c }));
      const contents = readCells(grid, area, false);
      const oldCells = area.flatMap((c, k) =>
        contents[k] ? [{ row: c.row, col: c.col, old_value: contents[k]!.value ?? null, old_formula: contents[k]!.formula ?? null }] : [],
      );
      const oldMerges = overlapping(grid, m.sheet, m);
      grid.mergeCells(m.sheet, m.start_row, m.start_col, m.end_row, m.end_col);
      record([{ ...m, old_merges: oldMerges, old_cells: oldCells }]);
      return;
    }
    case 'unmerge_cells': {
      if (!grid) {
        record([m]);
        return;
      }
      const oldMerges = overlapping(grid, m.sheet, m);
      grid.unmergeCells(m.sheet, m.start_row, m.start_col, m.end_row, m.end_col);
      record([{ ...m, old_merges: oldMerges }]);
      return;
    }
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
  const wanted = foldCase(name);
  const taken = grid.getSheetNames().find((n) => n !== renamed && foldCase(n) === wanted);
  if (taken !== undefined) throw new CallStopped(`${tool}: a sheet named "${taken}" already exists; sheet names must differ in more than letter case`);
}

/** Empties the cells of a range: one command for a whole rectangle, else the cells as one range write. */
export function clearCells(grid: AgentGrid, sheet: string, range: string, cells: { row: number; col: number }[]): void {
  const r = rangeRect(range);
  if (r && rectArea(r) === cells.length) {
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
      const content = grid.getCellForAgent(sheet, c.row, c.col);
      if (content && (content.value !== null || content.formula !== null)) {
        cells.push({ cell: cellA1(c.row, c.col), value: content.value ?? null, formula: content.formula ?? null });
      }
    }
  }
  return { sheet, range, cells, truncated: r !== null && rectArea(r) > READ_LIMIT };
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
