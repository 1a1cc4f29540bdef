import { describe, expect, it } from 'vitest';
import { isBlockedEdgeKey, isWrapSnapBack, normaliseCandidate, rectFromSelectionCommand } from './selection';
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
