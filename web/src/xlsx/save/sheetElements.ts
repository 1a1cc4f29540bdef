// A worksheet's columns, frozen panes and merged ranges, edited through the
// XML tokenizer: the elements an edit does not name keep their bytes, and new
// elements take the prefix the sheet writes its markup with.
import { attr, escapeXml, withAttr } from '../package/packageXml';
import { childElements, qualifiedLike, rootElement, type ElementSpan } from '../package/xmlTokens';
import { cellRef, parseCellRef } from './cellRef';

// Elements of a worksheet in the order the format requires, for inserting one that is missing.
const WORKSHEET_ORDER = [
  'sheetPr', 'dimension', 'sheetViews', 'sheetFormatPr', 'cols', 'sheetData', 'sheetCalcPr', 'sheetProtection',
  'protectedRanges', 'scenarios', 'autoFilter', 'sortState', 'dataConsolidate', 'customSheetViews', 'mergeCells',
  'phoneticPr', 'conditionalFormatting', 'dataValidations', 'hyperlinks', 'printOptions', 'pageMargins', 'pageSetup',
  'headerFooter', 'rowBreaks', 'colBreaks', 'customProperties', 'cellWatches', 'ignoredErrors', 'smartTags', 'drawing',
  'legacyDrawing', 'legacyDrawingHF', 'picture', 'oleObjects', 'controls', 'webPublishItems', 'tableParts', 'extLst',
];

/** A worksheet part read for an edit of one of its root's children. */
interface Sheet {
  xml: string;
  root: ElementSpan | null;
  children: ElementSpan[];
  /** The qualified name of a new child `local` (with the root's prefix). */
  named(local: string): string;
}

function sheetOf(xml: string): Sheet {
  const root = rootElement(xml);
  return { xml, root, children: root ? childElements(xml, root) : [], named: (local) => qualifiedLike(root?.name ?? '', local) };
}

const textOf = (xml: string, e: ElementSpan) => xml.slice(e.start, e.end);

/** The sheet with its child `local` replaced by `element` (removed for null), or inserted where the format puts it. */
function putChild(sheet: Sheet, local: string, element: string | null): string {
  const { xml, root } = sheet;
  const found = sheet.children.find((c) => c.local === local);
  if (found) return xml.slice(0, found.start) + (element ?? '') + xml.slice(found.end);
  if (element === null || !root) return xml;
  const later = new Set(WORKSHEET_ORDER.slice(WORKSHEET_ORDER.indexOf(local) + 1));
  const next = sheet.children.find((c) => later.has(c.local));
  if (next) return xml.slice(0, next.start) + element + xml.slice(next.start);
  if (root.body) return xml.slice(0, root.body.end) + element + xml.slice(root.body.end);
  // A root written as an empty tag gets a body.
  return xml.slice(0, root.start) + xml.slice(root.start, root.end - 2) + `>${element}</${root.name}>` + xml.slice(root.end);
}

// An element's start tag written as an empty tag ("<col …/>").
function asEmptyTag(xml: string, e: ElementSpan): string {
  const tag = xml.slice(e.start, e.tagEnd);
  return e.body === null ? tag : `${tag.slice(0, -1)}/>`;
}

export interface ColumnEdit {
  /** Width in characters. */
  width?: number;
  hidden?: boolean;
}

/** The sheet with its column records changed for the 0-based columns in `edits`. */
export function withColumns(xml: string, edits: Map<number, ColumnEdit>): string {
  if (edits.size === 0) return xml;
  const sheet = sheetOf(xml);
  const cols = sheet.children.find((c) => c.local === 'cols');
  const colName = cols ? qualifiedLike(cols.name, 'col') : sheet.named('col');
  const records: { min: number; max: number; tag: string }[] = [];
  for (const child of cols ? childElements(xml, cols) : []) {
    if (child.local !== 'col') continue;
    const tag = asEmptyTag(xml, child);
    records.push({ min: Number(attr(tag, 'min')), max: Number(attr(tag, 'max')), tag });
  }
  for (const [col, edit] of edits) {
    const n = col + 1;
    const i = records.findIndex((r) => r.min <= n && n <= r.max);
    let tag: string;
    if (i >= 0) {
      // Split the record around the column.
      const r = records[i];
      const parts: typeof records = [];
      if (r.min < n) parts.push({ min: r.min, max: n - 1, tag: withAttr(r.tag, 'max', String(n - 1)) });
      tag = withAttr(withAttr(r.tag, 'min', String(n)), 'max', String(n));
      parts.push({ min: n, max: n, tag: '' });
      if (n < r.max) parts.push({ min: n + 1, max: r.max, tag: withAttr(r.tag, 'min', String(n + 1)) });
      records.splice(i, 1, ...parts);
    } else {
      tag = `<${colName} min="${n}" max="${n}" width="8.43"/>`;
      records.push({ min: n, max: n, tag: '' });
    }
    if (edit.width !== undefined) tag = withAttr(withAttr(tag, 'width', String(edit.width)), 'customWidth', '1');
    if (edit.hidden !== undefined) tag = withAttr(tag, 'hidden', edit.hidden ? '1' : null);
    records.find((r) => r.min === n && r.tag === '')!.tag = tag;
  }
  records.sort((a, b) => a.min - b.min);
  const body = records.map((r) => r.tag).join('');
  if (!cols) return putChild(sheet, 'cols', `<${sheet.named('cols')}>${body}</${sheet.named('cols')}>`);
  // The list's own start tag (and its attributes) stays.
  const open = asEmptyTag(xml, cols).slice(0, -2) + '>';
  return xml.slice(0, cols.start) + open + body + `</${cols.name}>` + xml.slice(cols.end);
}

/** The sheet with its first view frozen at `rows` and `cols` (both 0: not frozen). */
export function withFreeze(xml: string, rows: number, cols: number): string {
  const sheet = sheetOf(xml);
  const views = sheet.children.find((c) => c.local === 'sheetViews');
  const view = views ? childElements(xml, views).find((c) => c.local === 'sheetView') : undefined;
  const viewName = view?.name ?? (views ? qualifiedLike(views.name, 'sheetView') : sheet.named('sheetView'));
  const paneName = qualifiedLike(viewName, 'pane');
  const pane =
    rows === 0 && cols === 0
      ? ''
      : `<${paneName}${cols ? ` xSplit="${cols}"` : ''}${rows ? ` ySplit="${rows}"` : ''} topLeftCell="${cellRef(rows, cols)}" activePane="${rows && cols ? 'bottomRight' : rows ? 'bottomLeft' : 'topRight'}" state="frozen"/>`;
  // The view keeps its attributes and its other children; selections belong
  // to panes, and the frozen view starts with none.
  let body = '';
  if (view) {
    let at = view.body?.start ?? 0;
    for (const child of childElements(xml, view)) {
      if (child.local !== 'pane' && child.local !== 'selection') continue;
      body += xml.slice(at, child.start);
      at = child.end;
    }
    if (view.body) body += xml.slice(at, view.body.end);
  }
  const viewOpen = view ? asEmptyTag(xml, view).slice(0, -2) + '>' : `<${viewName} workbookViewId="0">`;
  const newView = `${viewOpen}${pane}${body}</${viewName}>`;
  if (!views) return putChild(sheet, 'sheetViews', `<${sheet.named('sheetViews')}>${newView}</${sheet.named('sheetViews')}>`);
  if (view) return xml.slice(0, view.start) + newView + xml.slice(view.end);
  const open = asEmptyTag(xml, views).slice(0, -2) + '>';
  return xml.slice(0, views.start) + open + newView + (views.body ? xml.slice(views.body.start, views.body.end) : '') + `</${views.name}>` + xml.slice(views.end);
}

/** The sheet with merged ranges added and removed, in the order given. */
export function withMerges(xml: string, merges: { range: string; merge: boolean }[]): string {
  if (merges.length === 0) return xml;
  const sheet = sheetOf(xml);
  const found = sheet.children.find((c) => c.local === 'mergeCells');
  const mergeName = found ? qualifiedLike(found.name, 'mergeCell') : sheet.named('mergeCell');
  // Each range with the element the file wrote for it (kept as it is) or a new one.
  const ranges: { ref: string; element: string }[] = [];
  for (const child of found ? childElements(xml, found) : []) {
    if (child.local === 'mergeCell') ranges.push({ ref: attr(xml.slice(child.start, child.tagEnd), 'ref') ?? '', element: textOf(xml, child) });
  }
  for (const op of merges) {
    const ref = op.range.toUpperCase().split('$').join('');
    const i = ranges.findIndex((r) => r.ref === ref);
    if (op.merge && i < 0) {
      // Merged ranges may not overlap: a merge over another is not replayed.
      if (ranges.some((other) => overlap(other.ref, ref))) console.warn('[save] merge/unmerge failed:', op);
      else ranges.push({ ref, element: `<${mergeName} ref="${escapeXml(ref)}"/>` });
    }
    if (!op.merge && i >= 0) ranges.splice(i, 1);
  }
  if (ranges.length === 0) return putChild(sheet, 'mergeCells', null);
  const listName = found?.name ?? sheet.named('mergeCells');
  const open = withAttr(found ? asEmptyTag(xml, found).slice(0, -2) + '>' : `<${listName}>`, 'count', String(ranges.length));
  return putChild(sheet, 'mergeCells', `${open}${ranges.map((r) => r.element).join('')}</${listName}>`);
}

function bounds(ref: string): [number, number, number, number] | null {
  const [a, b = a] = ref.split(':');
  const p = parseCellRef(a);
  const q = parseCellRef(b);
  return p && q ? [Math.min(p.row, q.row), Math.max(p.row, q.row), Math.min(p.col, q.col), Math.max(p.col, q.col)] : null;
}

function overlap(a: string, b: string): boolean {
  const x = bounds(a);
  const y = bounds(b);
  return !!x && !!y && x[0] <= y[1] && y[0] <= x[1] && x[2] <= y[3] && y[2] <= x[3];
}
