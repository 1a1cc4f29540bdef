import { attr, withAttr } from '../package/packageXml';
import { cellRef, parseCellRef } from './cellRef';

// Elements of a worksheet in the order the format requires, for inserting one that is missing.
const WORKSHEET_ORDER = [
  'sheetPr', 'dimension', 'sheetViews', 'sheetFormatPr', 'cols', 'sheetData', 'sheetCalcPr', 'sheetProtection',
  'protectedRanges', 'scenarios', 'autoFilter', 'sortState', 'dataConsolidate', 'customSheetViews', 'mergeCells',
  'phoneticPr', 'conditionalFormatting', 'dataValidations', 'hyperlinks', 'printOptions', 'pageMargins', 'pageSetup',
  'headerFooter', 'rowBreaks', 'colBreaks', 'customProperties', 'cellWatches', 'ignoredErrors', 'smartTags', 'drawing',
  'legacyDrawing', 'legacyDrawingHF', 'picture', 'oleObjects', 'controls', 'webPublishItems', 'tableParts', 'extLst',
];

/** Where an element `<name …>…</name>` lies in the sheet, or null. */
function find(xml: string, name: string): { start: number; end: number; text: string } | null {
  const re = new RegExp(`<(?:\\w+:)?${name}\\b[^>]*?(?:/>|>[\\s\\S]*?</(?:\\w+:)?${name}>)`);
  const m = re.exec(xml);
  return m ? { start: m.index, end: m.index + m[0].length, text: m[0] } : null;
}

/** The sheet with element `name` replaced by `element` (removed for null), or inserted where the format puts it. */
export function putElement(xml: string, name: string, element: string | null): string {
  const found = find(xml, name);
  if (found) return xml.slice(0, found.start) + (element ?? '') + xml.slice(found.end);
  if (element === null) return xml;
  for (const later of WORKSHEET_ORDER.slice(WORKSHEET_ORDER.indexOf(name) + 1)) {
    const at = xml.search(new RegExp(`<(?:\\w+:)?${later}\\b`));
    if (at >= 0) return xml.slice(0, at) + element + xml.slice(at);
  }
  const end = xml.lastIndexOf('</');
  return xml.slice(0, end) + element + xml.slice(end);
}

export interface ColumnEdit {
  /** Width in characters. */
  width?: number;
  hidden?: boolean;
}

/** The sheet with its column records changed for the 0-based columns in `edits`. */
export function withColumns(xml: string, edits: Map<number, ColumnEdit>): string {
  if (edits.size === 0) return xml;
  const found = find(xml, 'cols');
  const records: { min: number; max: number; tag: string }[] = [];
  if (found) {
    const re = /<(?:\w+:)?col\b[^>]*\/?>/g;
    for (let m = re.exec(found.text); m; m = re.exec(found.text)) {
      const tag = m[0].endsWith('/>') ? m[0] : m[0].slice(0, -1) + '/>';
      records.push({ min: Number(attr(tag, 'min')), max: Number(attr(tag, 'max')), tag });
    }
  }
  for (const [col, edit] of edits) {
    const n = col + 1;
    const i = records.findIndex((r) => r.min <= n && n <= r.max);
    let tag = `<col min="${n}" max="${n}"/>`;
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
      if (!/\swidth=/.test(tag)) tag = withAttr(tag, 'width', '8.43');
      records.push({ min: n, max: n, tag: '' });
    }
    if (edit.width !== undefined) tag = withAttr(withAttr(tag, 'width', String(edit.width)), 'customWidth', '1');
    if (edit.hidden !== undefined) tag = withAttr(tag, 'hidden', edit.hidden ? '1' : null);
    records.find((r) => r.min === n && r.tag === '')!.tag = tag;
  }
  records.sort((a, b) => a.min - b.min);
  return putElement(xml, 'cols', `<cols>${records.map((r) => r.tag).join('')}</cols>`);
}

/** The sheet with its first view frozen at `rows` and `cols` (both 0: not frozen). */
export function withFreeze(xml: string, rows: number, cols: number): string {
  const views = find(xml, 'sheetViews');
  let view = views ? find(views.text, 'sheetView')?.text ?? null : null;
  if (!view) view = '<sheetView workbookViewId="0"/>';
  if (view.endsWith('/>')) view = view.slice(0, -2) + '></sheetView>';
  const pane = rows === 0 && cols === 0 ? '' : `<pane${cols ? ` xSplit="${cols}"` : ''}${rows ? ` ySplit="${rows}"` : ''} topLeftCell="${cellRef(rows, cols)}" activePane="${rows && cols ? 'bottomRight' : rows ? 'bottomLeft' : 'topRight'}" state="frozen"/>`;
  // Selections belong to panes; the frozen view starts with none.
  let body = view.replace(/<(?:\w+:)?pane\b[^>]*\/>/, '').replace(/<(?:\w+:)?selection\b[^>]*\/>/g, '');
  const openEnd = body.indexOf('>') + 1;
  body = body.slice(0, openEnd) + pane + body.slice(openEnd);
  if (!views) return putElement(xml, 'sheetViews', `<sheetViews>${body}</sheetViews>`);
  const first = find(views.text, 'sheetView');
  const newViews = first ? views.text.slice(0, first.start) + body + views.text.slice(first.end) : views.text;
  return xml.slice(0, views.start) + newViews + xml.slice(views.end);
}

/** The sheet with merged ranges added and removed, in the order given. */
export function withMerges(xml: string, merges: { range: string; merge: boolean }[]): string {
  if (merges.length === 0) return xml;
  const found = find(xml, 'mergeCells');
  const ranges: string[] = [];
  if (found) {
    const re = /<(?:\w+:)?mergeCell\b[^>]*\/?>/g;
    for (let m = re.exec(found.text); m; m = re.exec(found.text)) ranges.push(attr(m[0], 'ref') ?? '');
  }
  for (const op of merges) {
    const ref = op.range.toUpperCase().replace(/\$/g, '');
    const i = ranges.indexOf(ref);
    if (op.merge && i < 0) {
      // Merged ranges may not overlap: a merge over another is not replayed.
      if (ranges.some((other) => overlap(other, ref))) console.warn('[save] merge/unmerge failed:', op);
      else ranges.push(ref);
    }
    if (!op.merge && i >= 0) ranges.splice(i, 1);
  }
  const element = ranges.length === 0 ? null : `<mergeCells count="${ranges.length}">${ranges.map((r) => `<mergeCell ref="${r}"/>`).join('')}</mergeCells>`;
  return putElement(xml, 'mergeCells', element);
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
