import { areaText, MAX_COLUMNS, MAX_ROWS, parseArea, sameSheetName, sheetPrefixText, type Area, type SheetPrefix } from '../formula/formulaTokens';
import { rewriteTokens } from '../formula/formulaRewrite';

export { offsetFormula } from '../formula/formulaRewrite';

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

/** How many rows (columns) a sheet has on the shift's axis. */
const limitOf = (s: StructuralShift) => (s.axis === 'row' ? MAX_ROWS : MAX_COLUMNS);

/** Where index `i` goes, or null when it is deleted or pushed past the sheet's last row (column). */
export function movedIndex(i: number, s: StructuralShift): number | null {
  if (s.kind === 'move') return movedRuns(i, i, s)[0]![0];
  if (i < s.at) return i;
  if (s.kind === 'insert') return i + s.count < limitOf(s) ? i + s.count : null;
  return i < s.at + s.count ? null : i - s.count;
}

/**
 * The spans [a, b] goes to: one span that grows with rows inserted inside it
 * (up to the sheet's last row) and shrinks with rows deleted from it; under a
 * move, each part of it that moves by its own offset. Empty when all of it is
 * deleted or pushed past the sheet's edge.
 */
export function movedSpans(a: number, b: number, s: StructuralShift): Run[] {
  if (s.kind === 'move') return movedRuns(a, b, s);
  if (s.kind === 'insert') {
    const last = limitOf(s) - 1;
    const na = a >= s.at ? a + s.count : a;
    const nb = Math.min(last, b >= s.at ? b + s.count : b);
    return na > last ? [] : [[na, nb]];
  }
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

/** Shifts made one after the other; each names its sheet. */
export type Shifts = StructuralShift | readonly StructuralShift[];

/** The shifts as a list. */
export const listOf = (shifts: Shifts): readonly StructuralShift[] => ('sheet' in shifts ? [shifts] : shifts);

const bySheetCache = new WeakMap<readonly StructuralShift[], Map<string, StructuralShift[]>>();

/** The shifts that act on a sheet, in their order. */
export function shiftsOn(shifts: Shifts, sheet: string): StructuralShift[] {
  const list = listOf(shifts);
  if (list.length === 1) return sameSheetName(list[0]!.sheet, sheet) ? [list[0]!] : [];
  let bySheet = bySheetCache.get(list);
  if (!bySheet) bySheetCache.set(list, (bySheet = new Map()));
  const key = sheet.toUpperCase();
  let found = bySheet.get(key);
  if (!found) bySheet.set(key, (found = list.filter((s) => sameSheetName(s.sheet, sheet))));
  return found;
}

/**
 * The same shifts with neighbours that act as one joined: rows (columns)
 * inserted where earlier ones of the same sheet were inserted, or deleted
 * where earlier ones were deleted, are one insert (delete) of them all.
 */
export function composedShifts(shifts: readonly StructuralShift[]): StructuralShift[] {
  const out: StructuralShift[] = [];
  for (const s of shifts) {
    const last = out.at(-1);
    if (last && last.sheet === s.sheet && last.axis === s.axis && last.kind === s.kind) {
      if (s.kind === 'insert' && s.at >= last.at && s.at <= last.at + last.count) {
        out[out.length - 1] = { ...last, count: last.count + s.count };
        continue;
      }
      if (s.kind === 'remove' && s.at === last.at) {
        out[out.length - 1] = { ...last, count: last.count + s.count };
        continue;
      }
    }
    out.push(s);
  }
  return out;
}

/** Where a cell goes through the shifts of its sheet (given in order); null when it is deleted. */
export function placeThrough(row: number, col: number, shifts: readonly StructuralShift[]): [number, number] | null {
  let r: number | null = row;
  let c: number | null = col;
  for (const s of shifts) {
    if (s.axis === 'row') r = movedIndex(r, s);
    else c = movedIndex(c, s);
    if (r === null || c === null) return null;
  }
  return [r, c];
}

// The areas an area is moved to: one, or under a move one for each run of it;
// `whole` joins the runs into one area. Whole columns under a row shift (and
// whole rows under a column shift) stay as they are.
function shiftedAreasBy(area: Area, s: StructuralShift, whole: boolean): Area[] {
  const key = s.axis === 'row' ? 'row' : 'col';
  const first = area.first[key];
  const last = area.last ? area.last[key] : first;
  if (first === null || last === null) return [area];
  if (!area.last) {
    const i = movedIndex(first, s);
    return i === null ? [] : [{ first: { ...area.first, [key]: i }, last: null }];
  }
  const [lo, hi] = first <= last ? [first, last] : [last, first];
  const spans = whole ? [movedSpan(lo, hi, s)].filter((x): x is Run => x !== null) : movedSpans(lo, hi, s);
  return spans.map(([x, y]) => ({ first: { ...area.first, [key]: x }, last: { ...area.last!, [key]: y } }));
}

// The same through shifts of one sheet made one after the other.
function shiftedAreas(area: Area, shifts: Shifts, whole: boolean): Area[] {
  let areas = [area];
  for (const s of listOf(shifts)) areas = areas.flatMap((a) => shiftedAreasBy(a, s, whole));
  return areas;
}

/** A reference ("B2", "A1:C4", "2:5") moved by the shifts (of its sheet); null when what it names is deleted. */
export function shiftReference(ref: string, s: Shifts): string | null {
  const area = parseArea(ref);
  if (!area) return ref;
  const moved = shiftedAreas(area, s, true)[0];
  return moved ? areaText(moved) : null;
}

/** The one sheet a prefix names in this workbook, or null (another workbook, or several sheets). */
function singleSheetOf(prefix: SheetPrefix): string | null {
  if (prefix.book !== null) return null;
  return prefix.last === null || sameSheetName(prefix.first, prefix.last) ? prefix.first : null;
}

/**
 * A formula with every reference to the shifted sheet moved; `ownSheet` is
 * the sheet a reference without a sheet name belongs to (null: none, as in
 * a defined name or a chart). A reference to deleted cells, or pushed past
 * the sheet's edge, becomes #REF!. String literals, structured references,
 * other workbooks and 3-D references over several sheets stay as written.
 */
export function shiftFormula(formula: string, ownSheet: string | null, s: Shifts): string {
  const all = listOf(s);
  return rewriteTokens(formula, (t) => {
    if (t.kind !== 'reference') return undefined;
    const sheet = t.sheet ? singleSheetOf(t.sheet) : ownSheet;
    if (sheet === null) return undefined;
    const here = all.length === 1 ? (sameSheetName(sheet, all[0]!.sheet) ? all : []) : shiftsOn(all, sheet);
    if (here.length === 0) return undefined;
    const moved = shiftedAreas(t.area, here, true)[0];
    if (moved && areaText(moved) === areaText(t.area)) return undefined;
    return (t.sheet?.text ?? '') + (moved ? areaText(moved) : '#REF!');
  });
}

/**
 * A space-separated list of ranges (sqref) moved by the shift, deleted ranges
 * left out and ranges a move parts split in pieces; null when none is left.
 */
export function shiftSqref(sqref: string, s: Shifts): string | null {
  const out: string[] = [];
  for (const ref of sqref.split(' ')) {
    if (ref === '') continue;
    const area = parseArea(ref);
    if (!area) out.push(ref);
    else out.push(...shiftedAreas(area, s, false).map(areaText));
  }
  return out.length > 0 ? out.join(' ') : null;
}

/** A sheet name as a formula writes it before "!": quoted unless it is a plain name. */
export function sheetPrefix(name: string): string {
  return sheetPrefixText(name);
}

/**
 * A formula with references to sheet `from` naming sheet `to` instead, or
 * `#REF!` for a deleted sheet (`to` null). A 3-D reference whose first or last
 * sheet is deleted keeps the sheets between, given the workbook's sheet order
 * before the deletion (`order`).
 */
export function renameSheetInFormula(formula: string, from: string, to: string | null, order: string[] = []): string {
  if (formula.indexOf('!') < 0) return formula;
  return rewriteTokens(formula, (t) => {
    if ((t.kind !== 'reference' && t.kind !== 'name' && t.kind !== 'error') || !t.sheet || t.sheet.book !== null) return undefined;
    const p = t.sheet;
    const rest = t.text.slice(p.text.length);
    let first: string | null = p.first;
    let last: string | null = p.last;
    const hitsFirst = sameSheetName(first, from);
    const hitsLast = last !== null && sameSheetName(last, from);
    if (!hitsFirst && !hitsLast) return undefined;
    if (to !== null) return sheetPrefixText(hitsFirst ? to : first, last === null ? null : hitsLast ? to : last) + rest;
    if (last === null || (hitsFirst && hitsLast)) return '#REF!';
    // The deleted end moves one sheet inwards.
    const i = order.findIndex((n) => sameSheetName(n, first!));
    const j = order.findIndex((n) => sameSheetName(n, last!));
    if (i < 0 || j < 0 || Math.abs(j - i) < 1) return '#REF!';
    const step = j > i ? 1 : -1;
    if (hitsFirst) first = order[i + step]!;
    else last = order[j - step]!;
    return sheetPrefixText(first, sameSheetName(first, last!) ? null : last) + rest;
  });
}
