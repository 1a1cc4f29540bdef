import { describe, expect, it } from 'vitest';
import { blankWorkbookSnapshot } from '../blankWorkbook';
import { exportXlsx } from '../exportXlsx';
import { openWorkbook } from '../openWorkbook';
import { PendingBaseline, baselineOf } from '../save/baseline';
import { prefixedSpreadsheetMl, relationshipIdUnderOtherPrefix } from './hostileWorkbooks.test-util';

describe('an edit saved over a workbook the reader once opened blank', () => {
  it.each([
    ['the relationship id under another prefix', relationshipIdUnderOtherPrefix, 'Budget 2024'],
    ['prefixed spreadsheet markup', prefixedSpreadsheetMl, 'Data'],
  ])('lands in the file: %s', async (_, make, sheetName) => {
    const { univerData, base } = await openWorkbook(make());
    const sheet = univerData.sheets[univerData.sheetOrder![0]];
    expect(sheet.name).toBe(sheetName);
    sheet.cellData![0][1] = { v: 1300, t: 2 };
    // Read back by the page's own reader: the xlsx kit finds neither kind of sheet.
    const saved = (await openWorkbook(await exportXlsx(univerData, base))).univerData;
    const savedSheet = saved.sheets[saved.sheetOrder![0]];
    expect(savedSheet.name).toBe(sheetName);
    expect(savedSheet.cellData?.[0]?.[1]?.v).toBe(1300);
  });

  it('fails and says why when the grid holds an edit the file has no sheet part for', async () => {
    // The grid's blank "Sheet1" over a file whose sheet is "Budget 2024": what
    // an earlier reader made of that file. Handing back the file's own bytes
    // would lose the typed value behind a "Saved".
    const { base } = await openWorkbook(relationshipIdUnderOtherPrefix());
    const blank = blankWorkbookSnapshot();
    const edited = blankWorkbookSnapshot();
    edited.sheets.sheet1.cellData = { 0: { 0: { v: 'typed', t: 1 } } };
    const over = { ...base, baseline: new PendingBaseline(Promise.resolve(baselineOf(blank))) };
    await expect(exportXlsx(edited, over)).rejects.toThrow(/sheet "Sheet1" cannot be saved into the file/);
  });
});
