// Small readers and writers for the package's XML that the save and the import
// touch without a full parse: attributes of one tag, relationships, paths.

const ENTITIES: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };

export function unescapeXml(text: string): string {
  if (text.indexOf('&') < 0) return text;
  return text.replace(/&(#x[0-9a-fA-F]+|#\d+|amp|lt|gt|quot|apos);/g, (_, e: string) => {
    if (e[0] !== '#') return ENTITIES[e];
    const code = e[1] === 'x' ? parseInt(e.slice(2), 16) : parseInt(e.slice(1), 10);
    // A reference beyond Unicode stays as written (the import refuses such a part).
    return code <= 0x10ffff ? String.fromCodePoint(code) : `&${e};`;
  });
}

export function escapeXml(text: string): string {
  return text.replace(/[&<>"]/g, (c) => (c === '&' ? '&amp;' : c === '<' ? '&lt;' : c === '>' ? '&gt;' : '&quot;'));
}

/** The value of attribute `name` in one start tag, unescaped, or null. */
const attrPatterns = new Map<string, RegExp>();

export function attr(tag: string, name: string): string | null {
  let re = attrPatterns.get(name);
  if (!re) attrPatterns.set(name, (re = new RegExp(`\\s${name.replace(':', '\\:')}\\s*=\\s*("([^"]*)"|'([^']*)')`)));
  const m = re.exec(tag);
  return m ? unescapeXml(m[2] ?? m[3] ?? '') : null;
}

/**
 * The element (or lone start tag) with attribute `name` of its start tag set
 * to `value` (added when missing), or removed for null.
 */
export function withAttr(element: string, name: string, value: string | null): string {
  const end = element.indexOf('>') + 1;
  const tag = element.slice(0, end);
  const re = new RegExp(`\\s${name.replace(':', '\\:')}\\s*=\\s*("[^"]*"|'[^']*')`);
  const found = re.exec(tag);
  let out: string;
  if (found && value !== null) {
    // In place: the other attributes keep their order.
    out = tag.slice(0, found.index) + ` ${name}="${escapeXml(value)}"` + tag.slice(found.index + found[0].length);
  } else {
    const without = found ? tag.slice(0, found.index) + tag.slice(found.index + found[0].length) : tag;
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
  const tag = /<(?:\w+:)?Relationship\b[^>]*>/g;
  for (let m = tag.exec(xml); m; m = tag.exec(xml)) {
    out.push({
      id: attr(m[0], 'Id') ?? '',
      type: attr(m[0], 'Type') ?? '',
      target: attr(m[0], 'Target') ?? '',
      targetMode: attr(m[0], 'TargetMode'),
    });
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
