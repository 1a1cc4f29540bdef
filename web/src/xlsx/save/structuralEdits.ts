import { attr, escapeXml, unescapeXml, withAttr } from '../package/packageXml';
import { cellKey, COLUMNS_PER_ROW, type BaseCell } from './baseline';
import { cellRef, parseCellRef } from './cellRef';
import { formulaElement, withOwnFormula } from './cellXml';
import { movedIndex, movedSpans, shiftFormula, shiftReference, shiftSqref, type StructuralShift } from './referenceShift';

/** The package's parts as text, read once and changed in place by the edits before the save writes them. */
export interface PartTexts {
  get(path: string): string | null;
  set(path: string, xml: string): void;
  /** Paths of every part in the package. */
  paths(): string[];
  /** Package paths of the parts a part relates to, with their relationship types. */
  related(path: string): { type: string; path: string }[];
}

/** A cell's formula as the grid holds it ("" for none), looked up by sheet, row and column before the shift. */
export type FormulaAt = (sheet: string, row: number, col: number) => string;

function isSharedFormula(cell: string): boolean {
  const f = formulaElement(cell);
  return f !== null && attr(f.slice(0, f.indexOf('>') + 1), 't') === 'shared';
}

const FORMULA_ELEMENT = /(<(?:\w+:)?f\b)([^>]*?)(\/>|>([\s\S]*?)(<\/(?:\w+:)?f>))/g;

// A cell's formula elements (and their "ref" spans) with references moved.
function shiftFormulas(xml: string, ownSheet: string, s: StructuralShift): string {
  if (xml.indexOf('<f') < 0 && xml.indexOf(':f') < 0) return xml;
  return xml.replace(FORMULA_ELEMENT, (_, open: string, attrs: string, rest: string, text?: string, close?: string) => {
    let tag = `${open}${attrs}>`;
    const ref = attr(tag, 'ref');
    if (ref) tag = withAttr(tag, 'ref', shiftReference(ref, s) ?? ref);
    if (text === undefined) return tag.slice(0, -1) + rest;
    return tag + escapeXml(shiftFormula(unescapeXml(text), ownSheet, s)) + close;
  });
}

// The elements `pattern` finds in `xml` put in the order of their indices, in
// the places they took (what stands between them stays where it was).
function inIndexOrder(xml: string, pattern: RegExp, indexOf: (element: string) => number): string {
  const elements = [...xml.matchAll(pattern)];
  const sorted = elements.map((m) => m[0]).sort((a, b) => indexOf(a) - indexOf(b));
  let out = '';
  let last = 0;
  elements.forEach((m, i) => {
    out += xml.slice(last, m.index) + sorted[i];
    last = m.index! + m[0].length;
  });
  return out + xml.slice(last);
}

// The shifted sheet's rows and cells renumbered (deleted ones dropped), and its formulas moved.
function shiftSheetData(xml: string, own: string, s: StructuralShift, isShifted: boolean, formulaAt: FormulaAt): string {
  const open = xml.search(/<(?:\w+:)?sheetData[\s>]/);
  const end = xml.search(/<\/(?:\w+:)?sheetData>/);
  if (open < 0 || end < 0) return xml;
  const head = xml.slice(0, open);
  const body = xml.slice(open, end);
  const tail = xml.slice(end);
  const ROW = /<(?:\w+:)?row\b[^>]*?(?:\/>|>[\s\S]*?<\/(?:\w+:)?row>)/g;
  const rows = body.replace(ROW, (row) => {
    if (!isShifted) return shiftFormulas(row, own, s);
    const tagEnd = row.indexOf('>') + 1;
    const r = Number(attr(row.slice(0, tagEnd), 'r')) - 1;
    let newRow = r;
    if (s.axis === 'row') {
      const m = movedIndex(r, s);
      if (m === null) return '';
      newRow = m;
    }
    let out = s.axis === 'row' ? withAttr(row.slice(0, tagEnd), 'r', String(newRow + 1)) + row.slice(tagEnd) : row;
    out = out.replace(/<(?:\w+:)?c\b[^>]*?(?:\/>|>[\s\S]*?<\/(?:\w+:)?c>)/g, (cell) => {
      const cellTagEnd = cell.indexOf('>') + 1;
      const ref = parseCellRef(attr(cell.slice(0, cellTagEnd), 'r') ?? '');
      if (!ref) return shiftFormulas(cell, own, s);
      let col = ref.col;
      if (s.axis === 'col') {
        const m = movedIndex(col, s);
        if (m === null) return '';
        col = m;
      }
      let moved = withAttr(cell.slice(0, cellTagEnd), 'r', cellRef(newRow, col)) + cell.slice(cellTagEnd);
      // A shared formula reads relative to the cell it is shared from, which a
      // move may take away or put elsewhere: the cell gets its formula in full.
      if (s.kind === 'move' && isSharedFormula(moved)) {
        const formula = formulaAt(own, r, ref.col);
        if (formula) moved = withOwnFormula(moved, formula);
      }
      return shiftFormulas(moved, own, s);
    });
    if (s.axis === 'col') out = withAttr(out, 'spans', null);
    if (s.axis === 'col' && s.kind === 'move') out = inIndexOrder(out, /<(?:\w+:)?c\b[^>]*?(?:\/>|>[\s\S]*?<\/(?:\w+:)?c>)/g, (cell) => parseCellRef(attr(cell.slice(0, cell.indexOf('>') + 1), 'r') ?? '')?.col ?? -1);
    return out;
  });
  // A move changes the order of rows (or of a row's cells), which the file keeps ascending.
  if (isShifted && s.axis === 'row' && s.kind === 'move') return head + inIndexOrder(rows, ROW, (row) => Number(attr(row.slice(0, row.indexOf('>') + 1), 'r'))) + tail;
  return head + rows + tail;
}

// Reference attributes and formulas of the sheet's other elements.
function shiftSheetElements(xml: string, own: string, s: StructuralShift): string {
  const dataEnd = xml.search(/<\/(?:\w+:)?sheetData>/);
  const dataStart = xml.search(/<(?:\w+:)?sheetData[\s>/]/);
  if (dataStart < 0) return xml;
  const shiftAttrs = (part: string) =>
    part
      .replace(/<[A-Za-z][^>]*\s(?:ref|sqref)="[^"]*"[^>]*>/g, (tag) => {
        let out = tag;
        for (const name of ['ref', 'sqref']) {
          const value = attr(out, name);
          if (value === null) continue;
          const moved = name === 'ref' ? shiftReference(value, s) : shiftSqref(value, s);
          // Merged ranges and links on deleted cells go with them; other elements keep what they had.
          if (moved === null && /^<(?:\w+:)?(?:mergeCell|hyperlink)\b/.test(out) && out.endsWith('/>')) return '';
          if (moved !== null) out = withAttr(out, name, moved);
        }
        return out;
      })
      .replace(/(<(?:\w+:)?(?:formula|formula1|formula2|f)>)([\s\S]*?)(<\/)/g, (_, a: string, text: string, b: string) => a + escapeXml(shiftFormula(unescapeXml(text), own, s)) + b)
      .replace(/(<xm:sqref>)([^<]*)(<\/xm:sqref>)/g, (all, a: string, text: string, b: string) => {
        const moved = shiftSqref(text, s);
        return moved === null ? all : a + moved + b;
      });
  let head = xml.slice(0, dataStart);
  let tail = dataEnd < 0 ? '' : xml.slice(dataEnd);
  head = shiftAttrs(head);
  if (s.axis === 'col') head = shiftColumns(head, s);
  tail = shiftBreaks(shiftAttrs(tail), s);
  return head + xml.slice(dataStart, dataEnd < 0 ? undefined : dataEnd) + tail;
}

// Column widths and looks go with their columns; under a move a column range
// parts into a range for each piece of it, and the ranges are put in order again.
function shiftColumns(head: string, s: StructuralShift): string {
  const COL = /<(?:\w+:)?col\b[^>]*\/>/g;
  const out = head.replace(COL, (tag) => {
    const min = Number(attr(tag, 'min')) - 1;
    const max = Number(attr(tag, 'max')) - 1;
    return movedSpans(min, max, s)
      .map(([a, b]) => withAttr(withAttr(tag, 'min', String(a + 1)), 'max', String(b + 1)))
      .join('');
  });
  return s.kind === 'move' ? inIndexOrder(out, COL, (tag) => Number(attr(tag, 'min'))) : out;
}

// Manual page breaks: a break stands before the row (column) it names by
// number, which is the 0-based index of the first row of the next page. It
// goes with that row, and goes when that row is deleted.
function shiftBreaks(xml: string, s: StructuralShift): string {
  const name = s.axis === 'row' ? 'rowBreaks' : 'colBreaks';
  return xml.replace(new RegExp(`<((?:\\w+:)?)${name}\\b[^>]*?(?:/>|>([\\s\\S]*?)</(?:\\w+:)?${name}>)`, 'g'), (element, ns: string, body?: string) => {
    if (body === undefined) return element;
    const breaks: { at: number; tag: string }[] = [];
    for (const [tag] of body.matchAll(/<(?:\w+:)?brk\b[^>]*\/>/g)) {
      const id = Number(attr(tag, 'id') ?? '0');
      const at = Number.isInteger(id) ? movedIndex(id, s) : null;
      if (at !== null && at > 0) breaks.push({ at, tag: withAttr(tag, 'id', String(at)) });
    }
    if (breaks.length === 0) return '';
    breaks.sort((a, b) => a.at - b.at);
    const manual = breaks.filter((b) => /\sman="(?:1|true)"/.test(b.tag)).length;
    let open = element.slice(0, element.indexOf('>') + 1);
    if (attr(open, 'count') !== null) open = withAttr(open, 'count', String(breaks.length));
    if (attr(open, 'manualBreakCount') !== null) open = withAttr(open, 'manualBreakCount', String(manual));
    return `${open}${breaks.map((b) => b.tag).join('')}</${ns}${name}>`;
  });
}

// Anchors of drawings (charts, pictures) and of comment boxes on the shifted sheet.
function shiftAnchors(xml: string, s: StructuralShift): string {
  const tag = s.axis === 'row' ? 'row' : 'col';
  // An anchor in deleted rows keeps to the row after them.
  const moveIndex = (i: number) => movedIndex(i, s) ?? s.at;
  const index = new RegExp(`(<(?:\\w+:)?${tag}>)(\\d+)(</(?:\\w+:)?${tag}>)`);
  // A drawing's two corners (from, to) move each with its row; should a move
  // put them the wrong way round, the drawing spans from the one to the other.
  let out = xml.replace(/(<(\w+:)?from>[\s\S]*?<\/\2from>)(\s*<\2to>[\s\S]*?<\/\2to>)?/g, (_, from: string, _ns, to?: string) => {
    const f = index.exec(from);
    const t = to === undefined ? null : index.exec(to);
    if (!f) return from + (to ?? '');
    let [nf, nt] = [moveIndex(Number(f[2])), t ? moveIndex(Number(t[2])) : 0];
    if (t && nt < nf) [nf, nt] = [nt, nf];
    const put = (text: string, n: number) => text.replace(index, (__, a: string, ___, b: string) => a + n + b);
    return put(from, nf) + (to === undefined ? '' : t ? put(to, nt) : to);
  });
  // Legacy comment boxes: the cell (x:Row / x:Column) and the box's anchor.
  const vmlTag = s.axis === 'row' ? 'Row' : 'Column';
  out = out.replace(new RegExp(`(<(?:\\w+:)?${vmlTag}>)(\\d+)(</(?:\\w+:)?${vmlTag}>)`, 'g'), (_, a: string, n: string, b: string) => a + moveIndex(Number(n)) + b);
  out = out.replace(/(<(?:\w+:)?Anchor>)([^<]*)(<\/(?:\w+:)?Anchor>)/g, (_, a: string, text: string, b: string) => {
    const v = text.split(',').map((p) => Number(p.trim()));
    if (v.length !== 8 || v.some(Number.isNaN)) return a + text + b;
    const [first, second] = s.axis === 'row' ? [2, 6] : [0, 4];
    [v[first], v[second]] = [moveIndex(v[first]), moveIndex(v[second])];
    if (v[second] < v[first]) [v[first], v[second]] = [v[second], v[first]];
    return a + v.join(', ') + b;
  });
  return out;
}

/**
 * Applies rows or columns inserted or deleted on one sheet to the package:
 * its cells, merged ranges, conditional formats, validations, links, filter,
 * columns, tables, comments and drawing anchors move with them, and so do the
 * references to it in every sheet's formulas, the defined names and the
 * charts. `sheetPaths` maps sheet names to their parts.
 */
export function applyStructuralShift(parts: PartTexts, workbookPath: string, sheetPaths: Map<string, string>, s: StructuralShift, formulaAt: FormulaAt): void {
  const path = sheetPaths.get(s.sheet);
  if (!path) return;
  for (const [name, sheetPath] of sheetPaths) {
    const xml = parts.get(sheetPath);
    if (xml === null) continue;
    const isShifted = sheetPath === path;
    if (!isShifted && xml.indexOf(s.sheet) < 0) continue;
    let out = shiftSheetData(xml, name, s, isShifted, formulaAt);
    if (isShifted) out = shiftSheetElements(out, name, s);
    parts.set(sheetPath, out);
  }
  const workbook = parts.get(workbookPath);
  if (workbook !== null && workbook.indexOf(s.sheet) >= 0) {
    parts.set(
      workbookPath,
      workbook.replace(/(<(?:\w+:)?definedName\b[^>]*>)([\s\S]*?)(<\/(?:\w+:)?definedName>)/g, (_, a: string, text: string, b: string) => a + escapeXml(shiftFormula(unescapeXml(text), null, s)) + b),
    );
  }
  for (const rel of parts.related(path)) {
    const xml = parts.get(rel.path);
    if (xml === null) continue;
    if (rel.type.endsWith('/table')) {
      parts.set(rel.path, xml.replace(/\sref="([^"]*)"/g, (_, v: string) => ` ref="${shiftReference(v, s) ?? v}"`));
    } else if (rel.type.endsWith('/comments')) {
      parts.set(rel.path, xml.replace(/<(?:\w+:)?comment\b[^>]*>[\s\S]*?<\/(?:\w+:)?comment>/g, (c) => {
        const tagEnd = c.indexOf('>') + 1;
        const ref = attr(c.slice(0, tagEnd), 'ref');
        const moved = ref === null ? ref : shiftReference(ref, s);
        return moved === null ? '' : withAttr(c.slice(0, tagEnd), 'ref', moved) + c.slice(tagEnd);
      }));
    } else if (rel.type.endsWith('/drawing') || rel.type.endsWith('/vmlDrawing')) {
      parts.set(rel.path, shiftAnchors(xml, s));
    }
  }
  for (const chartPath of parts.paths().filter((p) => /^xl\/charts\/chart[^/]*\.xml$/.test(p))) {
    const xml = parts.get(chartPath);
    if (xml === null || xml.indexOf(s.sheet) < 0) continue;
    parts.set(chartPath, xml.replace(/(<(?:\w+:)?f>)([\s\S]*?)(<\/(?:\w+:)?f>)/g, (_, a: string, text: string, b: string) => a + escapeXml(shiftFormula(unescapeXml(text), null, s)) + b));
  }
}

/** The baseline's cells moved the same way, so that only the page's own changes differ from it. */
export function shiftBaseline(baseline: Map<string, Map<number, BaseCell>>, s: StructuralShift): Map<string, Map<number, BaseCell>> {
  const out = new Map<string, Map<number, BaseCell>>();
  for (const [sheet, cells] of baseline) {
    const moved = new Map<number, BaseCell>();
    for (const [key, cell] of cells) {
      const cellMoved = cell.formula ? { ...cell, formula: shiftFormula(cell.formula, sheet, s) } : cell;
      if (sheet !== s.sheet) {
        moved.set(key, cellMoved);
        continue;
      }
      let row = Math.floor(key / COLUMNS_PER_ROW);
      let col = key % COLUMNS_PER_ROW;
      const index = movedIndex(s.axis === 'row' ? row : col, s);
      if (index === null) continue;
      if (s.axis === 'row') row = index;
      else col = index;
      moved.set(cellKey(row, col), cellMoved);
    }
    out.set(sheet, moved);
  }
  return out;
}
