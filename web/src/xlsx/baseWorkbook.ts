import ExcelJS from 'exceljs';
import type { Workbook } from 'exceljs';

// The bytes each imported workbook was read from, so that every export can
// start from the workbook exactly as it was loaded.
const loadedBytes = new WeakMap<Workbook, Uint8Array>();

export function rememberLoadedBytes(workbook: Workbook, bytes: Uint8Array): void {
  loadedBytes.set(workbook, bytes);
}

/**
 * A fresh copy of the base workbook to export over; the base itself is never
 * changed. A workbook that was not imported here is copied through a write and
 * a read.
 */
export async function freshCopyOf(base: Workbook): Promise<Workbook> {
  const bytes = loadedBytes.get(base) ?? new Uint8Array(await base.xlsx.writeBuffer());
  const copy = new ExcelJS.Workbook();
  await copy.xlsx.load(bytes.slice().buffer as ArrayBuffer);
  return copy;
}
