import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { exportXlsx } from './exportXlsx';
import { importXlsx } from './importXlsx';
import { readBack } from './helpers.test-util';

// Files written by LibreOffice Calc (see fixtures/make-fixtures.mjs).
function fixture(name: string): Uint8Array {
  return new Uint8Array(readFileSync(new URL(`./fixtures/${name}`, import.meta.url)));
}

describe('workbooks written by another spreadsheet program', () => {
  it('imports values, cached formula results, dates, styles and layout', async () => {
    const { univerData, styleOps } = await importXlsx(fixture('lo-budget.xlsx'));
    const sheet = univerData.sheets.sheet_Budget_2024;
    expect(sheet.name).toBe('Budget 2024');
    expect(sheet.tabColor).toBe('#00B050');
    const cells = sheet.cellData!;
    expect(cells[0][0]).toMatchObject({ v: 'Item', s: { bl: 1, cl: { rgb: '#FF0000' } } });
    expect(cells[0][1].s).toMatchObject({ bg: { rgb: '#FFFF00' }, bd: { b: { s: 8, cl: { rgb: '#0000FF' } } } });
    expect(cells[1][1]).toMatchObject({ v: 1200, s: { n: { pattern: '0.00%' } } });
    expect(cells[1][2].v).toBe('2024-01-15T00:00:00.000Z');
    expect(cells[4][1]).toEqual({ f: '=SUM(B2:B4)', v: 1950.5 });
    expect(cells[5][1]).toEqual({ f: '=B5/0', v: '#DIV/0!' });
    expect(cells[4][0].s).toMatchObject({ ht: 3, pd: { l: 16 } });
    expect(cells[4][0].s).not.toHaveProperty('td');
    expect(sheet.mergeData).toEqual([{ startRow: 0, endRow: 1, startColumn: 3, endColumn: 4 }]);
    expect(sheet.columnData![0]).toEqual({ w: 145 });
    expect(sheet.columnData![5]).toMatchObject({ hd: 1 });
    expect(sheet.rowData![0]).toEqual({ h: 40 });
    expect(styleOps.length).toBeGreaterThan(0);
    expect(styleOps[0]).toMatchObject({ sheet: 'Budget 2024', row: 0, col: 0, format: { bold: true, font_color: '#FF0000' } });
  });

  it('saves an edit over the file and keeps what the grid does not show', async () => {
    const { excelJs, univerData } = await importXlsx(fixture('lo-two-sheets.xlsx'));
    expect(univerData.sheetOrder).toEqual(['sheet_Visible', 'sheet_Hidden']);
    univerData.sheets.sheet_Visible.cellData![0][0] = { v: 'changed' };
    const wb = await readBack(await exportXlsx(univerData, excelJs));
    expect(wb.getWorksheet('Visible')!.getCell('A1').value).toBe('changed');
    const hidden = wb.getWorksheet('Hidden')!;
    expect(hidden.state).toBe('hidden');
    expect(hidden.getCell('B2').value).toBe(42);
    expect(hidden.getCell('B3').value).toEqual({ text: 'Example', hyperlink: 'https://example.com/' });
  });

  it('keeps formulas and dates of an untouched file through a save', async () => {
    const { excelJs, univerData } = await importXlsx(fixture('lo-budget.xlsx'));
    const wb = await readBack(await exportXlsx(univerData, excelJs));
    const ws = wb.getWorksheet('Budget 2024')!;
    expect(ws.getCell('B5').value).toEqual({ formula: 'SUM(B2:B4)' });
    expect(ws.getCell('C2').value).toEqual(new Date(Date.UTC(2024, 0, 15)));
    expect(ws.getCell('D1').value).toBe('Merged');
    expect(ws.model.merges).toEqual(['D1:E2']);
  });
});
