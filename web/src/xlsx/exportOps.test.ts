import { describe, expect, it } from 'vitest';
import type { CellMutation, ChangeBatch } from '../workbook/records';
import { noteApplied } from '../workbook/mutationTimes';
import { acceptChangesSave, collectExportOps, withHandEdits } from './exportOps';

function batch(status: ChangeBatch['status'], mutations: CellMutation[]): ChangeBatch {
  return { id: status, prompt: '', justification: '', mutations, status, created_at: '' };
}

const insertRows: CellMutation = { type: 'insert_rows', sheet: 'S', before: 2, count: 3 };

describe('collectExportOps', () => {
  it('takes only accepted batches, in order', () => {
    const ops = collectExportOps([
      batch('pending', [insertRows]),
      batch('accepted', [{ type: 'delete_rows', sheet: 'S', start: 1, count: 1 }]),
      batch('rejected', [insertRows]),
      batch('streaming', [insertRows]),
      batch('accepted', [insertRows]),
    ]);
    expect(ops.rowColOps).toEqual([
      { kind: 'deleteRows', sheet: 'S', start: 1, count: 1 },
      { kind: 'insertRows', sheet: 'S', before: 2, count: 3 },
    ]);
  });

  it("puts a hand edit made while a batch streamed between the agent's edits made before and after it", () => {
    const first: CellMutation = { type: 'insert_rows', sheet: 'S', before: 0, count: 1 };
    const second: CellMutation = { type: 'delete_rows', sheet: 'S', start: 5, count: 1 };
    const streamed = { ...batch('accepted', [first, second]), created_at: new Date(1_000).toISOString() };
    noteApplied(first, 2_000);
    noteApplied(second, 4_000);
    const hand = { kind: 'insertColumns' as const, sheet: 'S', before: 1, count: 1, at: 3_000 };
    const ops = withHandEdits(collectExportOps([streamed]), { rowColOps: [hand] });
    expect(ops?.rowColOps?.map((op) => op.kind)).toEqual(['insertRows', 'insertColumns', 'deleteRows']);
    // Mutations this page did not apply (a batch read back from a session) count from their batch's start.
    const read = { ...batch('accepted', [{ ...first }]), created_at: new Date(1_000).toISOString() };
    expect(collectExportOps([read]).rowColOps[0]?.at).toBe(1_000);
  });

  it('gives one format entry per cell in row-major order, sharing the whole new format', () => {
    const format = { bold: true, background_color: '#FF0000', sparkle: 1 };
    const ops = collectExportOps([
      batch('accepted', [
        {
          type: 'set_format',
          sheet: 'S',
          range: 'A1:B2',
          cells: [
            { row: 0, col: 0 },
            { row: 0, col: 1 },
            { row: 1, col: 0 },
            { row: 1, col: 1 },
          ],
          old_format: [],
          new_format: format,
        },
      ]),
    ]);
    expect(ops.cellFormats.map((e) => [e.row, e.col])).toEqual([[0, 0], [0, 1], [1, 0], [1, 1]]);
    expect(ops.cellFormats.every((e) => e.format === format && e.background === '#FF0000' && e.sheet === 'S')).toBe(true);
  });

  it('maps every structural and formatting mutation to its list', () => {
    const ops = collectExportOps([
      batch('accepted', [
        { type: 'set_cell', address: { sheet: 'S', row: 0, col: 0 }, old_value: null, new_value: 1, new_formula: null, old_formula: null },
        { type: 'set_column_width', sheet: 'S', columns: [3, 1], old_widths: [], new_width: 120 },
        { type: 'set_row_height', sheet: 'S', rows: [4], old_heights: [], new_height: 30 },
        { type: 'merge_cells', sheet: 'S', range: 'a1:b2', start_row: 0, start_col: 0, end_row: 1, end_col: 1 },
        { type: 'unmerge_cells', sheet: 'S', range: 'C1:D1', start_row: 0, start_col: 2, end_row: 0, end_col: 3 },
        { type: 'create_sheet', name: 'New', tab_color: '#00FF00' },
        { type: 'delete_sheet', name: 'Old' },
        { type: 'rename_sheet', old_name: 'A', new_name: 'B' },
        { type: 'clear_range', sheet: 'S', range: 'A1:A2', cells: [{ row: 0, col: 0, old_value: 1, old_formula: null }, { row: 1, col: 0, old_value: null, old_formula: null }] },
        { type: 'insert_columns', sheet: 'S', before: 1, count: 2 },
        { type: 'delete_columns', sheet: 'S', start: 0, count: 1 },
        { type: 'freeze_panes', sheet: 'S', freeze_rows: 1, freeze_cols: 2 },
        { type: 'unfreeze_panes', sheet: 'S' },
        { type: 'hide_rows', sheet: 'S', rows: [2, 5] },
        { type: 'show_rows', sheet: 'S', rows: [5] },
        { type: 'hide_columns', sheet: 'S', columns: [1] },
        { type: 'show_columns', sheet: 'S', columns: [1] },
      ]),
    ]);
    expect(ops).toEqual({
      cellFormats: [],
      columnWidths: [{ sheet: 'S', col: 3, widthPx: 120 }, { sheet: 'S', col: 1, widthPx: 120 }],
      rowHeights: [{ sheet: 'S', row: 4, heightPx: 30 }],
      merges: [{ sheet: 'S', range: 'a1:b2', merge: true }, { sheet: 'S', range: 'C1:D1', merge: false }],
      sheetOps: [
        { kind: 'create', name: 'New', tabColor: '#00FF00' },
        { kind: 'delete', name: 'Old' },
        { kind: 'rename', oldName: 'A', newName: 'B' },
      ],
      clears: [{ sheet: 'S', row: 0, col: 0 }, { sheet: 'S', row: 1, col: 0 }],
      rowColOps: [
        { kind: 'insertColumns', sheet: 'S', before: 1, count: 2 },
        { kind: 'deleteColumns', sheet: 'S', start: 0, count: 1 },
      ],
      freezePanes: [{ sheet: 'S', freezeRows: 1, freezeCols: 2 }, { sheet: 'S', freezeRows: 0, freezeCols: 0 }],
      visibility: [
        { kind: 'hideRows', sheet: 'S', rows: [2, 5] },
        { kind: 'showRows', sheet: 'S', rows: [5] },
        { kind: 'hideColumns', sheet: 'S', columns: [1] },
        { kind: 'showColumns', sheet: 'S', columns: [1] },
      ],
    });
  });
});

describe('acceptChangesSave', () => {
  const setCell: CellMutation = { type: 'set_cell', address: { sheet: 'S', row: 0, col: 0 }, old_value: null, new_value: 1, new_formula: null, old_formula: null };
  const format: CellMutation = { type: 'set_format', sheet: 'S', range: 'A1', cells: [{ row: 0, col: 0 }], old_format: [], new_format: { bold: true } };
  // A save made while the batch was pending already holds its values; everything else reaches the file only once it is accepted.
  it.each([
    ['values only', [setCell], false],
    ['no edits', [], false],
    ['a format beside values', [setCell, format], true],
    ['rows inserted', [insertRows], true],
    ['a clear', [{ type: 'clear_range', sheet: 'S', range: 'A1', cells: [{ row: 0, col: 0, old_value: 1, old_formula: null }] }], true],
    ['a column width', [{ type: 'set_column_width', sheet: 'S', columns: [0], old_widths: [], new_width: 90 }], true],
    ['a new sheet', [{ type: 'create_sheet', name: 'N', tab_color: null }], true],
  ] as [string, CellMutation[], boolean][])('%s', (_label, mutations, changes) => {
    expect(acceptChangesSave(batch('pending', mutations))).toBe(changes);
  });
});
