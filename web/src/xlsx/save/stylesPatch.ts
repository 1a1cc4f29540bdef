import type { CellFormat } from '../../workbook/records';
import { hexToArgb } from '../colors';
import { attr, escapeXml, withAttr } from '../package/packageXml';
import { childElements, elementAt, qualifiedLike, rootElement, TextEdits, type ElementSpan } from '../package/xmlTokens';

type ListKey = 'numFmts' | 'fonts' | 'fills' | 'xfs';

// Built-in number formats by id: the ones that show a date or time.
const BUILTIN_FORMATS: Record<number, string> = {
  14: 'mm-dd-yy', 15: 'd-mmm-yy', 16: 'd-mmm', 17: 'mmm-yy', 18: 'h:mm AM/PM', 19: 'h:mm:ss AM/PM',
  20: 'h:mm', 21: 'h:mm:ss', 22: 'm/d/yy h:mm', 45: 'mm:ss', 46: '[h]:mm:ss', 47: 'mmss.0',
};
const FIRST_CUSTOM_FORMAT = 164;

interface ListElement {
  /** The list's start tag, written as one with content. */
  open: string;
  items: string[];
  close: string;
}

const startTagWithBody = (xml: string, e: ElementSpan) => (e.body === null ? xml.slice(e.start, e.tagEnd - 2) + '>' : xml.slice(e.start, e.tagEnd));

// The children of a list element such as <fonts count="2">…</fonts> among the
// children of the styles part's root.
function listOf(xml: string, children: ElementSpan[], name: string, item: string): { list: ElementSpan; items: ListElement } | null {
  const list = children.find((c) => c.local === name);
  if (!list) return null;
  const items = childElements(xml, list)
    .filter((c) => c.local === item)
    .map((c) => xml.slice(c.start, c.end));
  return { list, items: { open: startTagWithBody(xml, list), items, close: `</${list.name}>` } };
}

function render(list: ListElement): string {
  return withAttr(list.open, 'count', String(list.items.length)) + list.items.join('') + list.close;
}

// An element with its first child `local` replaced by `element` (removed for
// null; added at its end when it has none).
function withChild(xml: string, local: string, element: string | null): string {
  const parent = elementAt(xml, 0);
  if (!parent) return xml;
  const found = childElements(xml, parent).find((c) => c.local === local);
  if (found) return xml.slice(0, found.start) + (element ?? '') + xml.slice(found.end);
  if (element === null) return xml;
  if (parent.body) return xml.slice(0, parent.body.end) + element + xml.slice(parent.body.end);
  return startTagWithBody(xml, parent) + element + `</${parent.name}>` + xml.slice(parent.end);
}

/**
 * The workbook's cell styles with the formats the page applied: each changed
 * cell gets a style of its own made from the one it had (font, fill, number
 * format, alignment changed; borders and the rest kept), appended after the
 * file's own, which stay as they are.
 */
export class StylesPatch {
  private numFmts: ListElement;
  private fonts: ListElement;
  private fills: ListElement;
  private xfs: ListElement;
  private readonly made = new Map<string, number>();
  private changed = false;
  private readonly sourceXml: string;
  // The lists the file has, where they lie in it.
  private readonly spans = new Map<ListKey, ElementSpan>();
  private readonly fileCounts = new Map<ListKey, number>();
  /** The qualified name of a new element `local` (with the prefix the part writes its markup with). */
  private readonly named: (local: string) => string;

  constructor(xml: string | null) {
    this.sourceXml =
      xml ??
      '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts><fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills><borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders><cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs><cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs></styleSheet>';
    const root = rootElement(this.sourceXml);
    this.named = (local) => qualifiedLike(root?.name ?? '', local);
    const children = root ? childElements(this.sourceXml, root) : [];
    const take = (key: ListKey, name: string, item: string): ListElement => {
      const found = listOf(this.sourceXml, children, name, item);
      if (!found) return { open: `<${this.named(name)}>`, items: [], close: `</${this.named(name)}>` };
      this.spans.set(key, found.list);
      this.fileCounts.set(key, found.items.items.length);
      return found.items;
    };
    this.numFmts = take('numFmts', 'numFmts', 'numFmt');
    this.fonts = take('fonts', 'fonts', 'font');
    this.fills = take('fills', 'fills', 'fill');
    this.xfs = take('xfs', 'cellXfs', 'xf');
  }

  /** The number format code of style `index` (built-in formats by their usual code), or null. */
  numberFormatOf(index: number): string | null {
    const xf = this.xfs.items[index];
    if (!xf) return null;
    const id = Number(attr(xf, 'numFmtId') ?? 0);
    if (id < FIRST_CUSTOM_FORMAT) return BUILTIN_FORMATS[id] ?? null;
    const own = this.numFmts.items.find((f) => Number(attr(f, 'numFmtId')) === id);
    return own ? attr(own, 'formatCode') : null;
  }

  private numFmtIdFor(code: string): number {
    for (const [id, builtin] of Object.entries(BUILTIN_FORMATS)) if (builtin === code) return Number(id);
    if (code === 'General') return 0;
    const own = this.numFmts.items.find((f) => attr(f, 'formatCode') === code);
    if (own) return Number(attr(own, 'numFmtId'));
    const next = Math.max(FIRST_CUSTOM_FORMAT - 1, ...this.numFmts.items.map((f) => Number(attr(f, 'numFmtId')) || 0)) + 1;
    this.numFmts.items.push(`<${this.named('numFmt')} numFmtId="${next}" formatCode="${escapeXml(code)}"/>`);
    return next;
  }

  private indexOf(list: ListElement, item: string): number {
    const found = list.items.indexOf(item);
    if (found >= 0) return found;
    list.items.push(item);
    return list.items.length - 1;
  }

  /** The style index for a cell of style `from` with `format` and `background` applied. */
  styleWith(from: number, format: CellFormat, background: string | null): number {
    const key = `${from}|${JSON.stringify(format)}|${background ?? ''}`;
    const known = this.made.get(key);
    if (known !== undefined) return known;
    const n = this.named;
    let xf = this.xfs.items[from] ?? this.xfs.items[0] ?? `<${n('xf')} numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>`;

    let font = this.fonts.items[Number(attr(xf, 'fontId') ?? 0)] ?? `<${n('font')}/>`;
    const flag = (on: unknown, tag: string) => (font = withChild(font, tag, on ? `<${n(tag)}/>` : null));
    if ('bold' in format) flag(format.bold, 'b');
    if ('italic' in format) flag(format.italic, 'i');
    if ('underline' in format) flag(format.underline, 'u');
    if ('strike' in format) flag(format.strike, 'strike');
    if (typeof format.font_size === 'number' && format.font_size > 0) font = withChild(font, 'sz', `<${n('sz')} val="${format.font_size}"/>`);
    if (typeof format.font_family === 'string' && format.font_family !== '') {
      font = withChild(font, 'name', `<${n('name')} val="${escapeXml(format.font_family)}"/>`);
    }
    const fontArgb = typeof format.font_color === 'string' && format.font_color !== '' ? hexToArgb(format.font_color) : null;
    if (fontArgb) font = withChild(font, 'color', `<${n('color')} rgb="${fontArgb}"/>`);
    xf = withAttr(xf, 'fontId', String(this.indexOf(this.fonts, font)));
    xf = withAttr(xf, 'applyFont', '1');

    const fillArgb = background ? hexToArgb(background) : null;
    if (fillArgb) {
      const fill = `<${n('fill')}><${n('patternFill')} patternType="solid"><${n('fgColor')} rgb="${fillArgb}"/><${n('bgColor')} indexed="64"/></${n('patternFill')}></${n('fill')}>`;
      xf = withAttr(withAttr(xf, 'fillId', String(this.indexOf(this.fills, fill))), 'applyFill', '1');
    }
    if (typeof format.number_format === 'string' && format.number_format !== '') {
      xf = withAttr(withAttr(xf, 'numFmtId', String(this.numFmtIdFor(format.number_format))), 'applyNumberFormat', '1');
    }
    xf = withAlignment(xf, format);

    this.changed = true;
    this.xfs.items.push(xf);
    const index = this.xfs.items.length - 1;
    this.made.set(key, index);
    return index;
  }

  /** The styles part with the new styles, or null when nothing was added. */
  toXml(): string | null {
    if (!this.changed) return null;
    const lists: Record<ListKey, ListElement> = { numFmts: this.numFmts, fonts: this.fonts, fills: this.fills, xfs: this.xfs };
    const xml = this.sourceXml;
    const edits = new TextEdits();
    // A list keeps its bytes; one that grew gets its new items at its end and their count.
    for (const [key, span] of this.spans) {
      const list = lists[key];
      const added = list.items.slice(this.fileCounts.get(key));
      if (added.length === 0) continue;
      if (span.body === null) {
        edits.replace(span.start, span.end, render(list));
        continue;
      }
      edits.replace(span.start, span.tagEnd, withAttr(xml.slice(span.start, span.tagEnd), 'count', String(list.items.length)));
      edits.replace(span.body.end, span.body.end, added.join(''));
    }
    // A file without number formats of its own gets the list before its fonts.
    const fonts = this.spans.get('fonts');
    if (!this.spans.has('numFmts') && this.numFmts.items.length > 0 && fonts) edits.replace(fonts.start, fonts.start, render(this.numFmts));
    return edits.applyTo(xml);
  }
}

function withAlignment(xf: string, format: CellFormat): string {
  const wants =
    (typeof format.horizontal_align === 'string' && format.horizontal_align !== '') ||
    (typeof format.vertical_align === 'string' && format.vertical_align !== '') ||
    'wrap_text' in format ||
    typeof format.indent === 'number';
  if (!wants) return xf;
  const out = withAttr(xf, 'applyAlignment', '1');
  const xfElement = elementAt(out, 0);
  if (!xfElement) return out;
  const found = childElements(out, xfElement).find((c) => c.local === 'alignment');
  // The alignment keeps the attributes it had (it has no children).
  let alignment = found ? out.slice(found.start, found.body === null ? found.end : found.tagEnd - 1) : `<${qualifiedLike(xfElement.name, 'alignment')}`;
  if (alignment.endsWith('/>')) alignment = alignment.slice(0, -2);
  alignment += '/>';
  if (typeof format.horizontal_align === 'string' && format.horizontal_align !== '') alignment = withAttr(alignment, 'horizontal', format.horizontal_align);
  if (typeof format.vertical_align === 'string' && format.vertical_align !== '') alignment = withAttr(alignment, 'vertical', format.vertical_align === 'middle' ? 'center' : format.vertical_align);
  if ('wrap_text' in format) alignment = withAttr(alignment, 'wrapText', format.wrap_text ? '1' : null);
  if (typeof format.indent === 'number') alignment = withAttr(alignment, 'indent', String(format.indent));
  if (found) return out.slice(0, found.start) + alignment + out.slice(found.end);
  // The alignment is the first child of a style record.
  if (xfElement.body) return out.slice(0, xfElement.tagEnd) + alignment + out.slice(xfElement.tagEnd);
  return startTagWithBody(out, xfElement) + alignment + `</${xfElement.name}>` + out.slice(xfElement.end);
}
