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

/**
 * Where the save dialog starts: a workbook that has a file (one the save
 * cannot overwrite in place, such as `.xlsm`) is offered as an `.xlsx` of the
 * same name in its own folder; a never-saved one by its name alone.
 */
export function saveDialogDefault(tab: Pick<WorkbookTab, 'path' | 'filename'>): string {
  if (isUntitledPath(tab.path)) return tab.filename;
  if (!needsSaveDialog(tab.path)) return tab.path;
  const slash = tab.path.lastIndexOf('/');
  const name = tab.path.slice(slash + 1);
  const dot = name.lastIndexOf('.');
  const stem = dot > 0 ? name.slice(0, dot) : name;
  return `${tab.path.slice(0, slash + 1)}${stem}.xlsx`;
}

/** A fresh blank tab with the given id: untitled path, file name "Untitled-<4 chars>.xlsx". */
export function blankTab(id: string): WorkbookTab {
  return { ...newWorkbookTab(untitledPathFor(id)), id, filename: `Untitled-${id.slice(0, 4)}.xlsx` };
}
