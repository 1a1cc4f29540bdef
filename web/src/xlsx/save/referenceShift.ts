import { columnIndex, columnLetters } from './cellRef';

/** Rows or columns inserted or deleted on one sheet (0-based, before the change). */
export interface StructuralShift {
  sheet: string;
  axis: 'row' | 'col';
  at: number;
  count: number;
  remove: boolean;
}

/** Where index `i` goes, or null when it is deleted. */
function moved(i: number, s: StructuralShift): number | null {
  if (i < s.at) return i;
  if (!s.remove) return i + s.count;
  return i < s.at + s.count ? null : i - s.count;
}

/** Where the span [a, b] goes: it grows with rows inserted inside it and shrinks with rows deleted from it; null when all of it is deleted. */
export function movedSpan(a: number, b: number, s: StructuralShift): [number, number] | null {
  if (!s.remove) return [a >= s.at ? a + s.count : a, b >= s.at ? b + s.count : b];
  const end = s.at + s.count - 1;
  if (a >= s.at && b <= end) return null;
  const na = a < s.at ? a : a <= end ? s.at : a - s.count;
  const nb = b < s.at ? b : b <= end ? s.at - 1 : b - s.count;
  return [na, nb];
}

// A cell or range reference with an optional sheet, outside quoted text:
// A1, $A$1, A1:B2, 1:3, A:C, Sheet1!A1, 'My sheet'!A1:B2.
const REFERENCE =
  /("(?:[^"]|"")*")|(?<![\w.$])((?:'(?:[^']|'')+'|[A-Za-z_][\w.]*)!)?(\$?[A-Za-z]{1,3}\$?\d+(?::\$?[A-Za-z]{1,3}\$?\d+)?|\$?\d+:\$?\d+|\$?[A-Za-z]{1,3}:\$?[A-Za-z]{1,3})(?![\w(!\[])/g;

interface Part {
  col: number | null;
  row: number | null;
  colAbs: string;
  rowAbs: string;
}

function parsePart(text: string): Part | null {
  const m = /^(\$?)([A-Za-z]{1,3})?(\$?)(\d+)?$/.exec(text);
  if (!m || (!m[2] && !m[4])) return null;
  return { colAbs: m[1], col: m[2] ? columnIndex(m[2].toUpperCase()) : null, rowAbs: m[3], row: m[4] ? Number(m[4]) - 1 : null };
}

const partText = (p: Part) => (p.col !== null ? p.colAbs + columnLetters(p.col) : '') + (p.row !== null ? p.rowAbs + String(p.row + 1) : '');

/** A reference ("B2", "A1:C4", "2:5") moved by the shift; null when what it names is deleted. */
export function shiftReference(ref: string, s: StructuralShift): string | null {
  const [first, second] = ref.split(':');
  const a = parsePart(first);
  const b = second === undefined ? a : parsePart(second);
  if (!a || !b) return ref;
  const key = s.axis === 'row' ? 'row' : 'col';
  if (a[key] === null || b[key] === null) return ref; // whole columns under a row shift, and the other way round
  const span = second === undefined ? (() => {
    const i = moved(a[key]!, s);
    return i === null ? null : ([i, i] as [number, number]);
  })() : movedSpan(a[key]!, b[key]!, s);
  if (!span) return null;
  const na = { ...a, [key]: span[0] };
  const nb = { ...b, [key]: span[1] };
  return second === undefined ? partText(na) : `${partText(na)}:${partText(nb)}`;
}

function sheetOfPrefix(prefix: string): string {
  const name = prefix.slice(0, -1);
  return name.startsWith("'") ? name.slice(1, -1).replace(/''/g, "'") : name;
}

/**
 * A formula with every reference to the shifted sheet moved; `ownSheet` is
 * the sheet a reference without a sheet name belongs to (null: none, as in
 * a defined name or a chart). A reference to deleted cells becomes #REF!.
 */
export function shiftFormula(formula: string, ownSheet: string | null, s: StructuralShift): string {
  if (!/\d|:/.test(formula)) return formula;
  return formula.replace(REFERENCE, (all, quoted: string | undefined, prefix: string | undefined, ref: string) => {
    if (quoted !== undefined) return all;
    const sheet = prefix ? sheetOfPrefix(prefix) : ownSheet;
    if (sheet === null || sheet !== s.sheet) return all;
    const shifted = shiftReference(ref, s);
    return (prefix ?? '') + (shifted ?? '#REF!');
  });
}

/** A space-separated list of ranges (sqref) moved by the shift, deleted ranges left out; null when none is left. */
export function shiftSqref(sqref: string, s: StructuralShift): string | null {
  const out = sqref
    .split(/\s+/)
    .filter(Boolean)
    .map((r) => shiftReference(r, s))
    .filter((r): r is string => r !== null);
  return out.length > 0 ? out.join(' ') : null;
}

/** A sheet name as a formula writes it before "!": quoted unless it is a plain name. */
export function sheetPrefix(name: string): string {
  return /^[A-Za-z_][A-Za-z0-9_.]*$/.test(name) && !/^[A-Za-z]{1,3}\d+$/.test(name) ? `${name}!` : `'${name.replace(/'/g, "''")}'!`;
}

const SHEET_PREFIX = /("(?:[^"]|"")*")|(?<![\w.])('(?:[^']|'')+'|[A-Za-z_][\w.]*)!/g;

/** A formula with references to sheet `from` naming sheet `to` instead, or `#REF!` for a deleted sheet (`to` null). */
export function renameSheetInFormula(formula: string, from: string, to: string | null): string {
  if (formula.indexOf('!') < 0) return formula;
  let out = formula.replace(SHEET_PREFIX, (all, quoted: string | undefined, prefix: string) => {
    if (quoted !== undefined) return all;
    return sheetOfPrefix(prefix + '!') === from ? (to === null ? '\u0000' : sheetPrefix(to)) : all;
  });
  // A reference into a deleted sheet is #REF! as a whole.
  if (to === null) out = out.replace(/\u0000(\$?[A-Za-z]{0,3}\$?\d*(?::\$?[A-Za-z]{0,3}\$?\d*)?)/g, '#REF!');
  return out;
}
