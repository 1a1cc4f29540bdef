import { describe, expect, it } from 'vitest';
import { shiftFormula, shiftSqref, type StructuralShift } from './referenceShift';

const insertRows = (at: number, count: number): StructuralShift => ({ sheet: 'S', axis: 'row', at, count, remove: false });
const deleteRows = (at: number, count: number): StructuralShift => ({ sheet: 'S', axis: 'row', at, count, remove: true });
const insertCols = (at: number, count: number): StructuralShift => ({ sheet: 'S', axis: 'col', at, count, remove: false });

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
  ])('%s on %s', (formula, own, shift, expected) => {
    expect(shiftFormula(formula, own, shift)).toBe(expected);
  });

  it('moves, grows and drops the ranges of a range list', () => {
    expect(shiftSqref('C2:C5 E1', insertRows(2, 1))).toBe('C2:C6 E1');
    expect(shiftSqref('A3:B4 A9', deleteRows(2, 2))).toBe('A7');
    expect(shiftSqref('A3', deleteRows(2, 2))).toBeNull();
  });
});
