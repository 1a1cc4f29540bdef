/**
 * What one workbook may cost to open. Each is far above any workbook a person
 * keeps (the sheet format itself stops at 1,048,576 rows), and each bounds the
 * work a crafted file can cause before it is refused.
 */
export const IMPORT_LIMITS = {
  /** Bytes of all parts together once inflated. */
  inflatedBytes: 512 * 1024 * 1024,
  /** Entries in the archive. */
  parts: 10_000,
  /** Sheets listed by the workbook. */
  sheets: 1_000,
  /** Rows of one sheet: the format's own maximum. */
  rowsPerSheet: 1_048_576,
  /** Cells of all sheets together. */
  cells: 5_000_000,
} as const;

export type ImportLimits = { -readonly [K in keyof typeof IMPORT_LIMITS]: number };

/** A file refused before or while it was read; the message says why, for the person. */
export class WorkbookRefused extends Error {
  // The toast shows it as the page's other errors ("Error: …").
  constructor(message: string) {
    super(message);
  }
}

const MIB = 1024 * 1024;
export const refusals = {
  notZip: () => new WorkbookRefused('The file is not an Excel workbook (.xlsx): it is not a zip package.'),
  noWorkbook: () =>
    new WorkbookRefused('The file is not an Excel workbook (.xlsx): the package has no workbook part (xl/workbook.xml).'),
  damaged: (part: string) => new WorkbookRefused(`The workbook is damaged: its part ${part} cannot be read.`),
  tooManyParts: (limit: number) => new WorkbookRefused(`The workbook has more than ${limit.toLocaleString('en-US')} parts, more than Tabrelle opens.`),
  tooLarge: (limit: number) =>
    new WorkbookRefused(`The workbook inflates to more than ${Math.round(limit / MIB).toLocaleString('en-US')} MiB, more than Tabrelle opens.`),
  tooManySheets: (limit: number) => new WorkbookRefused(`The workbook has more than ${limit.toLocaleString('en-US')} sheets, more than Tabrelle opens.`),
  tooManyRows: (sheet: string, limit: number) =>
    new WorkbookRefused(`The sheet "${sheet}" has more than ${limit.toLocaleString('en-US')} rows, more than a workbook can hold.`),
  tooManyCells: (limit: number) =>
    new WorkbookRefused(`The workbook has more than ${limit.toLocaleString('en-US')} cells, more than Tabrelle opens.`),
};
