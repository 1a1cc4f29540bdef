import { describe, expect, it } from 'vitest';
import { OperationLog, type HandOperations } from './operationLog';
import type { CellMutation } from './records';
import { mapIndex } from './structureMap';

const bold = (sheet: string, cells: [number, number][]): CellMutation => ({
  type: 'set_format',
  sheet,
  range: '',
  cells: cells.map(([row, col]) => ({ row, col })),
  old_format: cells.map(([row, col]) => ({ row, col, format: null })),
  new_format: { bold: true },
});
const insertRows = (sheet: string, before: number, count = 1): CellMutation => ({ type: 'insert_rows', sheet, before, count });
const deleteRows = (sheet: string, start: number, count = 1): CellMutation => ({ type: 'delete_rows', sheet, start, count });
const rename = (old_name: string, new_name: string): CellMutation => ({ type: 'rename_sheet', old_name, new_name });
const noHand: HandOperations = { sheetOps: [], rowColOps: [] };
const placesOf = (log: OperationLog, hand = noHand) => log.exportOps(hand).cellFormats.map((f) => `${f.sheet}!${f.row},${f.col}`);

describe('the save gets each edit where the grid has it now', () => {
  it.each<[string, CellMutation[], string[]]>([
    ['a format made before a row inserted above it moves down with its cells', [bold('S', [[0, 0], [0, 1]]), insertRows('S', 0)], ['S!1,0', 'S!1,1']],
    ['a format made after the insert stays where it was made', [insertRows('S', 0), bold('S', [[0, 0]])], ['S!0,0']],
    ['a format on rows deleted later goes with them', [bold('S', [[2, 0], [5, 0]]), deleteRows('S', 1, 3)], ['S!2,0']],
    ['a format on another sheet is not moved', [bold('T', [[0, 0]]), insertRows('S', 0)], ['T!0,0']],
    ['a format on a sheet renamed later names its new name', [bold('Data', [[0, 0]]), rename('Data', 'Old')], ['Old!0,0']],
  ])('%s', (_name, mutations, expected) => {
    const log = new OperationLog();
    log.applied('b', mutations);
    expect(placesOf(log)).toEqual(expected);
  });

  it('rows inserted in a sheet renamed afterwards reach it, not the new sheet of the old name', () => {
    const log = new OperationLog();
    log.applied('b', [insertRows('Data', 2), rename('Data', 'Old'), { type: 'create_sheet', name: 'Data', tab_color: null }]);
    const ops = log.exportOps(noHand);
    expect(ops.rowColOps.map((op) => [op.kind, op.sheet])).toEqual([['insertRows', 'Old']]);
    expect(ops.sheetOps.map((op) => op.kind)).toEqual(['rename', 'create']);
  });

  it('interleaves the person’s structural edits by time', () => {
    const log = new OperationLog();
    log.applied('b', [bold('S', [[3, 0]])], 100);
    log.applied('c', [bold('S', [[3, 1]])], 300);
    const hand: HandOperations = { sheetOps: [], rowColOps: [{ kind: 'insertRows', sheet: 'S', before: 0, count: 2, at: 200 }] };
    expect(placesOf(log, hand)).toEqual(['S!5,0', 'S!3,1']);
    expect(log.exportOps(hand).rowColOps).toHaveLength(1);
  });

  it('asks the grid for the formats of rows inserted, at their final place, after the other formats', () => {
    const log = new OperationLog();
    log.applied('b', [insertRows('S', 1, 2), insertRows('S', 0)]);
    const asked: [string, string, number[]][] = [];
    const ops = log.exportOps(noHand, (sheet, axis, indexes) => {
      asked.push([sheet, axis, indexes]);
      return indexes.map((row) => ({ sheet, row, col: 0, format: { bold: true }, background: null }));
    });
    expect(asked).toEqual([
      ['S', 'row', [2, 3]],
      ['S', 'row', [0]],
    ]);
    expect(ops.cellFormats.map((f) => f.row)).toEqual([2, 3, 0]);
  });
});

describe('a batch taken back', () => {
  it('leaves the log when its edits are the log’s own', () => {
    const log = new OperationLog();
    log.applied('b', [bold('S', [[0, 0]]), insertRows('S', 0)]);
    log.applied('c', [bold('T', [[1, 1]])]);
    log.takenBack('b', []);
    const ops = log.exportOps(noHand);
    expect(ops.rowColOps).toEqual([]);
    expect(ops.cellFormats.map((f) => f.sheet)).toEqual(['T']);
  });

  it('from an earlier session (the file holds it) is taken back by its inverse edits', () => {
    const log = new OperationLog();
    log.takenBack('old', [insertRows('S', 4, 2), rename('S', 'T')]);
    const ops = log.exportOps(noHand);
    expect(ops.sheetOps).toMatchObject([{ kind: 'rename', oldName: 'T', newName: 'S' }]);
    expect(ops.rowColOps).toMatchObject([{ kind: 'deleteRows', sheet: 'S', start: 4, count: 2 }]);
  });
});

describe('where an index goes', () => {
  it.each<[string, Parameters<typeof mapIndex>[1], [number, number | null][]]>([
    ['insert', { kind: 'insertRows', sheet: 'S', before: 2, count: 3 }, [[1, 1], [2, 5], [9, 12]]],
    ['delete', { kind: 'deleteRows', sheet: 'S', start: 2, count: 3 }, [[1, 1], [2, null], [4, null], [5, 2]]],
    ['move down: the block lands before row 6', { kind: 'moveRows', sheet: 'S', start: 1, count: 2, to: 6 }, [[0, 0], [1, 4], [2, 5], [3, 1], [5, 3], [6, 6]]],
    ['move up', { kind: 'moveColumns', sheet: 'S', start: 4, count: 2, to: 1 }, [[0, 0], [1, 3], [3, 5], [4, 1], [5, 2], [6, 6]]],
  ])('%s', (_name, op, pairs) => {
    for (const [from, to] of pairs) expect(mapIndex(from, op)).toBe(to);
  });
});
