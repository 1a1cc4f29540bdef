/**
 * How the grid holds a cell's value and how others read it. The grid keeps a
 * date as the file does (a serial number with a date number format) so that
 * it shows and computes as a date; whoever reads values as data (the agent)
 * gets the date as ISO 8601 text, as the xlsx kit reads such a cell.
 */
import type { CellScalar } from '../workbook/records';
import type { GridCell, GridStyle, WorkbookSnapshot } from './snapshot';

/** The grid kit's cell value types. */
export const CELL_TYPE = { string: 1, number: 2, boolean: 3 } as const;

const MS_PER_DAY = 24 * 60 * 60 * 1000;
// Serial number of 1970-01-01 in the 1900 date system.
const UNIX_EPOCH_SERIAL = 25569;

/**
 * Whether a number format shows a date or time. The same reading as the xlsx
 * kit's, so that a cell reads as a date here exactly when the kit would give a
 * date for it: text in quotes and [..] sections do not count.
 */
export function isDateFormat(pattern: unknown): boolean {
  if (typeof pattern !== 'string' || pattern === '') return false;
  const bare = pattern.replace(/\[[^\]]*]/g, '').replace(/"[^"]*"/g, '');
  return /[ymdhMsb]+/.test(bare);
}

/** The serial number (1900 date system) of a moment, as the xlsx kit computes it. */
export function dateToSerial(date: Date): number {
  return UNIX_EPOCH_SERIAL + date.getTime() / MS_PER_DAY;
}

/** The moment of a serial number (1900 date system) as the xlsx kit reads it, or null beyond what a date holds. */
export function serialToDate(serial: number): Date | null {
  const date = new Date(Math.round((serial - UNIX_EPOCH_SERIAL) * MS_PER_DAY));
  return Number.isNaN(date.getTime()) ? null : date;
}

/** A value as data: a number under a date format reads as the ISO 8601 text (UTC, milliseconds) of its date. */
export function valueAsData(value: CellScalar, numberFormat: unknown): CellScalar {
  if (typeof value !== 'number' || !isDateFormat(numberFormat)) return value;
  return serialToDate(value)?.toISOString() ?? value;
}

/** A cell's style record: its own, or the snapshot's style of that id. */
export function styleOfCell(snapshot: Pick<WorkbookSnapshot, 'styles'> | null | undefined, cell: GridCell): GridStyle | null {
  const s = cell.s;
  if (typeof s === 'string') {
    const styles = snapshot?.styles as Record<string, GridStyle | null> | undefined;
    return styles?.[s] ?? null;
  }
  return s ?? null;
}

/** The number format pattern of a snapshot cell, or null. */
export function numberFormatOfCell(snapshot: Pick<WorkbookSnapshot, 'styles'> | null | undefined, cell: GridCell): string | null {
  const pattern = styleOfCell(snapshot, cell)?.n?.pattern;
  return typeof pattern === 'string' && pattern !== '' ? pattern : null;
}

/** A snapshot cell's stored value in its own type: the grid keeps a boolean as 1 or 0 with the boolean type. */
export function scalarOfCell(cell: GridCell): CellScalar {
  const v = cell.v;
  if (v === undefined || v === null) return null;
  if (cell.t === CELL_TYPE.boolean && typeof v !== 'boolean') return v === 1 || v === '1' || v === 'TRUE';
  return v;
}

/** A snapshot cell's value as the agent reads it (booleans as booleans, dates as ISO text). */
export function snapshotValueAsData(snapshot: Pick<WorkbookSnapshot, 'styles'> | null | undefined, cell: GridCell): CellScalar {
  return valueAsData(scalarOfCell(cell), numberFormatOfCell(snapshot, cell));
}
