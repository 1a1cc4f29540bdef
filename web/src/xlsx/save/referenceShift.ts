import { columnIndex, columnLetters } from './cellRef';

/**
 * Rows or columns inserted, deleted or moved on one sheet (0-based, before
 * the change). A move takes the `count` rows from `at` and puts them before
 * row `to` (counted before the move), as the grid's own move does.
 */
export type StructuralShift = { sheet: string; axis: 'row' | 'col'; at: number; count: number } & (
  | { kind: 'insert' | 'remove' }
  | { kind: 'move'; to: number }
);

type Run = [number, number];

// The runs of [a, b] a move carries by one offset each: the moved block, the
// rows it passes (which close up behind it) and the rest.
function movedRuns(a: number, b: number, s: StructuralShift & { kind: 'move' }): Run[] {
  const end = s.at + s.count; // first index after the block
  if (s.to >= s.at && s.to <= end) return [[a, b]]; // onto itself
  const forward = s.to > end;
  const regions: { from: number; to: number; by: number }[] = forward
    ? [
        { from: s.at, to: end - 1, by: s.to - end },
        { from: end, to: s.to - 1, by: -s.count },
      ]
    : [
        { from: s.at, to: end - 1, by: s.to - s.at },
        { from: s.to, to: s.at - 1, by: s.count },
      ];
  const runs: Run[] = [];
  let rest: Run[] = [[a, b]];
  for (const r of regions) {
    const next: Run[] = [];
    for (const [x, y] of rest) {
      const lo = Math.max(x, r.from);
      const hi = Math.min(y, r.to);
      if (lo > hi) {
        next.push([x, y]);
        continue;
      }
      runs.push([lo + r.by, hi + r.by]);
      if (x < lo) next.push([x, lo - 1]);
      if (hi < y) next.push([hi + 1, y]);
    }
    rest = next;
  }
  runs.push(...rest);
  runs.sort((p, q) => p[0] - q[0]);
  // Neighbouring runs join again (a block moved next to where it was).
  const joined: Run[] = [];
  for (const run of runs) {
    const last = joined.at(-1);
    if (last && run[0] <= last[1] + 1) last[1] = Math.max(last[1], run[1]);
    else joined.push([...run]);
  }
  return joined;
}

/** Where index `i` goes, or null when it is deleted. */
export function movedIndex(i: number, s: StructuralShift): number | null {
  if (s.kind === 'move') return movedRuns(i, i, s)[0]![0];
  if (i < s.at) return i;
  if (s.kind === 'insert') return i + s.count;
  return i < s.at + s.count ? null : i - s.count;
}

/**
 * The spans [a, b] goes to: one span that grows with rows inserted inside it
 * and shrinks with rows deleted from it; under a move, each part of it that
 * moves by its own offset. Empty when all of it is deleted.
 */
export function movedSpans(a: number, b: number, s: StructuralShift): Run[] {
  if (s.kind === 'move') return movedRuns(a, b, s);
  if (s.kind === 'insert') return [[a >= s.at ? a + s.count : a, b >= s.at ? b + s.count : b]];
  const end = s.at + s.count - 1;
  if (a >= s.at && b <= end) return [];
  const na = a < s.at ? a : a <= end ? s.at : a - s.count;
  const nb = b < s.at ? b : b <= end ? s.at - 1 : b - s.count;
  return [[na, nb]];
}

/**
 * Where the span [a, b] goes as one span (under a move, the span covering
 * every part of it, so that a range keeps every cell it named); null when all
 * of it is deleted.
 */
export function movedSpan(a: number, b: number, s: StructuralShift): Run | null {
  const spans = movedSpans(a, b, s);
  return spans.length === 0 ? null : [spans[0]![0], spans.at(-1)![1]];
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

// The parts a reference ("B2", "A1:C4", "2:5") is moved to: one, or under a
// move one for each run of it; `whole` joins the runs into one reference.
function shiftedReferences(ref: string, s: StructuralShift, whole: boolean): string[] {
  const [first, second] = ref.split(':');
  const a = parsePart(first);
  const b = second === undefined ? a : parsePart(second);
  if (!a || !b) return [ref];
  const key = s.axis === 'row' ? 'row' : 'col';
  if (a[key] === null || b[key] === null) return [ref]; // whole columns under a row shift, and the other way round
  if (second === undefined) {
    const i = movedIndex(a[key]!, s);
    return i === null ? [] : [partText({ ...a, [key]: i })];
  }
  const spans = whole ? [movedSpan(a[key]!, b[key]!, s)].filter((x): x is Run => x !== null) : movedSpans(a[key]!, b[key]!, s);
  return spans.map(([x, y]) => `${partText({ ...a, [key]: x })}:${partText({ ...b, [key]: y })}`);
}

/** A reference ("B2", "A1:C4", "2:5") moved by the shift; null when what it names is deleted. */
export function shiftReference(ref: string, s: StructuralShift): string | null {
  return shiftedReferences(ref, s, true)[0] ?? null;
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

/**
 * A space-separated list of ranges (sqref) moved by the shift, deleted ranges
 * left out and ranges a move parts split in pieces; null when none is left.
 */
export function shiftSqref(sqref: string, s: StructuralShift): string | null {
  const out = sqref
    .split(/\s+/)
    .filter(Boolean)
    .flatMap((r) => shiftedReferences(r, s, false));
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
