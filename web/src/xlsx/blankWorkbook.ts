import type { WorkbookSnapshot } from '../grid/snapshot';

export const MIN_ROWS = 10_000;
export const MIN_COLUMNS = 200;

/** The workbook every grid starts with: one empty sheet. */
export function blankWorkbookSnapshot(): WorkbookSnapshot {
  return {
    id: 'blank',
    sheets: { sheet1: { id: 'sheet1', name: 'Sheet1', rowCount: MIN_ROWS, columnCount: MIN_COLUMNS, cellData: {} } },
    sheetOrder: ['sheet1'],
  };
}
