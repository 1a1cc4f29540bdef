import type { CellValue } from 'exceljs';
import { CELL_TYPE, dateToSerial } from '../grid/cellValues';
import type { GridCell } from '../grid/snapshot';

type Scalar = string | number | boolean;

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null;
}

function richTextOf(value: unknown): string | null {
  if (isRecord(value) && Array.isArray(value.richText)) {
    return value.richText.map((run: { text?: unknown }) => String(run?.text ?? '')).join('');
  }
  return null;
}

/**
 * A formula's cached result as the grid holds it. A date result (the kit gives
 * one under a date format) is kept as its serial number, as the file stores it.
 */
function cachedResult(result: unknown): Scalar | undefined {
  if (result === undefined || result === null) return undefined;
  if (result instanceof Date) return dateToSerial(result);
  if (isRecord(result) && 'error' in result) return String(result.error);
  if (typeof result === 'object') return JSON.stringify(result);
  return result as Scalar;
}

// The grid cell of a plain value, with its type given: without one the grid
// takes a text such as "007" for a number.
function typed(v: Scalar): GridCell {
  const t = typeof v === 'string' ? CELL_TYPE.string : typeof v === 'boolean' ? CELL_TYPE.boolean : CELL_TYPE.number;
  return { v, t };
}

/**
 * The grid cell for a file cell's value. `formula` is the cell's formula as the
 * kit resolves it (for a shared formula, translated to this cell), `result`
 * its cached result as the kit reads it. A date is
 * kept as the file stores it, a serial number: the cell's date number format
 * (carried in its style) makes the grid show and compute it as a date.
 */
export function cellValueToGrid(value: CellValue | undefined, formula?: string, result?: unknown): GridCell {
  if (isRecord(value) && ('formula' in value || 'sharedFormula' in value)) {
    const text = formula ?? (value as { formula?: string }).formula ?? (value as { sharedFormula?: string }).sharedFormula;
    const cell: GridCell = { f: '=' + String(text ?? '') };
    // The kit's cell value leaves out a result of 0, false or empty text; the
    // caller passes the cell's own result where it has it.
    const v = cachedResult(result !== undefined ? result : (value as { result?: unknown }).result);
    if (v !== undefined) cell.v = v;
    return cell;
  }
  const rich = richTextOf(value);
  if (rich !== null) return typed(rich);
  if (isRecord(value) && 'hyperlink' in value) {
    const text = (value as { text?: unknown }).text;
    const shown = richTextOf(text) ?? (text === undefined || text === null || text === '' ? undefined : String(text));
    return typed(shown ?? String((value as { hyperlink: unknown }).hyperlink));
  }
  if (isRecord(value) && 'error' in value) return { v: String((value as { error: unknown }).error) };
  if (value instanceof Date) return typed(dateToSerial(value));
  if (value === null || value === undefined) return {};
  if (typeof value === 'object') return typed(JSON.stringify(value));
  return typed(value as Scalar);
}
