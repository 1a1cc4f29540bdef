import { describe, expect, it } from 'vitest';
import { importXlsx } from '../importXlsx';
import { IMPORT_LIMITS, WorkbookRefused } from './importLimits';
import { malformedSheet, manyParts, manyRows, manySheets, withoutWorkbook, zipBomb } from './hostileWorkbooks.test-util';

// A smaller inflation limit lets a bomb of a few MiB stand for one of gigabytes.
const small = { ...IMPORT_LIMITS, inflatedBytes: 16 * 1024 * 1024 };

describe('the import refuses hostile workbooks with a reason', () => {
  it.each([
    ['a zip bomb that declares its size', () => zipBomb(64, true), small, /inflates to more than 16 MiB/],
    ['a zip bomb whose entry claims 1 KiB', () => zipBomb(64, false), small, /inflates to more than 16 MiB/],
    ['a sheet of 2,000,000 rows', () => manyRows(2_000_000), IMPORT_LIMITS, /"S1" has more than 1,048,576 rows/],
    ['a workbook listing 10^6 sheets', () => manySheets(1_000_000), IMPORT_LIMITS, /more than 1,000 sheets/],
    ['a package of 20,000 parts', () => manyParts(20_000), IMPORT_LIMITS, /more than 10,000 parts/],
    ['a zip without a workbook part', withoutWorkbook, IMPORT_LIMITS, /no workbook part \(xl\/workbook.xml\)/],
    ['a sheet whose XML breaks off', malformedSheet, IMPORT_LIMITS, /workbook is damaged/],
    ['bytes that are not a zip', () => new TextEncoder().encode('<html>not a workbook</html>'), IMPORT_LIMITS, /not a zip package/],
  ])('%s', { timeout: 300_000 }, async (_, make, limits, reason) => {
    const error = await importXlsx(make(), limits).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(WorkbookRefused);
    expect((error as Error).message).toMatch(reason);
  });

  it('counts cells across sheets against the cell limit', async () => {
    const error = await importXlsx(manyRows(2_000), { ...IMPORT_LIMITS, cells: 1_999 }).catch((e: unknown) => e);
    expect((error as Error).message).toMatch(/more than 1,999 cells/);
    await expect(importXlsx(manyRows(2_000), { ...IMPORT_LIMITS, cells: 2_000 })).resolves.toBeTruthy();
  });
});
