import { describe, expect, it } from 'vitest';
import { shiftFormula, shiftSqref, type StructuralShift } from './referenceShift';

const insertRows = (at: number, count: number): StructuralShift => ({ sheet: 'S', axis: 'row', at, count, kind: 'insert' });
const deleteRows = (at: number, count: number): StructuralShift => ({ sheet: 'S', axis: 'row', at, count, kind: 'remove' });
const insertCols = (at: number, count: number): StructuralShift => ({ sheet: 'S', axis: 'col', at, count, kind: 'insert' });
const moveRows = (at: number, count: number, to: number): StructuralShift => ({ sheet: 'S', axis: 'row', at, count, kind: 'move', to });
const moveCols = (at: number, count: number, to: number): StructuralShift => ({ sheet: 'S', axis: 'col', at, count, kind: 'move', to });

describe('references moved by inserted and deleted rows and columns', () => {
  it.each([
    ['A1+B5', 'S', insertRows(2, 1), 'A1+B6'],
    ['SUM(C2:C5)', 'S', insertRows(3, 1), 'SUM(C2:C6)'],
    ['SUM($C$2:$C$5)*$A$9', 'S', insertRows(0, 2), 'SUM($C$4:$C$7)*$A$11'],
    ['T!A5+S!A5+A5', 'T', insertRows(2, 1), 'T!A5+S!A6+A5'],
    ["'S'!B3&\"A5\"", null, insertRows(0, 1), "'S'!B4&\"A5\""],
    ['SUM(A2:A6)', 'S', deleteRows(2, 2), 'SUM(A2:A4)'],
    ['A3+A4', 'S', deleteRows(2, 2), '#REF!+#REF!'],
    ['SUM(2:4)+SUM(B:B)', 'S', insertRows(0, 1), 'SUM(3:5)+SUM(B:B)'],
    ['C1+LOG10(4)+Sales[Qty]', 'S', insertCols(1, 2), 'E1+LOG10(4)+Sales[Qty]'],
    ['OFFSET(S!$A$1,0,0)', null, insertRows(0, 1), 'OFFSET(S!$A$2,0,0)'],
    // Row 2 put before row 6: rows 3 to 5 close up behind it.
    ['A2+A3+A5+A6', 'S', moveRows(1, 1, 5), 'A5+A2+A4+A6'],
    // Row 5 put before row 1.
    ['A5+$A$1+A6', 'S', moveRows(4, 1, 0), 'A1+$A$2+A6'],
    ['A2:A3+A4+SUM(A7:A9)', 'S', moveRows(1, 2, 6), 'A5:A6+A2+SUM(A7:A9)'],
    ['A3+A4', 'S', moveRows(2, 1, 3), 'A3+A4'],
    // A range a move takes a piece from covers every cell it named.
    ['SUM(A2:A5)', 'S', moveRows(4, 1, 0), 'SUM(A1:A5)'],
    ['SUM(A2:A3)', 'S', moveRows(3, 2, 9), 'SUM(A2:A3)'],
    ['A1+B1+C1+D1+T!A1', 'S', moveCols(0, 1, 3), 'C1+A1+B1+D1+T!A1'],
  ])('%s on %s', (formula, own, shift, expected) => {
    expect(shiftFormula(formula, own, shift)).toBe(expected);
  });

  it('moves, grows and drops the ranges of a range list', () => {
    expect(shiftSqref('C2:C5 E1', insertRows(2, 1))).toBe('C2:C6 E1');
    expect(shiftSqref('A3:B4 A9', deleteRows(2, 2))).toBe('A7');
    expect(shiftSqref('A3', deleteRows(2, 2))).toBeNull();
    // Under a move the ranges part into their pieces, joined where they meet again.
    expect(shiftSqref('A2:B5 D4', moveRows(4, 1, 0))).toBe('A1:B1 A3:B5 D5');
    expect(shiftSqref('A2:A6', moveRows(2, 2, 6))).toBe('A2:A6');
    expect(shiftSqref('B1:D2', moveCols(1, 1, 5))).toBe('B1:C2 E1:E2');
  });
});
