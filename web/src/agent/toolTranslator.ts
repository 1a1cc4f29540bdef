/**
 * Turns one tool call of the agent into what the page should do, without
 * touching the grid. Tool inputs are model output: every field is checked,
 * and ranges that would need every cell listed are bounded.
 */
import type { CellMutation, CellScalar, ClearRangeMutation, SetCellMutation } from '../workbook/records';
import { indexRuns } from '../grid/indexRuns';
import { foldCase, toolInputProblem } from './toolInputLimits';
import { MAX_RANGE_CELLS, columnIndex, parseA1, rangeRect, rectArea, rectCells, type Rect } from './a1';

export type ToolCallAction =
  | { kind: 'ignored'; reason: string }
  | { kind: 'done'; justification: string }
  | { kind: 'fetch'; urls: string[] }
  | { kind: 'read'; sheet: string; range: string }
  | { kind: 'mutations'; mutations: CellMutation[] };

type Input = Record<string, unknown>;

// Largest sheet a workbook file can hold; pane sizes are clamped to it, and
// row and column positions beyond it are refused.
export const MAX_ROWS = 1_048_576;
export const MAX_COLUMNS = 16_384;

// What one structural call may change. The grid's cost grows with each of
// these, and a model can ask for a billion rows; real edits stay far below.
// The native agent loop refuses beyond the same limits.
// Measured in the application on a new sheet: inserting 1,000 rows kept the
// page from answering for about a second, 100 columns for 1.6 s, and each
// group of neighbouring listed rows or columns is one grid command of about
// 50 ms (the grid lays the sheet out again for each).
export const MAX_ROWS_PER_CALL = 500;
export const MAX_COLUMNS_PER_CALL = 20;
export const MAX_LISTED_PER_CALL = 1_000;
export const MAX_GROUPS_PER_CALL = 10;

/** A field as text: missing or null gives "", numbers their decimal text, lists their items joined by ",". */
function text(v: unknown): string {
  if (v === undefined || v === null) return '';
  if (typeof v === 'object' && !Array.isArray(v)) return JSON.stringify(v);
  return String(v);
}

/** A number from a number or a numeric text; NaN otherwise. */
function num(v: unknown): number {
  if (typeof v === 'number') return v;
  if (typeof v === 'string' && v.trim() !== '') return Number(v);
  return NaN;
}

/** A value for a grid cell: scalars as given, anything else as its JSON text. */
function scalar(v: unknown): CellScalar {
  if (v === undefined || v === null) return null;
  if (typeof v === 'string' || typeof v === 'number' || typeof v === 'boolean') return v;
  return JSON.stringify(v);
}

const isObject = (v: unknown): v is Input => typeof v === 'object' && v !== null && !Array.isArray(v);

/** 1-based row numbers of a list text ("1, 3,x,0") to 0-based indexes, order and repeats kept. */
export function rowList(v: unknown): number[] {
  const out: number[] = [];
  for (const piece of text(v).split(',')) {
    const digits = /^\d+/.exec(piece.trim());
    if (!digits) continue;
    const n = Number(digits[0]);
    if (n >= 1 && n <= MAX_ROWS) out.push(n - 1);
  }
  return out;
}

/** Column letters of a list text ("a, ,C") to 0-based indexes, order and repeats kept. */
export function columnList(v: unknown): number[] {
  const out: number[] = [];
  for (const raw of text(v).split(',')) {
    // Column letters are the ASCII letters only, in the native loop too.
    const piece = raw.trim();
    if (!/^[A-Za-z]{1,3}$/.test(piece)) continue;
    const index = columnIndex(piece.toUpperCase());
    if (index >= 0 && index < MAX_COLUMNS) out.push(index);
  }
  return out;
}

/** A row or column count: 1 when missing or below 1, whole; NaN above `max`. */
function count(v: unknown, max: number): number {
  const n = Math.floor(num(v));
  if (!(n >= 1)) return 1;
  return n > max ? NaN : n;
}

function tooMany(tool: string, what: string, given: number, max: number): string {
  return `${tool}: ${given} ${what} in one call; at most ${max} per call`;
}

/** Why a list of row or column indexes is too much for one call, or null. */
function listProblem(tool: string, what: string, indexes: number[]): string | null {
  if (indexes.length > MAX_LISTED_PER_CALL) return tooMany(tool, what, indexes.length, MAX_LISTED_PER_CALL);
  const groups = indexRuns(indexes).length;
  if (groups > MAX_GROUPS_PER_CALL) {
    return `${tool}: the ${what} form ${groups} groups of neighbours; at most ${MAX_GROUPS_PER_CALL} per call`;
  }
  return null;
}

/** A pane size: 0 when missing or below 0, whole, at most `max`. */
function paneSize(v: unknown, max: number): number {
  const n = Math.floor(num(v));
  if (!(n >= 0)) return 0;
  return Math.min(n, max);
}

/**
 * Why a sheet name cannot be saved, or null when it can: every spreadsheet
 * program (and the xlsx kit that saves the workbook) refuses these. Length
 * counts UTF-16 code units, as the kit does. Uniqueness needs the workbook
 * and is checked where the sheet is created or renamed.
 */
export function sheetNameProblem(name: string): string | null {
  if (name.length > 31) return `the name is ${name.length} characters long; at most 31`;
  const bad = /[\\/?*[\]:]/.exec(name);
  if (bad) return `the name contains "${bad[0]}"; a sheet name cannot contain any of \\ / ? * [ ] :`;
  if (name.startsWith("'") || name.endsWith("'")) return 'a sheet name cannot begin or end with an apostrophe';
  if (foldCase(name) === 'history') return '"History" is reserved by spreadsheet programs';
  return null;
}

const ignored = (reason: string): ToolCallAction => ({ kind: 'ignored', reason });
const mutations = (list: CellMutation[]): ToolCallAction => ({ kind: 'mutations', mutations: list });

function tooLarge(tool: string, range: string, r: Rect): string {
  return `${tool}: range ${range} covers ${rectArea(r)} cells; at most ${MAX_RANGE_CELLS} per call`;
}

function setCell(input: Input, raw: string): ToolCallAction {
  const sheet = text(input.sheet);
  const cell = parseA1(text(input.cell));
  if (sheet === '' || !cell) return ignored(`bad set_cell args: ${raw}`);
  let formula: string | null = null;
  if (typeof input.formula === 'string' && input.formula !== '') {
    formula = input.formula.startsWith('=') ? input.formula : `=${input.formula}`;
  }
  const mutation: SetCellMutation = {
    type: 'set_cell',
    address: { sheet, row: cell.row, col: cell.col },
    old_value: null,
    new_value: formula ?? ('value' in input ? scalar(input.value) : null),
    new_formula: formula,
    old_formula: null,
  };
  return mutations([mutation]);
}

function setRange(input: Input, raw: string): ToolCallAction {
  const sheet = text(input.sheet);
  const topLeft = parseA1(text(input.top_left));
  if (sheet === '' || !topLeft || !Array.isArray(input.values)) return ignored(`bad set_range args: ${raw}`);
  const list: CellMutation[] = [];
  input.values.forEach((row, r) => {
    if (!Array.isArray(row)) return;
    row.forEach((element, c) => {
      if (element === null || element === undefined || element === '') return;
      const value = scalar(element);
      list.push({
        type: 'set_cell',
        address: { sheet, row: topLeft.row + r, col: topLeft.col + c },
        old_value: null,
        new_value: value,
        new_formula: typeof value === 'string' && value.startsWith('=') ? value : null,
        old_formula: null,
      });
    });
  });
  return mutations(list);
}

function setFormat(input: Input, raw: string): ToolCallAction {
  const sheet = text(input.sheet);
  if (sheet === '') return ignored('set_format: missing sheet');
  const valid = (op: unknown): op is { range: string; format: Input } =>
    isObject(op) && typeof op.range === 'string' && isObject(op.format);
  const ops = Array.isArray(input.operations) ? input.operations.filter(valid) : valid(input) ? [input] : [];
  if (ops.length === 0) return ignored(`bad set_format args: ${raw}`);
  const list: CellMutation[] = [];
  let total = 0;
  for (const op of ops) {
    const r = rangeRect(op.range);
    if (!r) continue;
    total += rectArea(r);
    if (total > MAX_RANGE_CELLS) return ignored(tooLarge('set_format', op.range, r));
    list.push({ type: 'set_format', sheet, range: op.range, cells: rectCells(r), old_format: [], new_format: op.format });
  }
  if (list.length === 0) return ignored('set_format: no valid ranges');
  return mutations(list);
}

type SizeOp = { targets: number[]; size: number };

function sizeOps(input: Input, key: string, sizeKey: string, toList: (v: unknown) => number[]): SizeOp[] {
  const ops: unknown[] = Array.isArray(input.operations) ? input.operations : [input];
  const out: SizeOp[] = [];
  for (const op of ops) {
    if (!isObject(op)) continue;
    const size = num(op[sizeKey]);
    if (text(op[key]) === '' || !Number.isFinite(size) || size <= 0) continue;
    const targets = toList(op[key]);
    if (targets.length > 0) out.push({ targets, size });
  }
  return out;
}

function setColumnWidth(input: Input, raw: string): ToolCallAction {
  const sheet = text(input.sheet);
  if (sheet === '') return ignored(`bad set_column_width args: ${raw}`);
  const ops = sizeOps(input, 'columns', 'width', columnList);
  if (ops.length === 0) return ignored(`set_column_width: no valid ops in ${raw}`);
  const columnsProblem = listProblem('set_column_width', 'columns', ops.flatMap((op) => op.targets));
  if (columnsProblem) return ignored(columnsProblem);
  return mutations(
    ops.map((op) => ({ type: 'set_column_width', sheet, columns: op.targets, old_widths: [], new_width: op.size })),
  );
}

function setRowHeight(input: Input, raw: string): ToolCallAction {
  const sheet = text(input.sheet);
  if (sheet === '') return ignored(`bad set_row_height args: ${raw}`);
  const ops = sizeOps(input, 'rows', 'height', rowList);
  if (ops.length === 0) return ignored(`set_row_height: no valid ops in ${raw}`);
  const rowsProblem = listProblem('set_row_height', 'rows', ops.flatMap((op) => op.targets));
  if (rowsProblem) return ignored(rowsProblem);
  return mutations(
    ops.map((op) => ({ type: 'set_row_height', sheet, rows: op.targets, old_heights: [], new_height: op.size })),
  );
}

function merge(name: 'merge_cells' | 'unmerge_cells', input: Input, raw: string): ToolCallAction {
  const sheet = text(input.sheet);
  const range = text(input.range);
  const r = rangeRect(range);
  if (sheet === '' || !r) return ignored(`bad ${name} args: ${raw}`);
  return mutations([
    { type: name, sheet, range, start_row: r.startRow, start_col: r.startCol, end_row: r.endRow, end_col: r.endCol },
  ]);
}

function clearRange(input: Input, raw: string): ToolCallAction {
  const sheet = text(input.sheet);
  const range = text(input.range);
  const r = rangeRect(range);
  if (sheet === '' || !r) return ignored(`clear_range: bad args ${raw}`);
  if (rectArea(r) > MAX_RANGE_CELLS) return ignored(tooLarge('clear_range', range, r));
  const cells: ClearRangeMutation['cells'] = rectCells(r).map((c) => ({
    row: c.row,
    col: c.col,
    old_value: null,
    old_formula: null,
  }));
  return mutations([{ type: 'clear_range', sheet, range, cells }]);
}

function rowsAt(name: 'insert_rows' | 'delete_rows', key: 'before' | 'start', input: Input, raw: string): ToolCallAction {
  const sheet = text(input.sheet);
  const at = Math.floor(num(input[key]));
  if (sheet === '' || !Number.isFinite(at) || at < 1 || at > MAX_ROWS) return ignored(`${name}: bad args ${raw}`);
  const n = count(input.count, MAX_ROWS_PER_CALL);
  if (Number.isNaN(n)) return ignored(tooMany(name, 'rows', Math.floor(num(input.count)), MAX_ROWS_PER_CALL));
  return mutations([
    name === 'insert_rows'
      ? { type: name, sheet, before: at - 1, count: n }
      : { type: name, sheet, start: at - 1, count: n },
  ]);
}

function columnsAt(
  name: 'insert_columns' | 'delete_columns',
  key: 'before' | 'start',
  input: Input,
  raw: string,
): ToolCallAction {
  const sheet = text(input.sheet);
  const letters = text(input[key]);
  if (sheet === '' || !/^[A-Za-z]{1,3}$/.test(letters) || columnIndex(letters) >= MAX_COLUMNS) {
    return ignored(`${name}: bad args ${raw}`);
  }
  const at = columnIndex(letters);
  const n = count(input.count, MAX_COLUMNS_PER_CALL);
  if (Number.isNaN(n)) return ignored(tooMany(name, 'columns', Math.floor(num(input.count)), MAX_COLUMNS_PER_CALL));
  return mutations([
    name === 'insert_columns'
      ? { type: name, sheet, before: at, count: n }
      : { type: name, sheet, start: at, count: n },
  ]);
}

function visibility(
  name: 'hide_rows' | 'show_rows' | 'hide_columns' | 'show_columns',
  input: Input,
): ToolCallAction {
  const sheet = text(input.sheet);
  if (name === 'hide_rows' || name === 'show_rows') {
    const rows = rowList(input.rows);
    if (sheet === '' || rows.length === 0) return ignored(`${name}: no valid rows in "${text(input.rows)}"`);
    const problem = listProblem(name, 'rows', rows);
    if (problem) return ignored(problem);
    return mutations([{ type: name, sheet, rows }]);
  }
  const columns = columnList(input.columns);
  if (sheet === '' || columns.length === 0) return ignored(`${name}: no valid columns in "${text(input.columns)}"`);
  const problem = listProblem(name, 'columns', columns);
  if (problem) return ignored(problem);
  return mutations([{ type: name, sheet, columns }]);
}

/** The action for one tool call; never throws. */
export function translateToolCall(name: string, rawInput: unknown): ToolCallAction {
  const tooLargeInput = toolInputProblem(name, rawInput);
  if (tooLargeInput) return ignored(tooLargeInput);
  const input: Input = isObject(rawInput) ? rawInput : {};
  const raw = JSON.stringify(rawInput ?? {});
  switch (name) {
    case 'set_cell':
      return setCell(input, raw);
    case 'set_range':
      return setRange(input, raw);
    case 'set_format':
      return setFormat(input, raw);
    case 'set_column_width':
      return setColumnWidth(input, raw);
    case 'set_row_height':
      return setRowHeight(input, raw);
    case 'merge_cells':
    case 'unmerge_cells':
      return merge(name, input, raw);
    case 'create_sheet': {
      const sheetName = text(input.name);
      if (sheetName === '') return ignored('create_sheet: missing name');
      const problem = sheetNameProblem(sheetName);
      if (problem) return ignored(`create_sheet: ${problem}`);
      const tabColor = typeof input.tab_color === 'string' ? input.tab_color : null;
      return mutations([{ type: 'create_sheet', name: sheetName, tab_color: tabColor }]);
    }
    case 'delete_sheet': {
      const sheetName = text(input.name);
      if (sheetName === '') return ignored('delete_sheet: missing name');
      return mutations([{ type: 'delete_sheet', name: sheetName }]);
    }
    case 'rename_sheet': {
      const oldName = text(input.old_name);
      const newName = text(input.new_name);
      if (oldName === '' || newName === '') return ignored('rename_sheet: missing names');
      const problem = sheetNameProblem(newName);
      if (problem) return ignored(`rename_sheet: ${problem}`);
      return mutations([{ type: 'rename_sheet', old_name: oldName, new_name: newName }]);
    }
    case 'clear_range':
      return clearRange(input, raw);
    case 'insert_rows':
      return rowsAt('insert_rows', 'before', input, raw);
    case 'delete_rows':
      return rowsAt('delete_rows', 'start', input, raw);
    case 'insert_columns':
      return columnsAt('insert_columns', 'before', input, raw);
    case 'delete_columns':
      return columnsAt('delete_columns', 'start', input, raw);
    case 'freeze_panes': {
      const sheet = text(input.sheet);
      if (sheet === '') return ignored('freeze_panes: missing sheet');
      return mutations([
        {
          type: 'freeze_panes',
          sheet,
          freeze_rows: paneSize(input.freeze_rows, MAX_ROWS),
          freeze_cols: paneSize(input.freeze_cols, MAX_COLUMNS),
        },
      ]);
    }
    case 'unfreeze_panes': {
      const sheet = text(input.sheet);
      if (sheet === '') return ignored('unfreeze_panes: missing sheet');
      return mutations([{ type: 'unfreeze_panes', sheet }]);
    }
    case 'hide_rows':
    case 'show_rows':
    case 'hide_columns':
    case 'show_columns':
      return visibility(name, input);
    case 'done':
      return { kind: 'done', justification: text(input.justification) };
    case 'fetch_web':
      return {
        kind: 'fetch',
        urls: Array.isArray(input.urls) ? input.urls.filter((u): u is string => typeof u === 'string') : [],
      };
    case 'read_range': {
      const sheet = text(input.sheet);
      const range = text(input.range);
      if (sheet === '' || range === '') return ignored(`bad read_range args: ${raw}`);
      return { kind: 'read', sheet, range };
    }
    default:
      return ignored(`unknown tool: ${name}`);
  }
}
