import { describe, expect, it } from 'vitest';
import { isBlockedEdgeKey, isWrapSnapBack, normaliseCandidate, rectFromSelectionCommand, selectionAfter, selectionShiftOf } from './selection';
import type { GridSelection } from './types';

const sel = (startRow: number, startCol: number, endRow = startRow, endCol = startCol, sheet = 'S'): GridSelection => ({
  sheet,
  startRow,
  startCol,
  endRow,
  endCol,
});

describe('rectFromSelectionCommand', () => {
  const range = (r: object) => ({ range: r });
  it.each<[string, object, object | null]>([
    ['ignores other commands', { id: 'sheet.command.set-range-values', params: { selections: [range({ startRow: 1, startColumn: 1 })] } }, null],
    ['ignores an empty list', { id: 'sheet.operation.set-selections', params: { selections: [] } }, null],
    ['reads full records', { id: 'sheet.operation.set-selections', params: { selections: [range({ startRow: 1, startColumn: 2, endRow: 3, endColumn: 4 })] } }, { startRow: 1, startCol: 2, endRow: 3, endCol: 4 }],
    ['accepts the other id form and short keys', { id: 'SetSelectionsOperation', params: { selections: [range({ startRow: 5, startCol: 1 })] } }, { startRow: 5, startCol: 1, endRow: 5, endCol: 1 }],
    [
      'keeps the largest, the earlier on a tie',
      {
        id: 'sheet.operation.set-selections',
        params: {
          selections: [
            range({ startRow: 0, startColumn: 0, endRow: 1, endColumn: 0 }),
            range({ startRow: 9, startColumn: 9, endRow: 9, endColumn: 10 }),
            range({ startRow: 'x' }),
          ],
        },
      },
      { startRow: 0, startCol: 0, endRow: 1, endCol: 0 },
    ],
  ])('%s', (_name, command, expected) => {
    expect(rectFromSelectionCommand(command)).toEqual(expected);
  });
});

describe('isWrapSnapBack', () => {
  it.each<[string, GridSelection | null, GridSelection, boolean]>([
    ['A5 to column 40 of row 5', sel(4, 0), sel(4, 39), true],
    ['A1 column to row 30', sel(0, 3), sel(29, 3), true],
    ['a short move from column A', sel(4, 0), sel(4, 5), false],
    ['a move to another row', sel(4, 0), sel(5, 39), false],
    ['from a range', sel(4, 0, 5, 0), sel(4, 39), false],
    ['to another sheet', sel(4, 0), sel(4, 39, 4, 39, 'T'), false],
    ['nothing before', null, sel(4, 39), false],
  ])('%s', (_name, prev, next, expected) => {
    expect(isWrapSnapBack(prev, next)).toBe(expected);
  });
});

describe('isBlockedEdgeKey', () => {
  it.each<[GridSelection | null, string, boolean]>([
    [sel(3, 0), 'ArrowLeft', true],
    [sel(3, 0, 6, 0), 'ArrowLeft', true],
    [sel(3, 0, 3, 1), 'ArrowLeft', false],
    [sel(0, 4), 'ArrowUp', true],
    [sel(0, 4), 'ArrowLeft', false],
    [sel(3, 0), 'ArrowRight', false],
    [null, 'ArrowLeft', false],
  ])('%o %s -> %s', (s, key, blocked) => {
    expect(isBlockedEdgeKey(s, key)).toBe(blocked);
  });
});

describe('normaliseCandidate', () => {
  it.each<[string, unknown, object | null]>([
    ['range object with counts', { getRow: () => 2, getColumn: () => 3, getNumRows: () => 2, getNumColumns: () => 4 }, { startRow: 2, startCol: 3, endRow: 3, endCol: 6 }],
    ['range object without counts', { getRow: () => 2, getColumn: () => 3 }, { startRow: 2, startCol: 3, endRow: 2, endCol: 3 }],
    ['object giving a range record', { getRange: () => ({ startRow: 1, startColumn: 1, endRow: 2, endColumn: 2 }) }, { startRow: 1, startCol: 1, endRow: 2, endCol: 2 }],
    ['start-only record', { startRow: 4, startColumn: 5 }, { startRow: 4, startCol: 5, endRow: 4, endCol: 5 }],
    ['row/column record', { row: 1, column: 1, numRows: 3 }, { startRow: 1, startCol: 1, endRow: 3, endCol: 1 }],
    ['anything else', { foo: 1 }, null],
    ['null', null, null],
  ])('%s', (_name, candidate, expected) => {
    expect(normaliseCandidate(candidate)).toEqual(expected);
  });
});

describe("the person's selection through an edit made by the handle", () => {
  // [what, selection, operation, arguments, selection after]
  it.each<[string, GridSelection, string, unknown[], GridSelection | null]>([
    ['a row inserted above moves the cell down', sel(4, 2), 'insertRows', ['S', 1, 1], sel(5, 2)],
    ['rows inserted at the cell move it down', sel(4, 2), 'insertRows', ['S', 4, 3], sel(7, 2)],
    ['rows inserted below leave it', sel(4, 2), 'insertRows', ['S', 5, 3], sel(4, 2)],
    ['a range the insert falls into grows', sel(2, 0, 6, 1), 'insertRows', ['S', 4, 2], sel(2, 0, 8, 1)],
    ['an insert in another sheet leaves it', sel(4, 2), 'insertRows', ['T', 0, 5], sel(4, 2)],
    ['a column inserted to the left moves it right', sel(4, 2), 'insertColumns', ['S', 0, 2], sel(4, 4)],
    ['rows deleted above move it up', sel(9, 1), 'deleteRows', ['S', 2, 3], sel(6, 1)],
    ['its own row deleted leaves the row that moved up', sel(3, 1), 'deleteRows', ['S', 3, 1], sel(3, 1)],
    ['a range cut by a delete shrinks', sel(2, 0, 8, 0), 'deleteRows', ['S', 5, 10], sel(2, 0, 4, 0)],
    ['a range deleted whole becomes the line below', sel(4, 0, 5, 0), 'deleteRows', ['S', 3, 4], sel(3, 0)],
    ['columns deleted to the left move it left', sel(0, 6, 0, 7), 'deleteColumns', ['S', 0, 2], sel(0, 4, 0, 5)],
    ['its sheet renamed', sel(1, 1), 'renameSheet', ['S', 'Data'], sel(1, 1, 1, 1, 'Data')],
    ['another sheet renamed', sel(1, 1), 'renameSheet', ['T', 'Data'], sel(1, 1)],
    ['its sheet deleted', sel(1, 1), 'deleteSheet', ['S'], null],
    ['another sheet deleted', sel(1, 1), 'deleteSheet', ['T'], sel(1, 1)],
    ['a format moves nothing', sel(1, 1), 'setRangeFormat', ['S', 0, 0, 0, 0, { bold: true }], sel(1, 1)],
    ['arguments that are not an edit move nothing', sel(1, 1), 'insertRows', ['S', -1, 'x'], sel(1, 1)],
  ])('%s', (_name, selection, operation, args, expected) => {
    expect(selectionAfter(selection, selectionShiftOf(operation, args))).toEqual(expected);
  });
});
