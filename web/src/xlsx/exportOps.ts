import { whenApplied } from '../workbook/mutationTimes';
import type { CellFormat, ChangeBatch } from '../workbook/records';

/** When a structural operation was made (ms since the epoch), to order the agent's and the person's. */
interface Timed {
  at?: number;
}

export interface ExportOps {
  cellFormats?: { sheet: string; row: number; col: number; format: CellFormat; background: string | null }[];
  columnWidths?: { sheet: string; col: number; widthPx: number }[];
  rowHeights?: { sheet: string; row: number; heightPx: number }[];
  merges?: { sheet: string; range: string; merge: boolean }[];
  sheetOps?: ((
    | { kind: 'create'; name: string; tabColor: string | null }
    | { kind: 'delete'; name: string }
    | { kind: 'rename'; oldName: string; newName: string }
  ) &
    Timed)[];
  clears?: { sheet: string; row: number; col: number }[];
  rowColOps?: ((
    | { kind: 'insertRows'; sheet: string; before: number; count: number }
    | { kind: 'deleteRows'; sheet: string; start: number; count: number }
    | { kind: 'insertColumns'; sheet: string; before: number; count: number }
    | { kind: 'deleteColumns'; sheet: string; start: number; count: number }
    // `count` rows (columns) from `start` put before row (column) `to`, counted before the move.
    | { kind: 'moveRows' | 'moveColumns'; sheet: string; start: number; count: number; to: number }
  ) &
    Timed)[];
  freezePanes?: { sheet: string; freezeRows: number; freezeCols: number }[];
  visibility?: (
    | { kind: 'hideRows' | 'showRows'; sheet: string; rows: number[] }
    | { kind: 'hideColumns' | 'showColumns'; sheet: string; columns: number[] }
  )[];
}

/** Operations of every kind, none yet. */
export function noExportOps(): Required<ExportOps> {
  return {
    cellFormats: [],
    columnWidths: [],
    rowHeights: [],
    merges: [],
    sheetOps: [],
    clears: [],
    rowColOps: [],
    freezePanes: [],
    visibility: [],
  };
}

/** The formatting and structure of the accepted batches, in batch and mutation order. */
export function collectExportOps(batches: ChangeBatch[]): Required<ExportOps> {
  const ops = noExportOps();
  for (const batch of batches) {
    if (batch.status !== 'accepted') continue;
    const made = Date.parse(batch.created_at);
    const batchStart = Number.isFinite(made) ? made : undefined;
    for (const m of batch.mutations ?? []) {
      const at = whenApplied(m) ?? batchStart;
      switch (m.type) {
        case 'set_format': {
          const background = (m.new_format?.background_color as string | null | undefined) ?? null;
          for (const { row, col } of m.cells) ops.cellFormats.push({ sheet: m.sheet, row, col, format: m.new_format, background });
          break;
        }
        case 'set_column_width':
          for (const col of m.columns) ops.columnWidths.push({ sheet: m.sheet, col, widthPx: m.new_width });
          break;
        case 'set_row_height':
          for (const row of m.rows) ops.rowHeights.push({ sheet: m.sheet, row, heightPx: m.new_height });
          break;
        case 'merge_cells':
        case 'unmerge_cells':
          ops.merges.push({ sheet: m.sheet, range: m.range, merge: m.type === 'merge_cells' });
          break;
        case 'create_sheet':
          ops.sheetOps.push({ kind: 'create', name: m.name, tabColor: m.tab_color, at });
          break;
        case 'delete_sheet':
          ops.sheetOps.push({ kind: 'delete', name: m.name, at });
          break;
        case 'rename_sheet':
          ops.sheetOps.push({ kind: 'rename', oldName: m.old_name, newName: m.new_name, at });
          break;
        case 'clear_range':
          for (const { row, col } of m.cells) ops.clears.push({ sheet: m.sheet, row, col });
          break;
        case 'insert_rows':
          ops.rowColOps.push({ kind: 'insertRows', sheet: m.sheet, before: m.before, count: m.count, at });
          break;
        case 'delete_rows':
          ops.rowColOps.push({ kind: 'deleteRows', sheet: m.sheet, start: m.start, count: m.count, at });
          break;
        case 'insert_columns':
          ops.rowColOps.push({ kind: 'insertColumns', sheet: m.sheet, before: m.before, count: m.count, at });
          break;
        case 'delete_columns':
          ops.rowColOps.push({ kind: 'deleteColumns', sheet: m.sheet, start: m.start, count: m.count, at });
          break;
        case 'freeze_panes':
          ops.freezePanes.push({ sheet: m.sheet, freezeRows: m.freeze_rows, freezeCols: m.freeze_cols });
          break;
        case 'unfreeze_panes':
          ops.freezePanes.push({ sheet: m.sheet, freezeRows: 0, freezeCols: 0 });
          break;
        case 'hide_rows':
          ops.visibility.push({ kind: 'hideRows', sheet: m.sheet, rows: m.rows });
          break;
        case 'show_rows':
          ops.visibility.push({ kind: 'showRows', sheet: m.sheet, rows: m.rows });
          break;
        case 'hide_columns':
          ops.visibility.push({ kind: 'hideColumns', sheet: m.sheet, columns: m.columns });
          break;
        case 'show_columns':
          ops.visibility.push({ kind: 'showColumns', sheet: m.sheet, columns: m.columns });
          break;
        default:
          break;
      }
    }
  }
  return ops;
}

// The two lists in the order their operations were made (each is in order already).
function inOrder<T extends Timed>(agent: T[], hand: T[]): T[] {
  const out: T[] = [];
  let h = 0;
  for (const op of agent) {
    while (h < hand.length && (hand[h]!.at ?? -Infinity) < (op.at ?? -Infinity)) out.push(hand[h++]!);
    out.push(op);
  }
  return out.concat(hand.slice(h));
}

/**
 * The operations with the structural edits made in the grid by hand (sheets
 * added, deleted or renamed, rows and columns inserted or deleted) among
 * them, in the order they were made, so that a save replays those on the
 * file's package too. An agent's operations count from when they reached the
 * grid (from the start of their batch when this page did not apply them).
 */
export function withHandEdits(ops: ExportOps | null | undefined, hand: Pick<ExportOps, 'sheetOps' | 'rowColOps'>): ExportOps | undefined {
  if (!hand.sheetOps?.length && !hand.rowColOps?.length) return ops ?? undefined;
  return {
    ...ops,
    sheetOps: inOrder(ops?.sheetOps ?? [], hand.sheetOps ?? []),
    rowColOps: inOrder(ops?.rowColOps ?? [], hand.rowColOps ?? []),
  };
}

/**
 * Whether accepting the batch changes what a save writes: its formats and
 * structure reach the file only once it is accepted (its values are in the
 * grid, and so in any save, from the start).
 */
export function acceptChangesSave(batch: ChangeBatch): boolean {
  const ops = collectExportOps([{ ...batch, status: 'accepted' }]);
  return Object.values(ops).some((list) => list.length > 0);
}
