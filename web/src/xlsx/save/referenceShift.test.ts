import { describe, expect, it } from 'vitest';
import { offsetFormula, renameSheetInFormula, shiftFormula, shiftReference, shiftSqref, type StructuralShift } from './referenceShift';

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
    // Sheet names of any script, quoted or not, and in any case.
    ["'P&L'!A5+'Bob''s'!A5", null, { ...insertRows(2, 1), sheet: 'P&L' }, "'P&L'!A6+'Bob''s'!A5"],
    ["'Bob''s'!A5", null, { ...insertRows(2, 1), sheet: "Bob's" }, "'Bob''s'!A6"],
    ['Données!A5+Sheet・1!A5', null, { ...insertRows(2, 1), sheet: 'Données' }, 'Données!A6+Sheet・1!A5'],
    ['Sheet・1!A5', null, { ...insertRows(2, 1), sheet: 'Sheet・1' }, 'Sheet・1!A6'],
    ['s!A5', 'T', insertRows(2, 1), 's!A6'],
    // 3-D references over several sheets, other workbooks, unions, intersections, literals.
    ['SUM(S:T!C5)+SUM(S:S!C5)', null, insertRows(2, 1), 'SUM(S:T!C5)+SUM(S:S!C6)'],
    ['[1]S!A5+A5', 'S', insertRows(2, 1), '[1]S!A5+A6'],
    ['RANK(A1,(B1,B2,B3),1)', 'S', insertRows(1, 1), 'RANK(A1,(B1,B3,B4),1)'],
    ['SUM(C3:D4 D4:E5)', 'S', insertRows(3, 1), 'SUM(C3:D5 D5:E6)'],
    ['L11-(-4,3)', 'S', insertRows(0, 1), 'L12-(-4,3)'],
    ['"A5\nB5"&A5', 'S', insertRows(2, 1), '"A5\nB5"&A6'],
    ['SUM(Sales[Q1])+Q1', 'S', insertCols(0, 1), 'SUM(Sales[Q1])+R1'],
    ['{1,2;3,4}+A5', 'S', insertRows(2, 1), '{1,2;3,4}+A6'],
    ['$1:$6', 'S', insertRows(2, 1), '$1:$7'],
    ['$A:$B', 'S', insertCols(0, 1), '$B:$C'],
    // The sheet's edge: a reference pushed past it is #REF!, a range ends at it.
    ['$B$1048576+XFD2', 'S', insertRows(0, 1), '#REF!+XFD3'],
    ['XFD2+C1', 'S', insertCols(1, 1), '#REF!+D1'],
    ['SUM(A2:A1048576)+SUM(A1048575:A1048576)', 'S', insertRows(0, 2), 'SUM(A4:A1048576)+SUM(#REF!)'],
    ['SUM(2:1048576)', 'S', insertRows(0, 1), 'SUM(3:1048576)'],
  ])('%s on %s', (formula, own, shift, expected) => {
    expect(shiftFormula(formula, own, shift)).toBe(expected);
  });

  it.each([
    ['S!A1+T!A1', 'S', 'Under $100', "'Under $100'!A1+T!A1"],
    ["'Bob''s'!A1", "Bob's", 'P&L', "'P&L'!A1"],
    ['S!A1', 'S', 'Données', 'Données!A1'],
    ['SUM(S:T!A1)+SUM(Q:S!A1)', 'S', 'New S', "SUM('New S:T'!A1)+SUM('Q:New S'!A1)"],
    ['S!A1+S!Rate*2+"S!A1"', 'S', null, '#REF!+#REF!*2+"S!A1"'],
    // The deleted end of a 3-D reference moves one sheet inwards.
    ['SUM(S:U!A1)+SUM(Q:S!A1)+SUM(S:T!A1)', 'S', null, "SUM(T:U!A1)+SUM('Q:R'!A1)+SUM(T!A1)"],
  ])('%s with sheet %s renamed to %s', (formula, from, to, expected) => {
    expect(renameSheetInFormula(formula, from, to, ['Q', 'R', 'S', 'T', 'U'])).toBe(expected);
  });

  it.each([
    ['B1+A2', 2, 0, 'B3+A4'],
    ['$A$1+A$1+$A1+SUM(A:A)+SUM($A:$A)+SUM(1:1)', 1, 1, '$A$1+B$1+$A2+SUM(B:B)+SUM($A:$A)+SUM(2:2)'],
    ['"A1"&S!A1&Sales[Q1]', 1, 0, '"A1"&S!A2&Sales[Q1]'],
    ['A1', -1, 0, '#REF!'],
  ])('the shared formula %s offset by %i rows and %i columns', (formula, rows, cols, expected) => {
    expect(offsetFormula(formula, rows, cols)).toBe(expected);
  });

  it('keeps the $ markers of print titles', () => {
    expect(shiftReference('$1:$6', insertRows(2, 1))).toBe('$1:$7');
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
