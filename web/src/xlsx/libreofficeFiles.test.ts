import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { exportXlsx } from './exportXlsx';
import { openWorkbook } from './openWorkbook';
import { cellFacts, readBack } from './helpers.test-util';

// Files written by LibreOffice Calc (see fixtures/make-fixtures.mjs).
function fixture(name: string): Uint8Array {
  return new Uint8Array(readFileSync(new URL(`./fixtures/${name}`, import.meta.url)));
}

describe('workbooks written by another spreadsheet program', () => {
  it('imports values, cached formula results, dates, styles and layout', async () => {
    const { univerData } = await openWorkbook(fixture('lo-budget.xlsx'));
    const sheet = univerData.sheets.sheet_Budget_2024;
    expect(sheet.name).toBe('Budget 2024');
    expect(sheet.tabColor).toBe('#00B050');
    const cells = sheet.cellData!;
    expect(cells[0][0]).toMatchObject({ v: 'Item', s: { bl: 1, cl: { rgb: '#FF0000' } } });
    expect(cells[0][1].s).toMatchObject({ bg: { rgb: '#FFFF00' }, bd: { b: { s: 8, cl: { rgb: '#0000FF' } } } });
    expect(cells[1][1]).toMatchObject({ v: 1200, s: { n: { pattern: '0.00%' } } });
    expect(cells[1][2]).toMatchObject({ v: 45306, s: { n: { pattern: 'yyyy-mm-dd' } } });
    expect(cells[4][1]).toEqual({ f: '=SUM(B2:B4)', v: 1950.5 });
    expect(cells[5][1]).toEqual({ f: '=B5/0', v: '#DIV/0!' });
    expect(cells[4][0].s).toMatchObject({ ht: 3, pd: { l: 16 } });
    expect(cells[4][0].s).not.toHaveProperty('td');
    expect(sheet.mergeData).toEqual([{ startRow: 0, endRow: 1, startColumn: 3, endColumn: 4 }]);
    expect(sheet.columnData![0]).toEqual({ w: 145 });
    expect(sheet.columnData![5]).toMatchObject({ hd: 1 });
    expect(sheet.rowData![0]).toEqual({ h: 40 });
  });

  it('saves an edit over the file and keeps what the grid does not show', async () => {
    const { base, univerData } = await openWorkbook(fixture('lo-two-sheets.xlsx'));
    expect(univerData.sheetOrder).toEqual(['sheet_Visible', 'sheet_Hidden']);
    univerData.sheets.sheet_Visible.cellData![0][0] = { v: 'changed' };
    const wb = await readBack(await exportXlsx(univerData, base));
    expect(wb.getWorksheet('Visible')!.getCell('A1').value).toBe('changed');
    const hidden = wb.getWorksheet('Hidden')!;
    expect(hidden.state).toBe('hidden');
    expect(hidden.getCell('B2').value).toBe(42);
    expect(hidden.getCell('B3').value).toEqual({ text: 'Example', hyperlink: 'https://example.com/' });
  });

  it('keeps formulas with their results and dates of an untouched file through a save', async () => {
    const { base, univerData } = await openWorkbook(fixture('lo-budget.xlsx'));
    const wb = await readBack(await exportXlsx(univerData, base));
    const ws = wb.getWorksheet('Budget 2024')!;
    expect(ws.getCell('B5').value).toEqual({ formula: 'SUM(B2:B4)', result: 1950.5 });
    expect(ws.getCell('C2').value).toEqual(new Date(Date.UTC(2024, 0, 15)));
    expect(ws.getCell('D1').value).toBe('Merged');
    expect(ws.model.merges).toEqual(['D1:E2']);
  });
});

describe.each(['lo-budget.xlsx', 'lo-two-sheets.xlsx', 'lo-values.xlsx'])('%s saved without an edit', (name) => {
  it('reads back the same in every cell: type, value, formula, cached result, number format, borders', async () => {
    const original = await readBack(fixture(name));
    const { base, univerData } = await openWorkbook(fixture(name));
    const saved = await readBack(await exportXlsx(univerData, base));
    expect(cellFacts(saved)).toEqual(cellFacts(original));
  });

  it('changes only the edited cell', async () => {
    const original = cellFacts(await readBack(fixture(name)));
    const { base, univerData } = await openWorkbook(fixture(name));
    const sheet = univerData.sheets[univerData.sheetOrder![0]];
    (sheet.cellData![0] ??= {})[0] = { v: 'edited', t: 1 };
    const saved = cellFacts(await readBack(await exportXlsx(univerData, base)));
    const key = `${sheet.name}!A1`;
    expect(saved.get(key)?.value).toBe('edited');
    saved.delete(key);
    original.delete(key);
    expect(saved).toEqual(original);
  });
});

describe('values another program wrote', () => {
  it('imports texts that look like numbers as texts, dates as serial numbers with their format, and defined names', async () => {
    const { univerData } = await openWorkbook(fixture('lo-values.xlsx'));
    const cells = univerData.sheets.sheet_Values.cellData!;
    expect(cells[0][1]).toMatchObject({ v: '007', t: 1 });
    expect(cells[2][1]).toMatchObject({ v: '1e3', t: 1 });
    expect(cells[10][1]).toMatchObject({ v: 45350, t: 2, s: { n: { pattern: 'yyyy-mm-dd' } } });
    expect(cells[11][1]).toMatchObject({ f: '=B11+1', v: 45351 });
    expect(cells[10][3].v).toBeCloseTo(8.25 / 24, 10);
    // The double bottom border above wins over the thin top border below.
    expect(cells[15][0].s).toMatchObject({ bd: { t: { s: 7, cl: { rgb: '#0000FF' } }, l: { s: 1 } } });
    const names = Object.values(JSON.parse(univerData.resources![0].data)).map((n) => (n as { name: string }).name);
    expect(names.sort()).toEqual(['Amounts', 'TaxRate']);
  });
});
