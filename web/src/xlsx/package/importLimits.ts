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
  /** Merged ranges of all sheets together. */
  merges: 100_000,
  /** Cells covered by merged ranges, all sheets together: a merge over a whole sheet covers 17 billion. */
  mergedCells: 10_000_000,
  /** Columns that column definitions of one sheet span together (the format has 16,384). */
  columnSpans: 65_536,
  /**
   * Bytes of text the cells carry, a shared text or shared formula counted
   * at each cell that uses it: a text of 1 MB used 12,000 times is 12 GB
   * once the grid holds it.
   */
  cellText: 128 * 1024 * 1024,
  /** Bytes of one attribute value. */
  attributeBytes: 1024 * 1024,
  /** Seconds the whole read may take. */
  readSeconds: 180,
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
  badRowNumber: (sheet: string, row: string) =>
    new WorkbookRefused(`The workbook is damaged: the sheet "${sheet}" has a row numbered "${row}", which no sheet has (rows are 1 to 1,048,576).`),
  badCellReference: (sheet: string, ref: string) =>
    new WorkbookRefused(`The workbook is damaged: the sheet "${sheet}" has a cell "${ref}", which names no cell (A1 to XFD1048576).`),
  badColumnSpan: (sheet: string, min: string, max: string) =>
    new WorkbookRefused(`The workbook is damaged: the sheet "${sheet}" defines columns ${min} to ${max}, outside the sheet's 16,384 columns.`),
  tooManyColumnSpans: (sheet: string, limit: number) =>
    new WorkbookRefused(`The sheet "${sheet}" defines more than ${limit.toLocaleString('en-US')} columns in its column definitions, more than Tabrelle opens.`),
  badMerge: (sheet: string, ref: string) => new WorkbookRefused(`The workbook is damaged: the sheet "${sheet}" merges "${ref}", which is not a range of cells.`),
  tooManyMerges: (limit: number) =>
    new WorkbookRefused(`The workbook has more than ${limit.toLocaleString('en-US')} merged ranges, more than Tabrelle opens.`),
  tooManyMergedCells: (limit: number) =>
    new WorkbookRefused(`The workbook's merged ranges cover more than ${limit.toLocaleString('en-US')} cells, more than Tabrelle opens.`),
  tooMuchText: (limit: number) =>
    new WorkbookRefused(
      `The workbook's cells hold more than ${Math.round(limit / MIB).toLocaleString('en-US')} MiB of text (a shared text counted at each cell that shows it), more than Tabrelle opens.`,
    ),
  attributeTooLong: (part: string, limit: number) =>
    new WorkbookRefused(`The workbook has an attribute longer than ${Math.round(limit / MIB).toLocaleString('en-US')} MiB in its part ${part}, more than Tabrelle opens.`),
  tookTooLong: (seconds: number) =>
    new WorkbookRefused(`Reading the workbook took more than ${seconds.toLocaleString('en-US')} seconds, longer than Tabrelle waits for a workbook.`),
  noSheets: () => new WorkbookRefused('The workbook cannot be opened: none of the sheets it lists could be found in the file.'),
  missingSheet: (sheet: string) => new WorkbookRefused(`The workbook is damaged: the part of its sheet "${sheet}" cannot be found in the file.`),
  encrypted: () =>
    new WorkbookRefused(
      'The workbook is protected with a password (encrypted), which Tabrelle cannot open. Save a copy without the password in your spreadsheet program and open that.',
    ),
  duplicatePart: (part: string) => new WorkbookRefused(`The workbook is damaged: its package holds the part ${part} twice.`),
  badPartName: () => new WorkbookRefused('The workbook is damaged: a part name in its package is not valid UTF-8 text.'),
  misdirectedStyles: (part: string) =>
    new WorkbookRefused(`The workbook is damaged: its styles relationship points at ${part}, which is not a styles part.`),
};
