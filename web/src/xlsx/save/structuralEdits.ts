import { attr, unescapeXml, withAttr } from '../package/packageXml';
import { elementEnd, TextEdits, XmlCursor } from '../package/xmlTokens';
import { cellKey, COLUMNS_PER_ROW, type BaseCell } from './baseline';
import { FORMULA_ELEMENTS, forEachFormulaText, rewriteFormulaTexts } from './formulaElements';
import { listOf, movedIndex, movedSpans, placeThrough, shiftFormula, shiftReference, shiftsOn, shiftSqref, type Shifts, type StructuralShift } from './referenceShift';
import { sheetDataSpan, shiftSheetData } from './sheetDataShift';
import { escapeXmlText } from '../package/packageXml';

/** The package's parts as text, read once and changed in place by the edits before the save writes them. */
export interface PartTexts {
  get(path: string): string | null;
  set(path: string, xml: string): void;
  /** Paths of every part in the package. */
  paths(): string[];
  /** Package paths of the parts a part relates to, with their relationship types. */
  related(path: string): { type: string; path: string }[];
}

// Elements that go with the cells they name when all of those are deleted.
const GONE_WITH_CELLS = new Set(['mergeCell', 'hyperlink', 'conditionalFormatting', 'dataValidation']);

interface Frame {
  name: string;
  local: string;
  start: number;
  tag: string;
  tagEnd: number;
  /** Children removed and kept among those that may go. */
  removed: number;
  kept: number;
  gone: boolean;
}

// The shifted sheet's elements around its data: references ("ref", "sqref",
// "xm:sqref"), formulas, column records and page breaks. A merged range, a
// link, a conditional format or a validation whose cells are all deleted goes
// (with its list when that is left empty, the list's count kept true).
function shiftSheetElements(xml: string, own: string, all: Shifts, s: StructuralShift[], from: number, to: number, edits: TextEdits): void {
  const cols = s.filter((x) => x.axis === 'col');
  const cursor = new XmlCursor(xml, from, to);
  const stack: Frame[] = [];
  const close = (frame: Frame, end: number) => {
    const parent = stack.at(-1);
    if (frame.gone) {
      edits.replace(frame.start, end, '');
      if (parent) parent.removed++;
      return;
    }
    if (parent && GONE_WITH_CELLS.has(frame.local)) parent.kept++;
    if (frame.removed === 0) return;
    if (frame.kept === 0) {
      edits.replace(frame.start, end, '');
      if (parent) parent.removed++;
    } else if (attr(frame.tag, 'count') !== null) edits.replace(frame.start, frame.tagEnd, withAttr(frame.tag, 'count', String(frame.kept)));
  };
  while (cursor.next()) {
    if (cursor.kind === 'close') {
      const frame = stack.pop();
      if (frame) close(frame, cursor.end);
      continue;
    }
    if (cursor.kind === 'text') {
      const frame = stack.at(-1);
      if (frame?.local === 'sqref') {
        // The newer conditional formats and validations name their cells in an element of their own.
        const moved = shiftSqref(unescapeXml(cursor.text).trim(), s);
        const owner = stack.at(-2);
        if (moved === null && owner) owner.gone = true;
        else if (moved !== null && moved !== unescapeXml(cursor.text).trim()) edits.replace(cursor.start, cursor.end, moved);
      }
      continue;
    }
    if (cursor.kind !== 'open' && cursor.kind !== 'empty') continue;
    const local = cursor.local;
    const tag = cursor.text;
    if (local === 'col' && cols.length > 0) {
      edits.replace(cursor.start, cursor.end, shiftedColumnRecord(tag, cols));
      continue;
    }
    if (local === 'rowBreaks' || local === 'colBreaks') {
      const end = cursor.kind === 'empty' ? cursor.end : elementEnd(xml, cursor.start);
      const axis = s.filter((x) => (x.axis === 'row') === (local === 'rowBreaks'));
      if (axis.length > 0) edits.replace(cursor.start, end, shiftedBreaks(xml.slice(cursor.start, end), cursor.name, axis));
      cursor.seek(end);
      continue;
    }
    if (FORMULA_ELEMENTS.has(local) && cursor.kind === 'open') {
      const start = cursor.start;
      const end = elementEnd(xml, start);
      forEachFormulaText(xml, (_, formula, a, b) => {
        const moved = shiftFormula(formula, own, all);
        if (moved !== formula) edits.replace(a, b, escapeXmlText(moved));
      }, start, end);
      // A formula element may hold another (a validation's formula around its xm:f); its own closing tag pops nothing.
      cursor.seek(end);
      continue;
    }
    let newTag = tag;
    let gone = false;
    for (const name of ['ref', 'sqref']) {
      const value = attr(tag, name);
      if (value === null) continue;
      const moved = name === 'ref' ? shiftReference(value, s) : shiftSqref(value, s);
      if (moved === null) gone = GONE_WITH_CELLS.has(local);
      else newTag = withAttr(newTag, name, moved);
    }
    if (newTag !== tag) edits.replace(cursor.start, cursor.end, newTag);
    const frame: Frame = { name: cursor.name, local, start: cursor.start, tag, tagEnd: cursor.end, removed: 0, kept: 0, gone };
    if (cursor.kind === 'open') stack.push(frame);
    else close(frame, cursor.end);
  }
}

// Column widths and looks go with their columns (a record past the last column goes).
function shiftedColumnRecord(tag: string, shifts: StructuralShift[]): string {
  const min = Number(attr(tag, 'min')) - 1;
  const max = Number(attr(tag, 'max')) - 1;
  if (!Number.isInteger(min) || !Number.isInteger(max)) return tag;
  let spans: [number, number][] = [[min, Math.min(max, COLUMNS_PER_ROW - 1)]];
  for (const s of shifts) spans = spans.flatMap(([a, b]) => movedSpans(a, b, s));
  return spans
    .map(([a, b]) => withAttr(withAttr(tag, 'min', String(a + 1)), 'max', String(b + 1)))
    .join('');
}

// Under a move a column range parts into a range for each piece of it: the records are put in order again.
function columnsInOrder(xml: string): string {
  const cursor = new XmlCursor(xml);
  const records: { start: number; end: number; min: number }[] = [];
  let cols: { start: number; end: number } | null = null;
  while (cursor.next()) {
    if (cursor.local === 'cols' && cursor.kind === 'open') cols = { start: cursor.end, end: 0 };
    else if (cursor.local === 'cols' && cursor.kind === 'close' && cols) {
      cols.end = cursor.start;
      break;
    } else if (cols && cursor.local === 'col' && (cursor.kind === 'empty' || cursor.kind === 'open')) {
      const end = cursor.kind === 'empty' ? cursor.end : elementEnd(xml, cursor.start);
      records.push({ start: cursor.start, end, min: Number(attr(cursor.text, 'min')) });
      cursor.seek(end);
    }
  }
  if (!cols || records.length < 2) return xml;
  const sorted = records.map((r) => xml.slice(r.start, r.end));
  const order = records.map((r, i) => [r.min, i] as const).sort((a, b) => a[0] - b[0]);
  let out = xml.slice(0, records[0].start);
  records.forEach((r, i) => {
    out += sorted[order[i][1]] + xml.slice(r.end, records[i + 1]?.start ?? r.end);
  });
  return out + xml.slice(records.at(-1)!.end);
}

// Manual page breaks: a break stands before the row (column) it names by
// number, which is the 0-based index of the first row of the next page. It
// goes with that row, and goes when that row is deleted; a list left empty goes.
function shiftedBreaks(element: string, name: string, shifts: StructuralShift[]): string {
  const cursor = new XmlCursor(element);
  const first = cursor.advance();
  let open = cursor.text;
  if (first === 'empty') return open;
  const breaks: { at: number; tag: string }[] = [];
  while (cursor.next()) {
    if (cursor.local !== 'brk' || (cursor.kind !== 'empty' && cursor.kind !== 'open')) continue;
    const tag = cursor.kind === 'empty' ? cursor.text : element.slice(cursor.start, elementEnd(element, cursor.start));
    const id = Number(attr(tag, 'id') ?? '0');
    let at: number | null = Number.isInteger(id) ? id : null;
    for (const s of shifts) if (at !== null) at = movedIndex(at, s);
    if (at !== null && at > 0) breaks.push({ at, tag: withAttr(tag, 'id', String(at)) });
  }
  if (breaks.length === 0) return '';
  breaks.sort((a, b) => a.at - b.at);
  const manual = breaks.filter((b) => attr(b.tag, 'man') === '1' || attr(b.tag, 'man') === 'true').length;
  if (attr(open, 'count') !== null) open = withAttr(open, 'count', String(breaks.length));
  if (attr(open, 'manualBreakCount') !== null) open = withAttr(open, 'manualBreakCount', String(manual));
  return `${open}${breaks.map((b) => b.tag).join('')}</${name}>`;
}

/** The shifted sheet's part, or another sheet's (whose formulas may name the shifted one). */
function shiftSheet(xml: string, own: string, s: Shifts): string {
  const ownShifts = shiftsOn(s, own);
  const isShifted = ownShifts.length > 0;
  const withData = shiftSheetData(xml, own, s);
  const span = sheetDataSpan(withData);
  const dataStart = span?.start ?? withData.length;
  const dataEnd = span?.end ?? withData.length;
  if (!isShifted) {
    const edits = new TextEdits();
    const shiftIn = (from: number, to: number) =>
      forEachFormulaText(withData, (_, formula, a, b) => {
        if (formula.indexOf('!') < 0) return;
        const moved = shiftFormula(formula, own, s);
        if (moved !== formula) edits.replace(a, b, escapeXmlText(moved));
      }, from, to);
    shiftIn(0, dataStart);
    shiftIn(dataEnd, withData.length);
    return edits.applyTo(withData);
  }
  const edits = new TextEdits();
  shiftSheetElements(withData, own, s, ownShifts, 0, dataStart, edits);
  shiftSheetElements(withData, own, s, ownShifts, dataEnd, withData.length, edits);
  const out = edits.applyTo(withData);
  return ownShifts.some((x) => x.axis === 'col' && x.kind === 'move') ? columnsInOrder(out) : out;
}

// Where an anchor's row (column) goes; an anchor in deleted rows keeps to the row after them.
const anchorIndex = (i: number, s: StructuralShift) => movedIndex(i, s) ?? Math.min(s.at, (s.axis === 'row' ? 1_048_576 : COLUMNS_PER_ROW) - 1);

// Anchors of drawings (charts, pictures): each corner's row (column) moves
// with it; should a move put them the wrong way round, the drawing spans from
// the one to the other. Legacy comment boxes name their cell (x:Row,
// x:Column) and their box's place (x:Anchor).
function shiftAnchors(xml: string, s: StructuralShift): string {
  const edits = new TextEdits();
  const index = s.axis === 'row' ? 'row' : 'col';
  const vml = s.axis === 'row' ? 'Row' : 'Column';
  const corners: { corner: string; start: number; end: number; value: number }[] = [];
  const cursor = new XmlCursor(xml);
  let corner: string | null = null;
  while (cursor.next()) {
    if (cursor.kind === 'close' && (cursor.local === 'from' || cursor.local === 'to')) corner = null;
    if (cursor.kind !== 'open') continue;
    const local = cursor.local;
    if (local === 'from' || local === 'to') {
      corner = local;
      continue;
    }
    if (local !== index && local !== vml && local !== 'Anchor') continue;
    if (cursor.advance() !== 'text') continue;
    const text = cursor.text;
    if (local === 'Anchor') {
      const v = text.split(',').map((p) => Number(p.trim()));
      if (v.length !== 8 || v.some(Number.isNaN)) continue;
      const [first, second] = s.axis === 'row' ? [2, 6] : [0, 4];
      [v[first], v[second]] = [anchorIndex(v[first], s), anchorIndex(v[second], s)];
      if (v[second] < v[first]) [v[first], v[second]] = [v[second], v[first]];
      edits.replace(cursor.start, cursor.end, v.join(', '));
    } else if (local === vml) {
      const n = Number(text);
      if (Number.isInteger(n)) edits.replace(cursor.start, cursor.end, String(anchorIndex(n, s)));
    } else if (corner !== null) {
      const n = Number(text);
      if (Number.isInteger(n)) corners.push({ corner, start: cursor.start, end: cursor.end, value: anchorIndex(n, s) });
    }
  }
  for (let i = 0; i < corners.length; i++) {
    const from = corners[i];
    const to = corners[i + 1];
    if (from.corner === 'from' && to?.corner === 'to') {
      const [a, b] = to.value < from.value ? [to.value, from.value] : [from.value, to.value];
      edits.replace(from.start, from.end, String(a));
      edits.replace(to.start, to.end, String(b));
      i++;
    } else edits.replace(from.start, from.end, String(from.value));
  }
  return edits.applyTo(xml);
}

// A comment goes with its cell; a comment on a deleted cell goes.
function shiftComments(xml: string, s: StructuralShift[]): string {
  const edits = new TextEdits();
  const cursor = new XmlCursor(xml);
  while (cursor.next()) {
    if (cursor.local !== 'comment' || (cursor.kind !== 'open' && cursor.kind !== 'empty')) continue;
    const ref = attr(cursor.text, 'ref');
    if (ref === null) continue;
    const moved = shiftReference(ref, s);
    if (moved === null) edits.replace(cursor.start, cursor.kind === 'empty' ? cursor.end : elementEnd(xml, cursor.start), '');
    else if (moved !== ref) edits.replace(cursor.start, cursor.end, withAttr(cursor.text, 'ref', moved));
  }
  return edits.applyTo(xml);
}

// A table's range (and its filter's, its sort's) moves with its sheet; a
// column inserted or deleted inside it adds or removes the table's column.
function shiftTable(xml: string, s: StructuralShift): string {
  const edits = new TextEdits();
  const cursor = new XmlCursor(xml);
  let span: [number, number] | null = null;
  while (cursor.next()) {
    if (cursor.kind !== 'open' && cursor.kind !== 'empty') continue;
    const tag = cursor.text;
    if (cursor.local === 'tableColumns' && cursor.kind === 'open' && span && s.axis === 'col' && s.kind !== 'move') {
      const end = elementEnd(xml, cursor.start);
      const columns = tableColumnsAfter(xml.slice(cursor.start, end), cursor.name, span, s);
      if (columns !== null) edits.replace(cursor.start, end, columns);
      cursor.seek(end);
      continue;
    }
    const ref = attr(tag, 'ref');
    if (ref === null) continue;
    if (cursor.local === 'table') {
      const [a, b = a] = ref.split(':');
      const first = parseColumn(a);
      const last = parseColumn(b);
      if (first !== null && last !== null) span = [first, last];
    }
    const moved = shiftReference(ref, s);
    if (moved !== null && moved !== ref) edits.replace(cursor.start, cursor.end, withAttr(tag, 'ref', moved));
  }
  return edits.applyTo(xml);
}

function parseColumn(ref: string): number | null {
  let col = 0;
  let i = ref[0] === '$' ? 1 : 0;
  const start = i;
  for (; i < ref.length && ref[i] >= 'A' && ref[i] <= 'Z'; i++) col = col * 26 + ref.charCodeAt(i) - 64;
  return i > start ? col - 1 : null;
}

function tableColumnsAfter(element: string, name: string, [first, last]: [number, number], s: StructuralShift): string | null {
  const cursor = new XmlCursor(element);
  cursor.next();
  const open = cursor.text;
  const columns: string[] = [];
  while (cursor.next()) {
    if (cursor.local !== 'tableColumn' || (cursor.kind !== 'open' && cursor.kind !== 'empty')) continue;
    const end = cursor.kind === 'empty' ? cursor.end : elementEnd(element, cursor.start);
    columns.push(element.slice(cursor.start, end));
    cursor.seek(end);
  }
  if (columns.length !== last - first + 1) return null;
  let out = columns;
  if (s.kind === 'remove') {
    out = columns.filter((_, i) => first + i < s.at || first + i >= s.at + s.count);
    if (out.length === 0 || out.length === columns.length) return null;
  } else if (s.at > first && s.at <= last) {
    const ids = columns.map((c) => Number(attr(c, 'id')) || 0);
    const names = new Set(columns.map((c) => (attr(c, 'name') ?? '').toUpperCase()));
    let id = Math.max(0, ...ids);
    let n = 1;
    const added: string[] = [];
    for (let k = 0; k < s.count; k++) {
      while (names.has(`COLUMN${n}`)) n++;
      names.add(`COLUMN${n}`);
      added.push(`<${cursor.name.includes(':') ? cursor.name.slice(0, cursor.name.indexOf(':') + 1) : ''}tableColumn id="${++id}" name="Column${n}"/>`);
    }
    out = [...columns.slice(0, s.at - first), ...added, ...columns.slice(s.at - first)];
  } else return null;
  const counted = attr(open, 'count') !== null ? withAttr(open, 'count', String(out.length)) : open;
  return `${counted}${out.join('')}</${name}>`;
}

const isChartPart = (path: string) => path.startsWith('xl/charts/chart') && path.endsWith('.xml') && path.indexOf('/', 'xl/charts/'.length) < 0;

/**
 * Applies rows or columns inserted, deleted or moved (`shifts`, one after the
 * other, on any sheets) to the package in one pass over each part: the
 * shifted sheets' cells, merged ranges, conditional formats, validations,
 * links, filter, columns, page breaks, tables, comments and drawing anchors
 * move with them, and so do the references to them in every sheet's formulas
 * (conditional formats and validations included), the defined names, the
 * tables' formulas and the charts. `sheetPaths` maps sheet names to their parts.
 */
export function applyStructuralShifts(parts: PartTexts, workbookPath: string, sheetPaths: Map<string, string>, shifts: StructuralShift[]): void {
  const known = shifts.filter((s) => sheetPaths.has(s.sheet));
  if (known.length === 0) return;
  for (const [name, sheetPath] of sheetPaths) {
    const xml = parts.get(sheetPath);
    if (xml === null) continue;
    const own = shiftsOn(known, name);
    // Another sheet names a shifted one only with a "!".
    if (own.length === 0 && xml.indexOf('!') < 0) continue;
    parts.set(sheetPath, shiftSheet(xml, name, known));
    for (const rel of parts.related(sheetPath)) {
      if (!rel.type.endsWith('/table')) continue;
      let table = parts.get(rel.path);
      if (table === null) continue;
      table = rewriteFormulaTexts(table, (f) => shiftFormula(f, name, known));
      for (const s of own) table = shiftTable(table, s);
      parts.set(rel.path, table);
    }
    for (const rel of own.length > 0 ? parts.related(sheetPath) : []) {
      const related = parts.get(rel.path);
      if (related === null) continue;
      if (rel.type.endsWith('/comments')) parts.set(rel.path, shiftComments(related, own));
      else if (rel.type.endsWith('/drawing') || rel.type.endsWith('/vmlDrawing')) parts.set(rel.path, own.reduce((x, s) => shiftAnchors(x, s), related));
    }
  }
  const workbook = parts.get(workbookPath);
  if (workbook !== null) parts.set(workbookPath, rewriteFormulaTexts(workbook, (f) => shiftFormula(f, null, known), new Set(['definedName'])));
  for (const chartPath of parts.paths().filter(isChartPart)) {
    const xml = parts.get(chartPath);
    if (xml !== null) parts.set(chartPath, rewriteFormulaTexts(xml, (f) => shiftFormula(f, null, known), new Set(['f'])));
  }
}

/** One shift applied to the package (see applyStructuralShifts). */
export function applyStructuralShift(parts: PartTexts, workbookPath: string, sheetPaths: Map<string, string>, s: StructuralShift): void {
  applyStructuralShifts(parts, workbookPath, sheetPaths, [s]);
}

/** The baseline's cells moved the same way, so that only the page's own changes differ from it. */
export function shiftBaseline(baseline: Map<string, Map<number, BaseCell>>, shifts: Shifts): Map<string, Map<number, BaseCell>> {
  const out = new Map<string, Map<number, BaseCell>>();
  const removes = listOf(shifts).some((s) => s.kind === 'remove');
  for (const [sheet, cells] of baseline) {
    const own = shiftsOn(shifts, sheet);
    const moved = new Map<number, BaseCell>();
    for (const [key, cell] of cells) {
      const formula = cell.formula ? shiftFormula(cell.formula, sheet, shifts) : '';
      const cellMoved = formula === cell.formula ? cell : { ...cell, formula, structureChanged: cell.structureChanged || removes };
      if (own.length === 0) {
        moved.set(key, cellMoved);
        continue;
      }
      const at = placeThrough(Math.floor(key / COLUMNS_PER_ROW), key % COLUMNS_PER_ROW, own);
      if (at !== null) moved.set(cellKey(at[0], at[1]), cellMoved);
    }
    out.set(sheet, moved);
  }
  return out;
}
