import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { CellMutation } from '../workbook/records';
import { openpyxlCells, packageOf } from '../xlsx/save/packageFixture.test-util';
import { correctFormulaMoves, SET_RANGE_VALUES, type FormulaData } from './formulaMoveRepair';
import { headlessGrid, type HeadlessGrid } from './headlessGrid.test-util';

// Rows and columns inserted and deleted in the real grid kit, by the person
// (the kit's own commands and undo) and by an agent batch (the page's handle
// and the batch's recorded steps): the grid shows each formula as the save
// moves it in the file, undo gives the original text back, and the save writes
// what the grid shows.

const formulaCell = (ref: string, f: string) => `<c r="${ref}"><f>${f.split('&').join('&amp;')}</f><v>0</v></c>`;
const row = (r: number, cells: string) => `<row r="${r}">${cells}</row>`;

// The formulas, in S!A8:A13 and T!A1:A2, as the file holds them.
const S_FORMULAS = ['SUM(S:U!C1)', 'RANK(B1,(B1,B2,B3),1)', 'SUM((C3:D4 D4:E5))', 'L11-(-4,3)', '"a\nb"&B3', 'B3*2'];
const T_FORMULAS = ['RANK(S!B3,(S!B1,S!B2,S!B3),1)', 'S!B3+1'];
const workbook = () =>
  packageOf([
    { name: 'S', body: `<sheetData>${row(1, '<c r="B1"><v>1</v></c>')}${S_FORMULAS.map((f, i) => row(8 + i, formulaCell(`A${8 + i}`, f))).join('')}</sheetData>` },
    { name: 'T', body: `<sheetData>${T_FORMULAS.map((f, i) => row(1 + i, formulaCell(`A${1 + i}`, f))).join('')}</sheetData>` },
    { name: 'U', body: '<sheetData/>' },
  ]);

interface Operation {
  /** The batch's mutation, which the page's handle applies. */
  mutation: CellMutation;
  /** The row S!A8 goes to. */
  firstRow: number;
  /** The formulas of S!A8:A13 and T!A1:A2 afterwards. */
  s: string[];
  t: string[];
}

const OPERATIONS: Record<string, Operation> = {
  'a row inserted before row 2': {
    mutation: { type: 'insert_rows', sheet: 'S', before: 1, count: 1 },
    firstRow: 9,
    s: ['SUM(S:U!C1)', 'RANK(B1,(B1,B3,B4),1)', 'SUM((C4:D5 D5:E6))', 'L12-(-4,3)', '"a\nb"&B4', 'B4*2'],
    t: ['RANK(S!B4,(S!B1,S!B3,S!B4),1)', 'S!B4+1'],
  },
  'row 2 deleted': {
    mutation: { type: 'delete_rows', sheet: 'S', start: 1, count: 1 },
    firstRow: 7,
    s: ['SUM(S:U!C1)', 'RANK(B1,(B1,#REF!,B2),1)', 'SUM((C2:D3 D3:E4))', 'L10-(-4,3)', '"a\nb"&B2', 'B2*2'],
    t: ['RANK(S!B2,(S!B1,S!#REF!,S!B2),1)', 'S!B2+1'],
  },
  'a column inserted before B': {
    mutation: { type: 'insert_columns', sheet: 'S', before: 1, count: 1 },
    firstRow: 8,
    s: ['SUM(S:U!C1)', 'RANK(C1,(C1,C2,C3),1)', 'SUM((D3:E4 E4:F5))', 'M11-(-4,3)', '"a\nb"&C3', 'C3*2'],
    t: ['RANK(S!C3,(S!C1,S!C2,S!C3),1)', 'S!C3+1'],
  },
  'column D deleted': {
    mutation: { type: 'delete_columns', sheet: 'S', start: 3, count: 1 },
    firstRow: 8,
    s: ['SUM(S:U!C1)', 'RANK(B1,(B1,B2,B3),1)', 'SUM((C3:C4 D4:D5))', 'K11-(-4,3)', '"a\nb"&B3', 'B3*2'],
    t: T_FORMULAS,
  },
};

// The kit's command for the same edit made in its own menus.
function kitCommand(m: CellMutation, sheetId: string): [string, object] {
  const line = (start: number, count: number, axis: 'row' | 'col') =>
    axis === 'row' ? { startRow: start, endRow: start + count - 1, startColumn: 0, endColumn: 19 } : { startRow: 0, endRow: 999, startColumn: start, endColumn: start + count - 1 };
  switch (m.type) {
    case 'insert_rows':
      return ['sheet.command.insert-row', { subUnitId: sheetId, range: line(m.before, m.count, 'row'), direction: 'up' }];
    case 'delete_rows':
      return ['sheet.command.remove-row', { subUnitId: sheetId, range: line(m.start, m.count, 'row') }];
    case 'insert_columns':
      return ['sheet.command.insert-col', { subUnitId: sheetId, range: line(m.before, m.count, 'col'), direction: 'left' }];
    case 'delete_columns':
      return ['sheet.command.remove-col', { subUnitId: sheetId, range: line(m.start, m.count, 'col') }];
    default:
      throw new Error(`not a line edit: ${m.type}`);
  }
}

const withEquals = (fs: string[]) => fs.map((f) => `=${f}`);
const cellsOf = (firstRow: number) => [...S_FORMULAS.map((_, i) => `S!A${firstRow + i}`), ...T_FORMULAS.map((_, i) => `T!A${1 + i}`)];

describe('formulas the grid moves on its row and column inserts and deletes', () => {
  let grid: HeadlessGrid;
  beforeEach(async () => {
    grid = await headlessGrid();
    await grid.handle.loadBytes(workbook());
  });
  afterEach(() => grid.dispose());

  // The formulas of S!A8:A13 (moved to `firstRow`) and T!A1:A2 as the grid shows them.
  const shown = (firstRow: number) => [...S_FORMULAS.map((_, i) => grid.formula('S', firstRow - 1 + i, 0)), ...T_FORMULAS.map((_, i) => grid.formula('T', i, 0))];
  const original = withEquals([...S_FORMULAS, ...T_FORMULAS]);
  const saved = async (firstRow: number) => Object.values(openpyxlCells(await grid.handle.exportBytes(), cellsOf(firstRow)));

  it.each(Object.entries(OPERATIONS))('%s by the person', async (_, op) => {
    const moved = withEquals([...op.s, ...op.t]);
    const sheetId = grid.api.getActiveWorkbook().getSheetByName('S').getSheetId();
    expect(await grid.command(...kitCommand(op.mutation, sheetId))).toBe(true);
    expect(shown(op.firstRow)).toEqual(moved);
    await grid.undo();
    expect(shown(8)).toEqual(original);
    await grid.redo();
    expect(shown(op.firstRow)).toEqual(moved);
    expect(await saved(op.firstRow)).toEqual(moved);
  });

  it.each(Object.entries(OPERATIONS))('%s by an agent batch', async (_, op) => {
    const moved = withEquals([...op.s, ...op.t]);
    const { handle } = grid;
    // The person looks at another sheet: the kit takes a deletion for one of the sheet shown.
    grid.api.getActiveWorkbook().getSheetByName('T').activate();
    const apply = () => {
      const m = op.mutation;
      if (m.type === 'insert_rows') handle.insertRows(m.sheet, m.before, m.count);
      else if (m.type === 'delete_rows') handle.deleteRows(m.sheet, m.start, m.count);
      else if (m.type === 'insert_columns') handle.insertColumns(m.sheet, m.before, m.count);
      else if (m.type === 'delete_columns') handle.deleteColumns(m.sheet, m.start, m.count);
    };
    handle.authoredBy('batch', apply);
    handle.logApplied('batch', [op.mutation]);
    expect(shown(op.firstRow)).toEqual(moved);
    // Rejected (or undone): the batch's recorded steps are taken back.
    handle.undoSteps('batch');
    handle.logTakenBack('batch', [op.mutation]);
    expect(shown(8)).toEqual(original);
    expect(await saved(8)).toEqual(original);
    handle.redoSteps('batch');
    handle.logApplied('batch', [op.mutation]);
    expect(shown(op.firstRow)).toEqual(moved);
    expect(await saved(op.firstRow)).toEqual(moved);
  });

  it('saves a formula a batch wrote before its row insert as the grid moved it, once', async () => {
    const { handle } = grid;
    handle.authoredBy('batch', () => {
      handle.setCell('S', 19, 2, '=RANK(B1,(B1,B2,B3),1)&"x\ny"');
      handle.insertRows('S', 1, 1);
    });
    handle.logApplied('batch', [
      { type: 'set_cell', address: { sheet: 'S', row: 19, col: 2 }, old_value: null, old_formula: null, new_value: null, new_formula: '=RANK(B1,(B1,B2,B3),1)&"x\ny"' },
      OPERATIONS['a row inserted before row 2']!.mutation,
    ]);
    const moved = '=RANK(B1,(B1,B3,B4),1)&"x\ny"';
    expect(grid.formula('S', 20, 2)).toBe(moved);
    expect(openpyxlCells(await handle.exportBytes(), ['S!C21'])).toEqual({ 'S!C21': moved });
  });
});

describe("formulas the grid's fill shares", () => {
  it('are moved as one: each then with its own formula, and undo gives the shared cells back', async () => {
    const grid = await headlessGrid();
    try {
      // B2:B4 and C2:C4 filled down from B2 and C2 (the kit's fill shares the first cell's formula).
      const fill = (f: string, si: string) => ({ 1: { f, si }, 2: { si }, 3: { si } });
      const cellData: Record<number, Record<number, object>> = { 0: { 0: { v: 1 } } };
      for (const [col, cells] of [[1, fill('=A1*2', 'b')], [2, fill('=RANK(A1,(A1,A2),1)&"x\ny"', 'c')]] as const) {
        for (const [r, cell] of Object.entries(cells)) (cellData[+r] ??= {})[col] = cell;
      }
      await grid.handle.loadSnapshot({ id: 'fill', sheetOrder: ['s'], sheets: { s: { id: 's', name: 'S', rowCount: 50, columnCount: 10, cellData } } } as never);
      const shown = (rows: number[]) => rows.flatMap((r) => [grid.formula('S', r, 1), grid.formula('S', r, 2)]);
      const before = shown([1, 2, 3]);
      const { handle } = grid;
      handle.authoredBy('batch', () => handle.insertRows('S', 2, 1));
      const moved = ['=A1*2', '=RANK(A1,(A1,A2),1)&"x\ny"', '=A2*2', '=RANK(A2,(A2,A4),1)&"x\ny"', '=A4*2', '=RANK(A4,(A4,A5),1)&"x\ny"'];
      expect(shown([1, 3, 4])).toEqual(moved);
      handle.undoSteps('batch');
      expect(shown([1, 2, 3])).toEqual(before);
      expect(grid.api.getActiveWorkbook().getSheetByName('S').getRange(3, 2).getCellData()?.si).toBe('c');
      handle.redoSteps('batch');
      expect(shown([1, 3, 4])).toEqual(moved);
    } finally {
      await grid.dispose();
    }
  });
});

describe('the kit moves a formula as the tokenizer does', () => {
  // The kit's answer for a row inserted before row 2 of sheet "s1", whose A5 holds =A1*2 (moved to A6).
  const formulaData: FormulaData = { wb: { s1: { 4: { 0: { f: '=A1*2' } } }, s2: { 0: { 0: { f: '=s1!A4' } } } } };
  const kitAnswer = () => ({
    redos: [
      { id: SET_RANGE_VALUES, params: { unitId: 'wb', subUnitId: 's1', cellValue: { 4: { 0: { f: null, si: null } }, 5: { 0: { f: '=A1*2', si: null } } } } },
      { id: SET_RANGE_VALUES, params: { unitId: 'wb', subUnitId: 's2', cellValue: { 0: { 0: { f: '=s1!A5', si: null } } } } },
    ],
    undos: [{ id: SET_RANGE_VALUES, params: { unitId: 'wb', subUnitId: 's1', cellValue: { 4: { 0: { f: '=A1*2', si: null } }, 5: { 0: { f: null, si: null } } } } }],
  });

  it('leaves the kit its writes', () => {
    const answer = correctFormulaMoves(formulaData, (id) => id, { unitId: 'wb', sheetId: 's1', axis: 'row', kind: 'insert', at: 1, count: 1 }, kitAnswer());
    expect(answer).toEqual(kitAnswer());
  });
});
