// Small readers and writers for the package's XML that the save and the import
// touch without a full parse: attributes of one tag, relationships, paths.

import { attributesOf, rawAttribute, tagEnd, XmlCursor } from './xmlTokens';

const ENTITIES: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };

export function unescapeXml(text: string): string {
  let amp = text.indexOf('&');
  if (amp < 0) return text;
  let out = '';
  let at = 0;
  for (; amp >= 0; amp = text.indexOf('&', at)) {
    const semi = text.indexOf(';', amp);
    if (semi < 0) break;
    const e = text.slice(amp + 1, semi);
    let c: string | undefined = ENTITIES[e];
    if (c === undefined && e[0] === '#') {
      const code = e[1] === 'x' || e[1] === 'X' ? parseInt(e.slice(2), 16) : parseInt(e.slice(1), 10);
      if (Number.isInteger(code) && code >= 0 && code <= 0x10ffff) c = String.fromCodePoint(code);
    }
    if (c === undefined) {
      out += text.slice(at, amp + 1);
      at = amp + 1;
      continue;
    }
    out += text.slice(at, amp) + c;
    at = semi + 1;
  }
  return out + text.slice(at);
}

export function escapeXml(text: string): string {
  let out = '';
  let at = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    const e = c === '&' ? '&amp;' : c === '<' ? '&lt;' : c === '>' ? '&gt;' : c === '"' ? '&quot;' : null;
    if (e === null) continue;
    out += text.slice(at, i) + e;
    at = i + 1;
  }
  return at === 0 ? text : out + text.slice(at);
}

// Characters XML 1.0 does not allow in a document. (A carriage return it
// allows, written as a character reference, which a reader keeps.)
function forbiddenInXml(code: number): boolean {
  if (code < 0x20) return code !== 0x09 && code !== 0x0a && code !== 0x0d;
  return code === 0xfffe || code === 0xffff;
}

const hex4 = (code: number) => code.toString(16).toUpperCase().padStart(4, '0');

/**
 * Text from a cell or a formula for an element's content: escaped for XML, a
 * carriage return as a character reference (a formula's line breaks keep it),
 * and each character XML cannot carry (control characters, a lone surrogate)
 * written as the format's "_xHHHH_".
 */
export function escapeXmlText(text: string): string {
  let plain = true;
  for (let i = 0; i < text.length && plain; i++) {
    const code = text.charCodeAt(i);
    if (code === 0x0d || forbiddenInXml(code) || (code >= 0xd800 && code <= 0xdfff)) plain = false;
  }
  if (plain) return escapeXml(text);
  let out = '';
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if (code >= 0xd800 && code <= 0xdbff && i + 1 < text.length) {
      const low = text.charCodeAt(i + 1);
      if (low >= 0xdc00 && low <= 0xdfff) {
        out += text[i] + text[i + 1];
        i++;
        continue;
      }
    }
    if (code === 0x0d) out += '&#13;';
    else out += forbiddenInXml(code) || (code >= 0xd800 && code <= 0xdfff) ? `_x${hex4(code)}_` : escapeXml(text[i]);
  }
  return out;
}

/** The value of attribute `name` in one start tag, unescaped, or null. */
export function attr(tag: string, name: string): string | null {
  const raw = rawAttribute(tag, name);
  return raw === null ? null : unescapeXml(raw);
}

/**
 * The element (or lone start tag) with attribute `name` of its start tag set
 * to `value` (added when missing), or removed for null.
 */
export function withAttr(element: string, name: string, value: string | null): string {
  const end = tagEnd(element, 0);
  const tag = element.slice(0, end);
  const found = attributesOf(tag).find((a) => a.name === name);
  let out: string;
  if (found && value !== null) {
    // In place: the other attributes keep their order.
    out = tag.slice(0, found.start) + ` ${name}="${escapeXml(value)}"` + tag.slice(found.end);
  } else {
    const without = found ? tag.slice(0, found.start) + tag.slice(found.end) : tag;
    if (value === null) out = without;
    else {
      const close = without.endsWith('/>') ? without.length - 2 : without.length - 1;
      out = `${without.slice(0, close)} ${name}="${escapeXml(value)}"${without.slice(close)}`;
    }
  }
  return out + element.slice(end);
}

/** A schema boolean in any of its spellings ("1", "true", "0", "false"); null when absent. */
export function xmlBoolean(value: string | null): boolean | null {
  if (value === null) return null;
  const v = value.trim();
  if (v === '1' || v === 'true') return true;
  if (v === '0' || v === 'false') return false;
  return null;
}

export interface Relationship {
  id: string;
  type: string;
  target: string;
  targetMode: string | null;
}

export function relationshipsOf(xml: string): Relationship[] {
  const out: Relationship[] = [];
  const cursor = new XmlCursor(xml);
  while (cursor.next()) {
    if ((cursor.kind !== 'open' && cursor.kind !== 'empty') || cursor.local !== 'Relationship') continue;
    const tag = cursor.text;
    out.push({ id: attr(tag, 'Id') ?? '', type: attr(tag, 'Type') ?? '', target: attr(tag, 'Target') ?? '', targetMode: attr(tag, 'TargetMode') });
  }
  return out;
}

/**
 * The package path a relationship target names: relative to the folder of
 * the part whose relationships hold it, or absolute from the package root
 * ("/xl/tables/table1.xml", as some writers put it).
 */
export function resolveTarget(fromPart: string, target: string): string {
  const raw = target.startsWith('/') ? target.slice(1) : fromPart.slice(0, fromPart.lastIndexOf('/') + 1) + target;
  const out: string[] = [];
  for (const piece of raw.split('/')) {
    if (piece === '..') out.pop();
    else if (piece !== '.' && piece !== '') out.push(piece);
  }
  const path = out.join('/');
  try {
    return decodeURIComponent(path);
  } catch {
    return path;
  }
}
