import { describe, expect, it } from 'vitest';
import { blankWorkbookSnapshot, importXlsx } from './importXlsx';
import { xlsxBytes } from './helpers.test-util';
import { packageOf } from './save/packageFixture.test-util';

describe('importXlsx', () => {
  it('reads values into a sheet keyed by its name, with the minimum size', async () => {
    const { univerData } = await importXlsx(
      await xlsxBytes((wb) => {
        const ws = wb.addWorksheet('Data');
        ws.getCell('A1').value = 5;
        ws.getCell('C3').value = 'x';
      }),
    );
    expect(univerData.id).toMatch(/^wb_\d+$/);
    expect(univerData.sheetOrder).toEqual(['sheet_Data']);
    expect(univerData.sheets.sheet_Data).toMatchObject({
      id: 'sheet_Data',
      name: 'Data',
      rowCount: 10_000,
      columnCount: 200,
      cellData: { 0: { 0: { v: 5 } }, 2: { 2: { v: 'x' } } },
      mergeData: [],
    });
    // Unstyled cells carry no style.
    expect(univerData.sheets.sheet_Data.cellData![0][0].s).toBeUndefined();
    expect(univerData.sheets.sheet_Data.cellData![2][2].s).toBeUndefined();
  });

  it('grows the sheet past its farthest cell', async () => {
    const { univerData } = await importXlsx(
      await xlsxBytes((wb) => {
        wb.addWorksheet('S').getCell(20_000, 300).value = 1;
      }),
    );
    expect(univerData.sheets.sheet_S).toMatchObject({ rowCount: 20_099, columnCount: 309 });
  });

  it('reads formulas with cached results, shared formulas, dates, rich text, links and errors', async () => {
    const { univerData } = await importXlsx(
      await xlsxBytes((wb) => {
        const ws = wb.addWorksheet('S');
        ws.getCell('A1').value = 5;
        ws.getCell('B1').value = { formula: 'A1*2', result: 10 } as never;
        ws.getCell('C1').value = { formula: '1/0', result: { error: '#DIV/0!' } } as never;
        ws.getCell('A2').value = new Date(Date.UTC(2024, 0, 15));
        ws.getCell('B2').value = { richText: [{ text: 'ab', font: { bold: true } }, { text: 'c' }] };
        ws.getCell('C2').value = { text: 'Site', hyperlink: 'https://example.com/' };
        ws.getCell('D2').value = { error: '#N/A' } as never;
        ws.getCell('A3').value = 1;
        ws.getCell('A4').value = 2;
        ws.fillFormula('B3:B4', 'A3*3', [3, 6]);
        ws.getCell('C3').value = { formula: 'A1-A1', result: 0 } as never;
        ws.getCell('C4').value = { formula: 'A1>9', result: false } as never;
      }),
    );
    const cells = univerData.sheets.sheet_S.cellData!;
    expect(cells[0][0]).toEqual({ v: 5, t: 2 });
    expect(cells[0][1]).toEqual({ f: '=A1*2', v: 10 });
    expect(cells[0][2]).toEqual({ f: '=1/0', v: '#DIV/0!' });
    // A date stays the file's serial number; its date format makes it a date in the grid.
    expect(cells[1][0]).toMatchObject({ v: 45306, t: 2, s: { n: { pattern: 'mm-dd-yy' } } });
    expect(cells[1][1].v).toBe('abc');
    expect(cells[1][2].v).toBe('Site');
    expect(cells[1][3].v).toBe('#N/A');
    expect(cells[2][1]).toEqual({ f: '=A3*3', v: 3 });
    expect(cells[3][1]).toEqual({ f: '=A4*3', v: 6 });
    // Results of 0 and false are results too.
    expect(cells[2][2]).toEqual({ f: '=A1-A1', v: 0 });
    expect(cells[3][2]).toEqual({ f: '=A1>9', v: false });
  });

  it('reads styles into the grid style of each styled cell, and none for a cell without a style the grid shows', async () => {
    const { univerData } = await importXlsx(
      await xlsxBytes((wb) => {
        const ws = wb.addWorksheet('S');
        const a1 = ws.getCell('A1');
        a1.value = 'x';
        a1.font = { bold: true };
        a1.fill = { type: 'pattern', pattern: 'solid', fgColor: { argb: 'FFFF0000' } };
        a1.border = { bottom: { style: 'thin' } };
        const b1 = ws.getCell('B1');
        b1.value = 0.5;
        b1.numFmt = '0.00%';
        b1.alignment = { horizontal: 'justify', vertical: 'middle', wrapText: true, indent: 2 };
        const c1 = ws.getCell('C1');
        c1.value = 1;
        c1.numFmt = 'General';
        c1.fill = { type: 'pattern', pattern: 'darkGray', fgColor: { argb: 'FF00FF00' } };
        c1.font = { color: { theme: 1 } as never };
      }),
    );
    const row = univerData.sheets.sheet_S.cellData![0];
    expect(row[0].s).toEqual({ bg: { rgb: '#FF0000' }, bl: 1, bd: { b: { s: 1, cl: { rgb: '#000000' } } } });
    // The kit writes its default font (Calibri 11) with any cell style.
    expect(row[1].s).toEqual({ fs: 11, ff: 'Calibri', vt: 2, n: { pattern: '0.00%' }, tb: 2, pd: { l: 16 } });
    expect(row[2].s).toBeUndefined();
    // Only the cells with a style the grid shows carry one.
    expect(Object.keys(row).filter((c) => row[Number(c)].s !== undefined)).toEqual(['0', '1']);
  });

  it('reads widths, heights, hidden rows and columns, merges, tab colour and frozen panes', async () => {
    const { univerData } = await importXlsx(
      await xlsxBytes((wb) => {
        const ws = wb.addWorksheet('S', { properties: { tabColor: { argb: 'FF00B050' } } });
        ws.getColumn(1).width = 10;
        ws.getColumn(3).hidden = true;
        ws.getRow(1).height = 15;
        ws.getCell('A1').value = 'merged';
        ws.getCell('A2').value = 'hidden row';
        ws.getRow(2).hidden = true;
        ws.getRow(7).hidden = true; // no values: not carried over
        ws.mergeCells('B5:A4');
        ws.views = [{ state: 'frozen', xSplit: 1, ySplit: 2 }];
      }),
    );
    const sheet = univerData.sheets.sheet_S;
    // The kit gives a hidden column without a width its default width of 9.
    expect(sheet.columnData).toEqual({ 0: { w: 75 }, 2: { w: 68, hd: 1 } });
    expect(sheet.rowData).toEqual({ 0: { h: 20 }, 1: { hd: 1 } });
    expect(sheet.mergeData).toEqual([{ startRow: 3, endRow: 4, startColumn: 0, endColumn: 1 }]);
    expect(sheet.tabColor).toBe('#00B050');
    expect(sheet.freeze).toEqual({ xSplit: 1, ySplit: 2, startRow: 2, startColumn: 1 });
  });

  it('gives the heavier side to both cells where two borders meet; a side given alone stays', async () => {
    const { univerData } = await importXlsx(
      await xlsxBytes((wb) => {
        const ws = wb.addWorksheet('S');
        for (const a of ['A1', 'A2', 'B1', 'C1', 'B3', 'B4']) ws.getCell(a).value = a;
        ws.getCell('A1').border = { bottom: { style: 'double', color: { argb: 'FFFF0000' } } };
        ws.getCell('A2').border = { top: { style: 'thin' } };
        ws.getCell('B1').border = { right: { style: 'hair' } };
        ws.getCell('C1').border = { left: { style: 'medium' } };
        ws.getCell('B3').border = { bottom: { style: 'thick' } };
      }),
    );
    const cells = univerData.sheets.sheet_S.cellData!;
    const double = { s: 7, cl: { rgb: '#FF0000' } };
    expect((cells[0][0].s as { bd: unknown }).bd).toEqual({ b: double });
    expect((cells[1][0].s as { bd: unknown }).bd).toEqual({ t: double });
    expect((cells[0][1].s as { bd: unknown }).bd).toEqual({ r: { s: 8, cl: { rgb: '#000000' } } });
    expect((cells[0][2].s as { bd: unknown }).bd).toEqual({ l: { s: 8, cl: { rgb: '#000000' } } });
    expect((cells[2][1].s as { bd: unknown }).bd).toEqual({ b: { s: 13, cl: { rgb: '#000000' } } });
    expect(cells[3][1].s).toBeUndefined();
  });

  it('hands the file\'s defined names to the grid with the workbook', async () => {
    const { univerData } = await importXlsx(
      await xlsxBytes((wb) => {
        const ws = wb.addWorksheet('Q1 Data');
        ws.getCell('A1').value = 0.2;
        wb.definedNames.add("'Q1 Data'!$A$1", 'Rate');
        wb.definedNames.add("'Q1 Data'!$B$1:$B$3", 'Amounts');
      }),
    );
    expect(univerData.resources).toHaveLength(1);
    expect(univerData.resources![0].name).toBe('SHEET_DEFINED_NAME_PLUGIN');
    const names = Object.values(JSON.parse(univerData.resources![0].data)) as { name: string; formulaOrRefString: string }[];
    expect(names.map((n) => [n.name, n.formulaOrRefString]).sort()).toEqual([
      ['Amounts', "'Q1 Data'!$B$1:$B$3"],
      ['Rate', "'Q1 Data'!$A$1"],
    ]);
  });

  it('keeps a merged range value in its top-left cell only', async () => {
    const { univerData } = await importXlsx(
      await xlsxBytes((wb) => {
        const ws = wb.addWorksheet('S');
        ws.getCell('A1').value = 'top';
        ws.mergeCells('A1:C2');
      }),
    );
    expect(univerData.sheets.sheet_S.cellData).toEqual({ 0: { 0: { v: 'top', t: 1 } } });
  });

  it('gives every sheet its own id, hidden and empty sheets included', async () => {
    const { univerData } = await importXlsx(
      await xlsxBytes((wb) => {
        wb.addWorksheet('Q1 2024');
        wb.addWorksheet('Q1-2024', { state: 'hidden' });
        wb.addWorksheet('Empty');
      }),
    );
    expect(univerData.sheetOrder).toEqual(['sheet_Q1_2024', 'sheet_Q1_2024_2', 'sheet_Empty']);
    expect(univerData.sheets.sheet_Q1_2024_2.name).toBe('Q1-2024');
    expect(univerData.sheets.sheet_Empty).toMatchObject({ rowCount: 10_000, columnCount: 200, cellData: {} });
    expect(univerData.sheets.sheet_Empty.freeze).toBeUndefined();
    expect(univerData.sheets.sheet_Empty.tabColor).toBeUndefined();
  });

  it('fails with the kit error on bytes that are not an xlsx, without touching them', async () => {
    const bytes = new TextEncoder().encode('not a workbook');
    const copy = bytes.slice();
    await expect(importXlsx(bytes)).rejects.toBeTruthy();
    expect(bytes).toEqual(copy);
  });

  it('blank workbook', () => {
    expect(blankWorkbookSnapshot()).toEqual({
      id: 'blank',
      sheets: { sheet1: { id: 'sheet1', name: 'Sheet1', rowCount: 10_000, columnCount: 200, cellData: {} } },
      sheetOrder: ['sheet1'],
    });
  });

  it("gives each cell of a shared formula its own, with absolute parts, whole columns and text as the format reads them", async () => {
    const shared = '<f t="shared" si="0"/><v>1</v>';
    const { univerData } = await importXlsx(
      packageOf([
        {
          name: 'S',
          body:
            '<sheetData><row r="1"><c r="B1"><f t="shared" ref="B1:C2" si="0">$A$1*A1+SUM(A:A)&amp;"A1"</f><v>1</v></c>' +
            `<c r="C1">${shared}</c></row><row r="2"><c r="B2">${shared}</c><c r="C2">${shared}</c></row></sheetData>`,
        },
      ]),
    );
    const cells = univerData.sheets.sheet_S.cellData!;
    expect([cells[0][1].f, cells[0][2].f, cells[1][1].f, cells[1][2].f]).toEqual([
      '=$A$1*A1+SUM(A:A)&"A1"',
      '=$A$1*B1+SUM(B:B)&"A1"',
      '=$A$1*A2+SUM(A:A)&"A1"',
      '=$A$1*B2+SUM(B:B)&"A1"',
    ]);
  });
});
