import { describe, expect, it } from 'vitest';
import { intersection } from './footprint';
import { footprintOfMutations, type GridMutation } from './mutationFootprint';

// Mutations as the grid kit puts them into the undo items of the handle's edits.
const S = { unitId: 'wb', subUnitId: 's1' };
const cellWrite = (row: number, col: number, v: unknown): GridMutation => ({
  id: 'sheet.mutation.set-range-values',
  params: { ...S, cellValue: { [row]: { [col]: { v } } } },
});
// The selection a cell write moves to the cells it wrote.
const selectionAt = (row: number, col: number): GridMutation => ({
  id: 'sheet.operation.set-selections',
  params: { ...S, reveal: true, selections: [{ range: { startRow: row, endRow: row, startColumn: col, endColumn: col }, primary: null }] },
});
const write = (row: number, col: number, v: unknown) => [cellWrite(row, col, v), selectionAt(row, col)];

describe('the footprint of a grid step', () => {
  it.each([
    ['a cell write and the selection that follows it: the cell', write(0, 0, 'one'), { cells: [[0, 0, 0, 0]], whole: false }],
    [
      'a number format: the ranges of each of its formats',
      [{ id: 'sheet.mutation.set.numfmt', params: { ...S, refMap: { 0: { pattern: '0.0' } }, values: { 0: { ranges: [{ startRow: 0, endRow: 0, startColumn: 0, endColumn: 2 }] } } } }],
      { cells: [[0, 0, 0, 2]], whole: false },
    ],
    [
      'the row-height bookkeeping of a column width: nothing',
      [{ id: 'sheet.operation.mark-dirty-row-auto-height', params: { ...S, ranges: [{ startRow: 50, endRow: 10000, startColumn: 1, endColumn: 1 }], id: 'x' } }],
      null,
    ],
    ['a row insert: the whole sheet', [{ id: 'sheet.mutation.insert-row', params: { ...S, range: { startRow: 1, endRow: 1, startColumn: 0, endColumn: 199 } } }], { cells: [], whole: true }],
    ['a mutation that names no cells: the whole sheet', [{ id: 'sheet.mutation.set-worksheet-default-style', params: { ...S, defaultStyle: { bl: 1 } } }], { cells: [], whole: true }],
  ])('%s', (_, mutations, expected) => {
    const part = footprintOfMutations(mutations as GridMutation[]).get('s1') ?? null;
    if (expected === null) return expect(part).toBeNull();
    expect(part?.whole).toBe(expected.whole);
    expect(part?.cells.map((r) => [r.startRow, r.endRow, r.startCol, r.endCol])).toEqual(expected.cells);
  });

  it('two writes meet only where their cells do, not through the selections that follow them', () => {
    const a1 = footprintOfMutations(write(0, 0, 'one'), write(0, 0, 'Item'));
    expect(intersection(a1, footprintOfMutations(write(4, 1, 'x'), write(4, 1, null)))).toEqual([]);
    expect(intersection(a1, footprintOfMutations(write(0, 0, 'two'), write(0, 0, 'one')))).toEqual([
      { sheet: 's1', where: { startRow: 0, endRow: 0, startCol: 0, endCol: 0 } },
    ]);
  });
});
