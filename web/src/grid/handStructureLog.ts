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
  range?: { startRow?: unknown; endRow?: unknown; startColumn?: unknown; endColumn?: unknown };
}

const SHEET_MUTATIONS = {
  insertRow: 'sheet.mutation.insert-row',
  removeRows: 'sheet.mutation.remove-rows',
  insertCol: 'sheet.mutation.insert-col',
  removeCol: 'sheet.mutation.remove-col',
  insertSheet: 'sheet.mutation.insert-sheet',
  removeSheet: 'sheet.mutation.remove-sheet',
  setName: 'sheet.mutation.set-worksheet-name',
} as const;

function span(start: unknown, end: unknown): { at: number; count: number } | null {
  if (!Number.isInteger(start) || !Number.isInteger(end)) return null;
  const [s, e] = [start as number, end as number];
  return s >= 0 && e >= s ? { at: s, count: e - s + 1 } : null;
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
};

function undoes(next: Entry, last: Entry): boolean {
  if ('rowColOp' in next && 'rowColOp' in last) {
    return INVERSE[last.rowColOp.kind] === next.rowColOp.kind && sameRowCol(next.rowColOp, last.rowColOp);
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
 * The sheets added, deleted and renamed, and the rows and columns inserted or
 * deleted, in the grid by the person (its sheet tabs, menus and its own undo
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
      default:
        return null;
    }
  }
}
