import { newWorkbookTab } from '../workbook/tabState';
import type { WorkbookTab } from '../workbook/records';

/** Paths of workbooks never saved; the native side keeps them in its untitled folder. */
export const UNTITLED_PREFIX = 'untitled-';

export function untitledPathFor(tabId: string): string {
  return UNTITLED_PREFIX + tabId.slice(0, 8);
}

export function isUntitledPath(path: string): boolean {
  return path.startsWith(UNTITLED_PREFIX);
}

/** A save goes through the dialog when the path is not an .xlsx file (any letter case). */
export function needsSaveDialog(path: string): boolean {
  return !path.toLowerCase().endsWith('.xlsx');
}

/** A fresh blank tab with the given id: untitled path, file name "Untitled-<4 chars>.xlsx". */
export function blankTab(id: string): WorkbookTab {
  return { ...newWorkbookTab(untitledPathFor(id)), id, filename: `Untitled-${id.slice(0, 4)}.xlsx` };
}
