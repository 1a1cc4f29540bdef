/**
 * The agent's edits that reached a workbook's grid since it was loaded, in
 * the order they reached it, for the save. A batch taken back leaves the log
 * when its edits are the log's own (nothing later could build on them: the
 * review refuses a restore under a later edit); a batch reviewed in an earlier
 * session, whose edits the file already holds, is taken back by the inverse
 * edits instead. The save gets every operation in one order with the person's
 * structural edits, each address at its place after all of them, and every
 * sheet by its last name: formats, sizes and merges land where the grid shows
 * them, and no operation reaches a file that already holds it.
 */
import { noExportOps, type ExportOps } from '../xlsx/exportOps';
import { priorFormat } from './priorFormat';
import type { CellFormat, CellMutation } from './records';
import { mapLine, mapPlace, mapSheet, type RowColOp, type SheetOp, type StructuralOp } from './structureMap';

interface Entry {
  author: string;
  at: number;
  mutation: CellMutation;
}

/** The person's structural edits as the grid recorded them, each with its time. */
export type HandOperations = Required<Pick<ExportOps, 'sheetOps' | 'rowColOps'>>;

/** The grid's formats of the cells of some rows or columns (new ones, which took their neighbour's format). */
export type LineFormats = (sheet: string, axis: 'row' | 'col', indexes: number[]) => NonNullable<ExportOps['cellFormats']>;

/** The structural operation a mutation makes, or null for one that moves no rows, columns or sheets. */
export function structuralOf(m: CellMutation): StructuralOp | null {
  switch (m.type) {
    case 'insert_rows':
      return { rowCol: { kind: 'insertRows', sheet: m.sheet, before: m.before, count: m.count } };
    case 'delete_rows':
      return { rowCol: { kind: 'deleteRows', sheet: m.sheet, start: m.start, count: m.count } };
    case 'insert_columns':
      return { rowCol: { kind: 'insertColumns', sheet: m.sheet, before: m.before, count: m.count } };
    case 'delete_columns':
      return { rowCol: { kind: 'deleteColumns', sheet: m.sheet, start: m.start, count: m.count } };
    case 'create_sheet':
      return { sheet: { kind: 'create', name: m.name, tabColor: m.tab_color } };
    case 'delete_sheet':
      return { sheet: { kind: 'delete', name: m.name } };
    case 'rename_sheet':
      return { sheet: { kind: 'rename', oldName: m.old_name, newName: m.new_name } };
    default:
      return null;
  }
}

/** The edits that take a mutation back, for a file that already holds it (null: nothing to write beyond the cells). */
export function inverseOf(m: CellMutation): CellMutation[] {
  switch (m.type) {
    case 'insert_rows':
      return [{ type: 'delete_rows', sheet: m.sheet, start: m.before, count: m.count }];
    case 'insert_columns':
      return [{ type: 'delete_columns', sheet: m.sheet, start: m.before, count: m.count }];
    case 'create_sheet':
      return [{ type: 'delete_sheet', name: m.name }];
    case 'rename_sheet':
      return [{ type: 'rename_sheet', old_name: m.new_name, new_name: m.old_name }];
    case 'set_format':
      return (m.old_format ?? []).map((e) => ({
        type: 'set_format',
        sheet: m.sheet,
        range: '',
        cells: [{ row: e.row, col: e.col }],
        old_format: [],
        new_format: priorFormat(e.format ?? {}, m.new_format) as CellFormat,
      }));
    case 'set_column_width':
      return (m.old_widths ?? []).flatMap((w) => (w.width === null ? [] : [{ type: 'set_column_width', sheet: m.sheet, columns: [w.col], old_widths: [], new_width: w.width }]));
    case 'set_row_height':
      return (m.old_heights ?? []).flatMap((h) => (h.height === null ? [] : [{ type: 'set_row_height', sheet: m.sheet, rows: [h.row], old_heights: [], new_height: h.height }]));
    case 'merge_cells':
      return [
        { ...m, type: 'unmerge_cells' },
        ...(m.old_merges ?? []).map((r) => ({ type: 'merge_cells' as const, sheet: m.sheet, range: '', ...r })),
      ];
    case 'unmerge_cells':
      return (m.old_merges ?? []).map((r) => ({ type: 'merge_cells' as const, sheet: m.sheet, range: '', ...r }));
    case 'freeze_panes':
      return [{ type: 'unfreeze_panes', sheet: m.sheet }];
    case 'hide_rows':
      return [{ ...m, type: 'show_rows' }];
    case 'show_rows':
      return [{ ...m, type: 'hide_rows' }];
    case 'hide_columns':
      return [{ ...m, type: 'show_columns' }];
    case 'show_columns':
      return [{ ...m, type: 'hide_columns' }];
    default:
      return [];
  }
}

function columnLetters(index: number): string {
  let s = '';
  for (let n = index + 1; n > 0; n = Math.floor((n - 1) / 26)) s = String.fromCharCode(65 + ((n - 1) % 26)) + s;
  return s;
}

const a1 = (row: number, col: number) => `${columnLetters(col)}${row + 1}`;

type Timeline = ({ op: StructuralOp; at: number } | { edit: CellMutation; at: number })[];

export class OperationLog {
  private entries: Entry[] = [];

  clear(): void {
    this.entries = [];
  }

  /** The author's edits have just reached the grid (made, or done again). */
  applied(author: string, mutations: CellMutation[], at: number = Date.now()): void {
    for (const mutation of mutations) this.entries.push({ author, at, mutation });
  }

  /** The author's edits have just been taken back in the grid. */
  takenBack(author: string, mutations: CellMutation[], at: number = Date.now()): void {
    const before = this.entries.length;
    this.entries = this.entries.filter((e) => e.author !== author);
    if (this.entries.length < before) return;
    // Edits the file holds from an earlier session: their inverses, last first.
    for (const m of [...mutations].reverse()) for (const inverse of inverseOf(m)) this.entries.push({ author, at, mutation: inverse });
  }

  get empty(): boolean {
    return this.entries.length === 0;
  }

  /**
   * The operations for the save: the structural ones of the agent and the
   * person in the order they were made, and every other one at the address
   * and sheet name it has after all of them. Rows and columns inserted get
   * the formats the grid gave them (`lineFormats`), after the other formats.
   */
  exportOps(hand: HandOperations, lineFormats?: LineFormats): Required<ExportOps> {
    const timeline = this.timeline(hand);
    const ops = noExportOps();
    // Walked from the end, so each edit sees the structural operations made after it.
    const later: StructuralOp[] = [];
    const inserted: { sheet: string; axis: 'row' | 'col'; indexes: number[] }[] = [];
    const edits: (() => void)[] = [];
    for (let i = timeline.length - 1; i >= 0; i--) {
      const item = timeline[i];
      const after = [...later];
      if ('op' in item) {
        this.emitStructural(ops, item.op, item.at, after, inserted);
        later.unshift(item.op);
      } else {
        edits.push(() => emitEdit(ops, item.edit, after));
      }
    }
    ops.sheetOps.reverse();
    ops.rowColOps.reverse();
    for (let k = edits.length - 1; k >= 0; k--) edits[k]();
    if (lineFormats) for (const line of inserted.reverse()) if (line.indexes.length > 0) ops.cellFormats.push(...lineFormats(line.sheet, line.axis, line.indexes));
    return ops;
  }

  private timeline(hand: HandOperations): Timeline {
    const handOps: { op: StructuralOp; at: number }[] = [
      ...hand.sheetOps.map((op) => ({ op: { sheet: op } as StructuralOp, at: op.at ?? -Infinity })),
      ...hand.rowColOps.map((op) => ({ op: { rowCol: op } as StructuralOp, at: op.at ?? -Infinity })),
    ].sort((a, b) => a.at - b.at);
    const out: Timeline = [];
    let h = 0;
    for (const e of this.entries) {
      while (h < handOps.length && handOps[h].at < e.at) out.push(handOps[h++]);
      const op = structuralOf(e.mutation);
      out.push(op ? { op, at: e.at } : { edit: e.mutation, at: e.at });
    }
    return out.concat(handOps.slice(h));
  }

  // A structural operation, named by its sheet's last name; one on a sheet deleted later is dropped.
  private emitStructural(ops: Required<ExportOps>, op: StructuralOp, at: number, after: StructuralOp[], inserted: { sheet: string; axis: 'row' | 'col'; indexes: number[] }[]): void {
    if ('sheet' in op) {
      ops.sheetOps.push({ ...op.sheet, at });
      return;
    }
    const rc = op.rowCol;
    const sheet = finalSheet(rc.sheet, after);
    if (sheet === null) return;
    ops.rowColOps.push({ ...rc, sheet, at } as RowColOp);
    if (rc.kind === 'insertRows' || rc.kind === 'insertColumns') {
      const axis = rc.kind === 'insertRows' ? 'row' : 'col';
      const indexes: number[] = [];
      let last = sheet;
      for (let i = rc.before; i < rc.before + rc.count; i++) {
        const line = mapLine(rc.sheet, i, axis, after);
        if (!line) continue;
        indexes.push(line.index);
        last = line.sheet;
      }
      inserted.push({ sheet: last, axis, indexes });
    }
  }
}

function finalSheet(name: string, after: StructuralOp[]): string | null {
  let current: string | null = name;
  for (const op of after) if ('sheet' in op && current !== null) current = mapSheet(current, op.sheet as SheetOp);
  return current;
}

// An edit that is not structural, at its address after the later operations.
function emitEdit(ops: Required<ExportOps>, m: CellMutation, after: StructuralOp[]): void {
  const place = (sheet: string, row: number, col: number) => mapPlace({ sheet, row, col }, after);
  const line = (sheet: string, index: number, axis: 'row' | 'col') => mapLine(sheet, index, axis, after);
  switch (m.type) {
    case 'set_format': {
      const background = (m.new_format?.background_color as string | null | undefined) ?? null;
      for (const c of m.cells) {
        const p = place(m.sheet, c.row, c.col);
        if (p) ops.cellFormats.push({ sheet: p.sheet, row: p.row, col: p.col, format: m.new_format, background });
      }
      return;
    }
    case 'clear_range':
      for (const c of m.cells) {
        const p = place(m.sheet, c.row, c.col);
        if (p) ops.clears.push({ sheet: p.sheet, row: p.row, col: p.col });
      }
      return;
    case 'set_column_width':
      for (const col of m.columns) {
        const l = line(m.sheet, col, 'col');
        if (l) ops.columnWidths.push({ sheet: l.sheet, col: l.index, widthPx: m.new_width });
      }
      return;
    case 'set_row_height':
      for (const row of m.rows) {
        const l = line(m.sheet, row, 'row');
        if (l) ops.rowHeights.push({ sheet: l.sheet, row: l.index, heightPx: m.new_height });
      }
      return;
    case 'merge_cells':
    case 'unmerge_cells': {
      const from = place(m.sheet, m.start_row, m.start_col);
      const to = place(m.sheet, m.end_row, m.end_col);
      if (from && to) ops.merges.push({ sheet: from.sheet, range: `${a1(from.row, from.col)}:${a1(to.row, to.col)}`, merge: m.type === 'merge_cells' });
      return;
    }
    case 'freeze_panes':
    case 'unfreeze_panes': {
      const sheet = finalSheet(m.sheet, after);
      if (sheet !== null) {
        ops.freezePanes.push(
          m.type === 'freeze_panes' ? { sheet, freezeRows: m.freeze_rows, freezeCols: m.freeze_cols } : { sheet, freezeRows: 0, freezeCols: 0 },
        );
      }
      return;
    }
    case 'hide_rows':
    case 'show_rows': {
      const rows = m.rows.map((r) => line(m.sheet, r, 'row')).filter((l) => l !== null);
      if (rows.length > 0) ops.visibility.push({ kind: m.type === 'hide_rows' ? 'hideRows' : 'showRows', sheet: rows[0]!.sheet, rows: rows.map((l) => l!.index) });
      return;
    }
    case 'hide_columns':
    case 'show_columns': {
      const cols = m.columns.map((c) => line(m.sheet, c, 'col')).filter((l) => l !== null);
      if (cols.length > 0) ops.visibility.push({ kind: m.type === 'hide_columns' ? 'hideColumns' : 'showColumns', sheet: cols[0]!.sheet, columns: cols.map((l) => l!.index) });
      return;
    }
    default:
      return;
  }
}
