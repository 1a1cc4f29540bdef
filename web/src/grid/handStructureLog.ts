import type { ExportOps } from '../xlsx/exportOps';

type SheetOp = NonNullable<ExportOps['sheetOps']>[number];
type RowColOp = NonNullable<ExportOps['rowColOps']>[number];
type Entry = { sheetOp: SheetOp } | { rowColOp: RowColOp };

/** A command as the grid reports it before and after it runs. */
export interface GridCommandInfo {
  id?: unknown;
  params?: unknown;
}

interface MutationParams {
  subUnitId?: unknown;
  name?: unknown;
  sheet?: { name?: unknown };
  range?: GridRange;
  sourceRange?: GridRange;
  targetRange?: GridRange;
}

interface GridRange {
  startRow?: unknown;
  endRow?: unknown;
  startColumn?: unknown;
  endColumn?: unknown;
}

const SHEET_MUTATIONS = {
  insertRow: 'sheet.mutation.insert-row',
  removeRows: 'sheet.mutation.remove-rows',
  insertCol: 'sheet.mutation.insert-col',
  removeCol: 'sheet.mutation.remove-col',
  moveRows: 'sheet.mutation.move-rows',
  moveColumns: 'sheet.mutation.move-columns',
  insertSheet: 'sheet.mutation.insert-sheet',
  removeSheet: 'sheet.mutation.remove-sheet',
  setName: 'sheet.mutation.set-worksheet-name',
} as const;

function span(start: unknown, end: unknown): { at: number; count: number } | null {
  if (!Number.isInteger(start) || !Number.isInteger(end)) return null;
  const [s, e] = [start as number, end as number];
  return s >= 0 && e >= s ? { at: s, count: e - s + 1 } : null;
}

type MoveOp = Extract<RowColOp, { kind: 'moveRows' | 'moveColumns' }>;

// The move that puts back what `op` moved: the block sits before `to` after a
// move down, at `to` after a move up.
function inverseMove(op: MoveOp): MoveOp {
  return op.to > op.start ? { ...op, start: op.to - op.count, to: op.start } : { ...op, start: op.to, to: op.start + op.count };
}

function sameRowCol(a: RowColOp, b: RowColOp): boolean {
  const at = (op: RowColOp) => ('before' in op ? op.before : op.start);
  return a.sheet === b.sheet && at(a) === at(b) && a.count === b.count;
}

const INVERSE: Record<RowColOp['kind'], RowColOp['kind']> = {
  insertRows: 'deleteRows',
  deleteRows: 'insertRows',
  insertColumns: 'deleteColumns',
  deleteColumns: 'insertColumns',
  moveRows: 'moveRows',
  moveColumns: 'moveColumns',
};

function undoes(next: Entry, last: Entry): boolean {
  if ('rowColOp' in next && 'rowColOp' in last) {
    const [a, b] = [last.rowColOp, next.rowColOp];
    if (INVERSE[a.kind] !== b.kind) return false;
    if ('to' in a && 'to' in b) {
      const back = inverseMove(a);
      return back.sheet === b.sheet && back.start === b.start && back.count === b.count && back.to === b.to;
    }
    return sameRowCol(a, b);
  }
  if ('sheetOp' in next && 'sheetOp' in last) {
    const [a, b] = [last.sheetOp, next.sheetOp];
    if (a.kind === 'create' && b.kind === 'delete') return a.name === b.name;
    if (a.kind === 'delete' && b.kind === 'create') return a.name === b.name;
    if (a.kind === 'rename' && b.kind === 'rename') return a.oldName === b.newName && a.newName === b.oldName;
  }
  return false;
}

/**
 * The sheets added, deleted and renamed, and the rows and columns inserted,
 * deleted or moved (dragged), in the grid by the person (its sheet tabs, menus and its own undo
 * and redo), as the operations a save replays on the file's package. Read
 * from the grid's mutations, which its undo and redo run too: an undo is
 * recorded as the inverse operation, and an operation undone right after it
 * was made leaves nothing (deleting and re-inserting the file's rows would
 * drop what the file anchored to them).
 */
export class HandStructureLog {
  private entries: Entry[] = [];
  // Names of sheets about to be removed or renamed, read before the mutation runs.
  private readonly namesBefore = new Map<string, string>();

  constructor(private readonly sheetName: (subUnitId: string) => string | null) {}

  clear(): void {
    this.entries = [];
    this.namesBefore.clear();
  }

  get empty(): boolean {
    return this.entries.length === 0;
  }

  /** Called before the grid runs a command: a sheet's name is gone once it is removed or renamed. */
  before(info: GridCommandInfo): void {
    if (info.id !== SHEET_MUTATIONS.removeSheet && info.id !== SHEET_MUTATIONS.setName) return;
    const id = (info.params as MutationParams | undefined)?.subUnitId;
    const name = typeof id === 'string' ? this.sheetName(id) : null;
    if (typeof id === 'string' && name !== null) this.namesBefore.set(id, name);
  }

  /** Called after the grid ran a command. */
  after(info: GridCommandInfo): void {
    const entry = this.entryOf(info);
    if (!entry) return;
    if ('sheetOp' in entry) entry.sheetOp.at = Date.now();
    else entry.rowColOp.at = Date.now();
    const last = this.entries.at(-1);
    if (last && undoes(entry, last)) this.entries.pop();
    else this.entries.push(entry);
  }

  /** The recorded operations, in the order they were made. */
  operations(): Required<Pick<ExportOps, 'sheetOps' | 'rowColOps'>> {
    const sheetOps: SheetOp[] = [];
    const rowColOps: RowColOp[] = [];
    for (const e of this.entries) {
      if ('sheetOp' in e) sheetOps.push(e.sheetOp);
      else rowColOps.push(e.rowColOp);
    }
    return { sheetOps, rowColOps };
  }

  private entryOf(info: GridCommandInfo): Entry | null {
    const p = (info.params ?? {}) as MutationParams;
    const id = typeof p.subUnitId === 'string' ? p.subUnitId : null;
    switch (info.id) {
      case SHEET_MUTATIONS.insertSheet:
        return typeof p.sheet?.name === 'string' ? { sheetOp: { kind: 'create', name: p.sheet.name, tabColor: null } } : null;
      case SHEET_MUTATIONS.removeSheet: {
        const name = id !== null ? this.namesBefore.get(id) : undefined;
        if (id !== null) this.namesBefore.delete(id);
        return name !== undefined ? { sheetOp: { kind: 'delete', name } } : null;
      }
      case SHEET_MUTATIONS.setName: {
        const oldName = id !== null ? this.namesBefore.get(id) : undefined;
        if (id !== null) this.namesBefore.delete(id);
        if (oldName === undefined || typeof p.name !== 'string' || p.name === oldName) return null;
        return { sheetOp: { kind: 'rename', oldName, newName: p.name } };
      }
      case SHEET_MUTATIONS.insertRow:
      case SHEET_MUTATIONS.removeRows:
      case SHEET_MUTATIONS.insertCol:
      case SHEET_MUTATIONS.removeCol: {
        const sheet = id !== null ? this.sheetName(id) : null;
        const rows = info.id === SHEET_MUTATIONS.insertRow || info.id === SHEET_MUTATIONS.removeRows;
        const s = rows ? span(p.range?.startRow, p.range?.endRow) : span(p.range?.startColumn, p.range?.endColumn);
        if (sheet === null || !s) return null;
        switch (info.id) {
          case SHEET_MUTATIONS.insertRow:
            return { rowColOp: { kind: 'insertRows', sheet, before: s.at, count: s.count } };
          case SHEET_MUTATIONS.removeRows:
            return { rowColOp: { kind: 'deleteRows', sheet, start: s.at, count: s.count } };
          case SHEET_MUTATIONS.insertCol:
            return { rowColOp: { kind: 'insertColumns', sheet, before: s.at, count: s.count } };
          default:
            return { rowColOp: { kind: 'deleteColumns', sheet, start: s.at, count: s.count } };
        }
      }
      case SHEET_MUTATIONS.moveRows:
      case SHEET_MUTATIONS.moveColumns: {
        const sheet = id !== null ? this.sheetName(id) : null;
        const rows = info.id === SHEET_MUTATIONS.moveRows;
        const from = rows ? span(p.sourceRange?.startRow, p.sourceRange?.endRow) : span(p.sourceRange?.startColumn, p.sourceRange?.endColumn);
        const to = rows ? p.targetRange?.startRow : p.targetRange?.startColumn;
        if (sheet === null || !from || !Number.isInteger(to) || (to as number) < 0) return null;
        // A block put back where it stands moves nothing.
        if ((to as number) >= from.at && (to as number) <= from.at + from.count) return null;
        return { rowColOp: { kind: rows ? 'moveRows' : 'moveColumns', sheet, start: from.at, count: from.count, to: to as number } };
      }
      default:
        return null;
    }
  }
}
