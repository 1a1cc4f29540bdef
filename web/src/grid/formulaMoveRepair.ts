/**
 * The grid kit moves the references of every formula when rows or columns are
 * inserted or deleted, as part of the same command (and so of the same undo
 * step): its formula controller answers the command with value writes, to run
 * after the rows move, that put each formula's new text at the cell's new
 * place, and the writes that put the old text back on undo. Its own formula
 * reader loses text it does not understand: a 3-D reference becomes one quoted
 * sheet, a union keeps its first area, an intersection's areas are moved
 * apart, a line break in a string becomes a space. And it moves the formulas
 * for a row or column deletion as if the sheet shown were the one changed.
 *
 * Here the kit's answer is checked against the workbook's own formula
 * tokenizer, which moves references exactly as the save moves them in the
 * file: every formula cell whose text the kit's writes would leave other than
 * ours is written with ours, and its undo puts the original text back. Where
 * the two agree the kit's writes stay as they are.
 */
import { movedIndex, offsetFormula, shiftFormula, type StructuralShift } from '../xlsx/save/referenceShift';
import type { GridApi } from './gridApi';
import type { GridMutation } from './mutationFootprint';

/** A formula cell as the kit's formula model holds it. */
interface FormulaItem {
  f?: unknown;
  si?: unknown;
}

type CellMatrix<T> = Record<string, Record<string, T> | undefined>;

/** The kit's formula model: unit → sheet id → row → column → item. */
export type FormulaData = Record<string, Record<string, CellMatrix<FormulaItem | null> | undefined> | undefined>;

/** A cell as the kit's value writes give it (only the formula keys matter here). */
interface WrittenCell {
  f?: string | null;
  si?: string | null;
}

/** The mutations a command interceptor adds to a command: run after it, and on its undo. */
export interface InterceptedMutations {
  undos: GridMutation[];
  redos: GridMutation[];
}

/** Rows or columns inserted or deleted on one sheet of a workbook, by sheet id. */
export interface LineMove {
  unitId: string;
  sheetId: string;
  axis: 'row' | 'col';
  kind: 'insert' | 'remove';
  at: number;
  count: number;
}

export const SET_RANGE_VALUES = 'sheet.mutation.set-range-values';

interface ValueWrite {
  id?: unknown;
  params?: { unitId?: unknown; subUnitId?: unknown; cellValue?: CellMatrix<WrittenCell | null> };
}

const isFormulaText = (f: unknown): f is string => typeof f === 'string' && f.length > 1 && f.startsWith('=');
const isSharedId = (si: unknown) => typeof si === 'string' && si !== '';

// The value writes of one sheet among the mutations, in order (a later one wins).
function writesOf(mutations: GridMutation[], unitId: string, sheetId: string): CellMatrix<WrittenCell | null>[] {
  const out: CellMatrix<WrittenCell | null>[] = [];
  for (const m of mutations as ValueWrite[]) {
    const p = m.params;
    if (m.id === SET_RANGE_VALUES && p?.unitId === unitId && p.subUnitId === sheetId && p.cellValue) out.push(p.cellValue);
  }
  return out;
}

// What the writes put at a cell: the last write of it, or undefined for none.
function writtenAt(writes: CellMatrix<WrittenCell | null>[], row: number, col: number): WrittenCell | null | undefined {
  for (let i = writes.length - 1; i >= 0; i--) {
    const cell = writes[i][row]?.[col];
    if (cell !== undefined) return cell;
  }
  return undefined;
}

/** Writes of one sheet added to the kit's mutations: into its last write of that sheet, or a new one. */
class SheetWrites {
  private cells: CellMatrix<WrittenCell | null> | null;
  constructor(
    private readonly mutations: GridMutation[],
    private readonly unitId: string,
    private readonly sheetId: string,
    existing: CellMatrix<WrittenCell | null>[],
  ) {
    this.cells = existing.at(-1) ?? null;
  }

  set(row: number, col: number, cell: WrittenCell): void {
    if (!this.cells) {
      this.cells = {};
      this.mutations.push({ id: SET_RANGE_VALUES, params: { unitId: this.unitId, subUnitId: this.sheetId, cellValue: this.cells } });
    }
    (this.cells[row] ??= {})[col] = cell;
  }
}

const COLS = 16_384;

/** A cell of a shared formula (the kit's fill) before the move, where it lands, and its own formula before and after as the tokenizer moves it. */
interface SharedCell {
  row: number;
  col: number;
  atRow: number;
  atCol: number;
  own: string;
  ours: string;
  /** What undo writes back: the cell as the kit's model had it (its formula text only on the first cell). */
  before: { f: string | null; si: string };
}

// The formula the kit's writes leave at a shared cell: the cell's own when they write none or write the cell as it was.
function kitFormulaOfShared(writes: CellMatrix<WrittenCell | null>[], cell: SharedCell): string | null {
  const written = writtenAt(writes, cell.atRow, cell.atCol);
  if (written === undefined) return cell.own;
  if (isSharedId(written?.si)) return written!.si === cell.before.si && (written!.f ?? null) === cell.before.f ? cell.own : null;
  return written?.f ?? null;
}

/**
 * The kit's mutations for a row or column insert or delete, with every
 * formula the kit would move otherwise than the workbook's tokenizer moved by
 * ours. `formulaData` is the kit's formula model before the move; `sheetName`
 * names a sheet id of the workbook. The cells of a shared formula (the kit's
 * fills) are corrected together, each then with a formula of its own, so that
 * none is left following a first cell that no longer leads them. The result is
 * the kit's own lists, changed in place.
 */
export function correctFormulaMoves(
  formulaData: FormulaData,
  sheetName: (sheetId: string) => string | null,
  move: LineMove,
  kit: InterceptedMutations,
): InterceptedMutations {
  const sheets = formulaData[move.unitId];
  const movedName = sheetName(move.sheetId);
  if (!sheets || movedName === null || move.count <= 0) return kit;
  const shift: StructuralShift = { sheet: movedName, axis: move.axis, kind: move.kind, at: move.at, count: move.count };
  for (const sheetId of Object.keys(sheets)) {
    const cells = sheets[sheetId];
    const name = sheetName(sheetId);
    if (!cells || name === null) continue;
    const moved = sheetId === move.sheetId;
    const kitWrites = writesOf(kit.redos, move.unitId, sheetId);
    const redo = new SheetWrites(kit.redos, move.unitId, sheetId, kitWrites);
    const undo = new SheetWrites(kit.undos, move.unitId, sheetId, writesOf(kit.undos, move.unitId, sheetId));
    // The places formula cells land on: after the move, no other cell may get a formula.
    const landed = new Set<number>();
    const shared = new Map<string, SharedCell[]>();
    for (const rowKey of Object.keys(cells)) {
      const line = cells[rowKey];
      if (!line) continue;
      const row = +rowKey;
      for (const colKey of Object.keys(line)) {
        const item = line[colKey] as (FormulaItem & { x?: unknown; y?: unknown }) | null | undefined;
        if (!item || !isFormulaText(item.f)) continue;
        const col = +colKey;
        let atRow = row;
        let atCol = col;
        if (moved) {
          const i = movedIndex(move.axis === 'row' ? row : col, shift);
          if (i === null) continue;
          if (move.axis === 'row') atRow = i;
          else atCol = i;
        }
        landed.add(atRow * COLS + atCol);
        const f = item.f;
        if (!isSharedId(item.si)) {
          const written = writtenAt(kitWrites, atRow, atCol);
          // A formula of another sheet names the moved one only through a sheet name.
          if (!moved && written === undefined && f.indexOf('!') < 0) continue;
          const ours = shiftFormula(f, name, shift);
          const kitFormula = written === undefined ? f : isSharedId(written?.si) ? null : (written?.f ?? null);
          if (kitFormula === ours) continue;
          redo.set(atRow, atCol, { f: ours, si: null });
          undo.set(row, col, { f, si: null });
          continue;
        }
        const dx = Number(item.x) || 0;
        const dy = Number(item.y) || 0;
        const lead = dx === 0 && dy === 0;
        const own = lead ? f : offsetFormula(f, dy, dx);
        const si = item.si as string;
        let group = shared.get(si);
        if (!group) shared.set(si, (group = []));
        group.push({ row, col, atRow, atCol, own, ours: shiftFormula(own, name, shift), before: { f: lead ? f : null, si } });
      }
    }
    // A shared formula is moved by the kit or by the tokenizer as a whole: none of its cells follows a first cell that no longer leads it.
    for (const group of shared.values()) {
      if (group.every((cell) => kitFormulaOfShared(kitWrites, cell) === cell.ours)) continue;
      for (const cell of group) {
        redo.set(cell.atRow, cell.atCol, { f: cell.ours, si: null });
        undo.set(cell.row, cell.col, cell.before);
      }
    }
    // A formula the kit writes where no formula cell lands (the rows of another sheet moved) is taken out.
    for (const writes of kitWrites) {
      for (const rowKey of Object.keys(writes)) {
        const line = writes[rowKey];
        if (!line) continue;
        for (const colKey of Object.keys(line)) {
          const cell = line[colKey];
          if (!landed.has(+rowKey * COLS + +colKey) && (isFormulaText(cell?.f) || isSharedId(cell?.si))) line[colKey] = { f: null, si: null };
        }
      }
    }
  }
  return kit;
}

const WRAPPED = Symbol('formulaMoveRepairWrapped');

// The kit's commands that insert or delete rows or columns at a range, and the
// command id under which they ask the formula controller for its mutations.
const LINE_COMMANDS: { name: string; asks: string; axis: 'row' | 'col'; kind: 'insert' | 'remove' }[] = [
  { name: 'InsertRowByRangeCommand', asks: 'sheet.command.insert-row', axis: 'row', kind: 'insert' },
  { name: 'RemoveRowByRangeCommand', asks: 'sheet.command.remove-row', axis: 'row', kind: 'remove' },
  { name: 'InsertColByRangeCommand', asks: 'sheet.command.insert-col', axis: 'col', kind: 'insert' },
  { name: 'RemoveColByRangeCommand', asks: 'sheet.command.remove-col', axis: 'col', kind: 'remove' },
];

interface RunningLineCommand {
  asks: string;
  axis: 'row' | 'col';
  kind: 'insert' | 'remove';
  params: { unitId?: unknown; subUnitId?: unknown; range?: { startRow?: unknown; endRow?: unknown; startColumn?: unknown; endColumn?: unknown } };
}

// The line command running now (the kit runs them synchronously): a deletion
// asks the formula controller without naming its sheet.
let running: RunningLineCommand | null = null;

function lineMoveOf(command: RunningLineCommand, controller: GridApi): LineMove | null {
  // The grid's own menus and the handle both name the workbook and sheet; a command that does not stays the kit's.
  const { unitId, subUnitId: sheetId, range } = command.params;
  const workbook = typeof unitId === 'string' ? controller._univerInstanceService?.getUnit?.(unitId) : null;
  if (!workbook || typeof unitId !== 'string' || typeof sheetId !== 'string') return null;
  const [start, end] = command.axis === 'row' ? [range?.startRow, range?.endRow] : [range?.startColumn, range?.endColumn];
  if (!Number.isInteger(start) || !Number.isInteger(end)) return null;
  const at = start as number;
  const count = (end as number) - at + 1;
  if (at < 0 || count <= 0) return null;
  // Rows a filter hides are kept by the kit's deletion: such a deletion stays the kit's.
  if (command.kind === 'remove' && command.axis === 'row' && (workbook.getSheetBySheetId?.(sheetId)?.getRangeFilterRows?.(range)?.length ?? 0) > 0) return null;
  return { unitId, sheetId, axis: command.axis, kind: command.kind, at, count };
}

/**
 * Makes the kit's row and column inserts and deletes write the formulas the
 * workbook's tokenizer moves (see above). Once per page, on the kit's classes.
 */
export function repairFormulaMoves(kit: GridApi): void {
  const proto = kit?.UpdateFormulaController?.prototype;
  if (!proto || proto[WRAPPED]) return;
  const getUpdateFormula = proto._getUpdateFormula;
  const commands = LINE_COMMANDS.map((c) => ({ ...c, command: kit[c.name] }));
  if (typeof getUpdateFormula !== 'function' || commands.some((c) => typeof c.command?.handler !== 'function')) {
    console.warn('[univer] the formula controller has changed shape; row and column inserts keep the kit\'s own formula rewrite');
    return;
  }
  proto[WRAPPED] = true;
  for (const { command, asks, axis, kind } of commands) {
    const handler = command.handler;
    command.handler = function (this: unknown, accessor: unknown, params: RunningLineCommand['params'], ...rest: unknown[]) {
      const outer = running;
      running = { asks, axis, kind, params: params ?? {} };
      try {
        return handler.call(this, accessor, params, ...rest);
      } finally {
        running = outer;
      }
    };
  }
  proto._getUpdateFormula = function (this: GridApi, command: { id?: unknown }) {
    const result = getUpdateFormula.call(this, command);
    if (!running || command?.id !== running.asks || !result) return result;
    try {
      const move = lineMoveOf(running, this);
      if (!move) return result;
      const workbook = this._univerInstanceService.getUnit(move.unitId);
      const name = (sheetId: string): string | null => workbook?.getSheetBySheetId?.(sheetId)?.getName?.() ?? null;
      return correctFormulaMoves(this._formulaDataModel.getFormulaData(), name, move, result);
    } catch (err) {
      console.warn('[univer] moving formulas by the workbook tokenizer failed; the kit\'s rewrite stays:', err);
      return result;
    }
  };
}
