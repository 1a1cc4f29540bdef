import type { CellFormat } from '../../workbook/records';
import { hexToArgb } from '../colors';
import { attr, escapeXml, withAttr } from '../package/packageXml';

// Built-in number formats by id: the ones that show a date or time.
const BUILTIN_FORMATS: Record<number, string> = {
  14: 'mm-dd-yy', 15: 'd-mmm-yy', 16: 'd-mmm', 17: 'mmm-yy', 18: 'h:mm AM/PM', 19: 'h:mm:ss AM/PM',
  20: 'h:mm', 21: 'h:mm:ss', 22: 'm/d/yy h:mm', 45: 'mm:ss', 46: '[h]:mm:ss', 47: 'mmss.0',
};
const FIRST_CUSTOM_FORMAT = 164;

interface ListElement {
  /** Start of the list's first child, or of its closing tag when empty. */
  open: string;
  items: string[];
  close: string;
}

// The children of a list element such as <fonts count="2">…</fonts>.
function listOf(xml: string, name: string, item: string): { before: string; list: ListElement | null; after: string } {
  const re = new RegExp(`<(?:\\w+:)?${name}\\b[^>]*?(/>|>)`);
  const m = re.exec(xml);
  if (!m) return { before: xml, list: null, after: '' };
  const start = m.index;
  let end: number;
  let inner = '';
  if (m[1] === '/>') end = start + m[0].length;
  else {
    const closeAt = xml.indexOf(`</`, start) >= 0 ? xml.search(new RegExp(`</(?:\\w+:)?${name}>`)) : -1;
    if (closeAt < 0) return { before: xml, list: null, after: '' };
    inner = xml.slice(start + m[0].length, closeAt);
    end = xml.indexOf('>', closeAt) + 1;
  }
  const items: string[] = [];
  const itemRe = new RegExp(`<(?:\\w+:)?${item}\\b[^>]*?(?:/>|>[\\s\\S]*?</(?:\\w+:)?${item}>)`, 'g');
  for (let i = itemRe.exec(inner); i; i = itemRe.exec(inner)) items.push(i[0]);
  const openTag = m[1] === '/>' ? m[0].slice(0, -2) + '>' : m[0];
  return { before: xml.slice(0, start), list: { open: openTag, items, close: `</${name}>` }, after: xml.slice(end) };
}

function render(list: ListElement): string {
  return withAttr(list.open, 'count', String(list.items.length)) + list.items.join('') + list.close;
}

// A font element with one child replaced (or removed for null).
function setFontChild(font: string, child: string, element: string | null): string {
  const inner = font.replace(new RegExp(`<(?:\\w+:)?${child}\\b[^>]*?(/>|>[\\s\\S]*?</(?:\\w+:)?${child}>)`), '');
  if (element === null) return inner;
  if (inner.endsWith('/>')) return inner.slice(0, -2) + `>${element}</font>`;
  return inner.replace(/<\/(?:\w+:)?font>$/, `${element}$&`);
}

/**
 * The workbook's cell styles with the formats the page applied: each changed
 * cell gets a style of its own made from the one it had (font, fill, number
 * format, alignment changed; borders and the rest kept), appended after the
 * file's own, which stay as they are.
 */
export class StylesPatch {

  private middle: string[] = [];
  private numFmts: ListElement;
  private fonts: ListElement;
  private fills: ListElement;
  private xfs: ListElement;
  private readonly made = new Map<string, number>();
  private changed = false;
  private readonly sourceXml: string;

  constructor(xml: string | null) {
    this.sourceXml =
      xml ??
      '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts><fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills><borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders><cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs><cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs></styleSheet>';
    // Split the sheet into its four lists and what lies between them; the
    // order in the file is numFmts, fonts, fills, borders, …, cellXfs.
    const empty = (name: string): ListElement => ({ open: `<${name}>`, items: [], close: `</${name}>` });
    let rest = this.sourceXml;
    const take = (name: string, item: string): ListElement | null => {
      const { before, list, after } = listOf(rest, name, item);
      if (!list) return null;
      this.middle.push(before);
      rest = after;
      return list;
    };
    const numFmts = take('numFmts', 'numFmt');
    const fonts = take('fonts', 'font');
    const fills = take('fills', 'fill');
    const xfs = take('cellXfs', 'xf');
    this.middle.push(rest);
    this.numFmts = numFmts ?? empty('numFmts');
    this.fonts = fonts ?? empty('fonts');
    this.fills = fills ?? empty('fills');
    this.xfs = xfs ?? empty('cellXfs');
    this.present = { numFmts: !!numFmts, fonts: !!fonts, fills: !!fills, xfs: !!xfs };
  }

  private readonly present: Record<'numFmts' | 'fonts' | 'fills' | 'xfs', boolean>;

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
    this.numFmts.items.push(`<numFmt numFmtId="${next}" formatCode="${escapeXml(code)}"/>`);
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
    let xf = this.xfs.items[from] ?? this.xfs.items[0] ?? '<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>';

    let font = this.fonts.items[Number(attr(xf, 'fontId') ?? 0)] ?? '<font/>';
    const flag = (on: unknown, tag: string) => (font = setFontChild(font, tag, on ? `<${tag}/>` : null));
    if ('bold' in format) flag(format.bold, 'b');
    if ('italic' in format) flag(format.italic, 'i');
    if ('underline' in format) flag(format.underline, 'u');
    if ('strike' in format) flag(format.strike, 'strike');
    if (typeof format.font_size === 'number' && format.font_size > 0) font = setFontChild(font, 'sz', `<sz val="${format.font_size}"/>`);
    if (typeof format.font_family === 'string' && format.font_family !== '') {
      font = setFontChild(font, 'name', `<name val="${escapeXml(format.font_family)}"/>`);
    }
    const fontArgb = typeof format.font_color === 'string' && format.font_color !== '' ? hexToArgb(format.font_color) : null;
    if (fontArgb) font = setFontChild(font, 'color', `<color rgb="${fontArgb}"/>`);
    xf = withAttr(xf, 'fontId', String(this.indexOf(this.fonts, font)));
    xf = withAttr(xf, 'applyFont', '1');

    const fillArgb = background ? hexToArgb(background) : null;
    if (fillArgb) {
      const fill = `<fill><patternFill patternType="solid"><fgColor rgb="${fillArgb}"/><bgColor indexed="64"/></patternFill></fill>`;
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
    const lists: [keyof StylesPatch['present'], ListElement][] = [
      ['numFmts', this.numFmts],
      ['fonts', this.fonts],
      ['fills', this.fills],
      ['xfs', this.xfs],
    ];
    let out = '';
    let m = 0;
    for (const [key, list] of lists) if (this.present[key]) out += this.middle[m++] + render(list);
    out += this.middle[m];
    // A file without number formats of its own gets the list before its fonts.
    if (!this.present.numFmts && this.numFmts.items.length > 0) {
      out = out.replace(/<(?:\w+:)?fonts\b/, (fonts) => render(this.numFmts) + fonts);
    }
    return out;
  }
}

function withAlignment(xf: string, format: CellFormat): string {
  const wants =
    (typeof format.horizontal_align === 'string' && format.horizontal_align !== '') ||
    (typeof format.vertical_align === 'string' && format.vertical_align !== '') ||
    'wrap_text' in format ||
    typeof format.indent === 'number';
  if (!wants) return xf;
  const existing = /<(?:\w+:)?alignment\b[^>]*\/?>/.exec(xf)?.[0] ?? '<alignment/>';
  let alignment = existing.endsWith('/>') ? existing : existing.replace(/>$/, '/>');
  if (typeof format.horizontal_align === 'string' && format.horizontal_align !== '') alignment = withAttr(alignment, 'horizontal', format.horizontal_align);
  if (typeof format.vertical_align === 'string' && format.vertical_align !== '') alignment = withAttr(alignment, 'vertical', format.vertical_align === 'middle' ? 'center' : format.vertical_align);
  if ('wrap_text' in format) alignment = withAttr(alignment, 'wrapText', format.wrap_text ? '1' : null);
  if (typeof format.indent === 'number') alignment = withAttr(alignment, 'indent', String(format.indent));
  let out = withAttr(xf, 'applyAlignment', '1');
  if (/<(?:\w+:)?alignment\b[^>]*\/>/.test(out)) out = out.replace(/<(?:\w+:)?alignment\b[^>]*\/>/, alignment);
  else if (/<(?:\w+:)?alignment\b[^>]*>[\s\S]*?<\/(?:\w+:)?alignment>/.test(out)) out = out.replace(/<(?:\w+:)?alignment\b[^>]*>[\s\S]*?<\/(?:\w+:)?alignment>/, alignment);
  else if (out.endsWith('/>')) out = out.slice(0, -2) + `>${alignment}</xf>`;
  else out = out.replace(/>/, `>${alignment}`);
  return out;
}
