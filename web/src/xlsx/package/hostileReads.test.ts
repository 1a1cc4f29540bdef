import { describe, expect, it } from 'vitest';
import type { WorkbookSnapshot } from '../../grid/snapshot';
import { readInBoundedProcess, type ReaderLine } from './boundedRead.test-util';
import {
  brokenUnreadPart,
  chartOnlySheet,
  codePage437PartName,
  duplicateWorkbookPart,
  encryptedWorkbook,
  longAttribute,
  manyMerges,
  prefixedSpreadsheetMl,
  relationshipIdUnderOtherPrefix,
  rowsWithoutReferences,
  sharedTextReused,
  sheetNameBeyondUnicode,
  sheetWithoutPart,
  stylesAimedAtSheet,
  withSheet,
} from './hostileWorkbooks.test-util';

// Each file is read as the reader worker reads it, in a process of its own
// watched from outside: a read that runs away is ended and fails the case
// instead of hanging the run. The bounds are far above what a refusal or an
// ordinary small read needs (about 250 MiB and a few seconds here).
const MAX_MIB = 1200;
const MAX_SECONDS = 150;
const read = (bytes: Uint8Array) => readInBoundedProcess(bytes, MAX_MIB, MAX_SECONDS);

const firstFailure = (lines: ReaderLine[]) => lines.find((l) => l.kind === 'failed');
const recordOf = (lines: ReaderLine[]): WorkbookSnapshot => {
  const line = lines.find((l) => l.kind === 'read');
  if (!line || line.kind !== 'read') throw new Error(`not read: ${JSON.stringify(lines)}`);
  return line.record;
};
const firstSheet = (record: WorkbookSnapshot) => record.sheets[record.sheetOrder?.[0] ?? ""];

describe('the reader refuses hostile files with a reason instead of running away', () => {
  it.concurrent.each([
    ['a cell reference with trailing letters (A1e3)', () => withSheet('<row r="1"><c r="A1e3"><v>1</v></c></row>'), /sheet "Budget 2024" has a cell "A1e3"/],
    ['a row numbered beyond the sheet', () => withSheet('<row r="50000000"><c r="A50000000"><v>1</v></c></row>'), /more than 1,048,576 rows/],
    ['a sheet name with a character beyond Unicode', sheetNameBeyondUnicode, /&#x110000;.*names no character/],
    ['a part the page never reads with a broken local header', brokenUnreadPart, /damaged: its part docProps\/app.xml/],
    ['the styles relationship aimed at the sheet part', stylesAimedAtSheet, /styles relationship points at xl\/worksheets\/sheet1.xml/],
    ['one merge over the whole sheet (A20:XFD1048576)', () => withSheet('', '<mergeCells count="1"><mergeCell ref="A20:XFD1048576"/></mergeCells>'), /merged ranges cover more than 10,000,000 cells/],
    ['more merged ranges than the limit', () => manyMerges(100_001), /more than 100,000 merged ranges/],
    ['a column definition spanning two billion columns', () => withSheet('', '', '<cols><col min="1" max="2000000000" width="9"/></cols>'), /defines columns 1 to 2000000000/],
    ['a 1 MB shared text shown by 12,000 cells', () => sharedTextReused(1024 * 1024, 12_000), /more than 128 MiB of text/],
    ['an attribute of 64 MiB', () => longAttribute(64), /attribute longer than 1 MiB/],
    ['a workbook protected with a password', encryptedWorkbook, /protected with a password/],
    ['two parts named xl/workbook.xml', duplicateWorkbookPart, /holds the part xl\/workbook.xml twice/],
    ['a sheet whose part is missing', sheetWithoutPart, /sheet "Lost" cannot be found/],
  ])('%s', { timeout: (MAX_SECONDS + 60) * 1000 }, async (_, make, reason) => {
    const { lines } = await read(make());
    const failure = firstFailure(lines);
    expect(failure, JSON.stringify(lines).slice(0, 500)).toMatchObject({ kind: 'failed', refused: true });
    expect((failure as { message: string }).message).toMatch(reason);
  });
});

describe('the reader opens what other spreadsheet programs open, as it is', () => {
  it.concurrent('finds a sheet whose relationship id has another prefix than "r"', { timeout: (MAX_SECONDS + 60) * 1000 }, async () => {
    const sheet = firstSheet(recordOf((await read(relationshipIdUnderOtherPrefix())).lines));
    expect(sheet.name).toBe('Budget 2024');
    expect(sheet.cellData?.[0]?.[0]?.v).toBe('Rent');
    expect(sheet.cellData?.[0]?.[1]?.v).toBe(1200);
  });

  it.concurrent('reads prefixed spreadsheet markup: cells, shared texts, styles, columns and merges', { timeout: (MAX_SECONDS + 60) * 1000 }, async () => {
    const sheet = firstSheet(recordOf((await read(prefixedSpreadsheetMl())).lines));
    expect(sheet.name).toBe('Data');
    expect(sheet.cellData?.[0]?.[0]?.v).toBe('Prefixed');
    expect(sheet.cellData?.[0]?.[1]?.v).toBe(3.5);
    expect(sheet.cellData?.[1]?.[0]?.f).toBe('=B1*2');
    expect(sheet.mergeData).toEqual([{ startRow: 0, endRow: 1, startColumn: 2, endColumn: 3 }]);
    expect(sheet.columnData?.[0]?.w).toBeGreaterThan(100);
  });

  it.concurrent('numbers rows and cells written without a reference after the one before', { timeout: (MAX_SECONDS + 60) * 1000 }, async () => {
    const cells = firstSheet(recordOf((await read(rowsWithoutReferences())).lines)).cellData ?? {};
    expect([cells[0]?.[0]?.v, cells[0]?.[1]?.v, cells[1]?.[0]?.v, cells[4]?.[0]?.v]).toEqual([1, 2, 3, 5]);
  });

  it.concurrent.each([
    ['a sheet holding only a chart', chartOnlySheet, 'Budget 2024', 0],
    ['a part named in code page 437', codePage437PartName, 'Budget 2024', 1],
    ['one merge over a whole column', () => withSheet('<row r="1"><c r="A1"><v>1</v></c></row><row r="2"><c r="A2"><v>2</v></c></row>', '<mergeCells count="1"><mergeCell ref="A1:A1048576"/></mergeCells>'), 'Budget 2024', 1],
    ['50,000 merged ranges', () => manyMerges(50_000), 'Budget 2024', 1],
  ])('opens %s', { timeout: (MAX_SECONDS + 60) * 1000 }, async (_, make, name, cells) => {
    const sheet = firstSheet(recordOf((await read(make())).lines));
    expect(sheet.name).toBe(name);
    const count = Object.values(sheet.cellData ?? {}).reduce((n, row) => n + Object.keys(row).length, 0);
    expect(count).toBe(cells);
  });
});
