/**
 * A tokenizer for the package's XML that reports where each tag and text run
 * lies, so that an edit replaces exactly those bytes and leaves the rest of a
 * part as the file wrote it.
 */

export type XmlTokenKind = 'open' | 'close' | 'empty' | 'text' | 'other';

/** Walks the tokens of `xml` between `from` and `to`; after `next()` the fields describe the current token. */
export class XmlCursor {
  kind: XmlTokenKind = 'other';
  start = 0;
  end = 0;
  /** The tag's qualified name ("x14:formula1"); empty for text and other tokens. */
  name = '';
  private pos: number;

  constructor(
    readonly xml: string,
    from = 0,
    private readonly to = xml.length,
  ) {
    this.pos = from;
  }

  /** The local name of the current tag ("formula1" for "x14:formula1"). */
  get local(): string {
    const colon = this.name.indexOf(':');
    return colon < 0 ? this.name : this.name.slice(colon + 1);
  }

  /** The current token's text. */
  get text(): string {
    return this.xml.slice(this.start, this.end);
  }

  /** Continues from `pos` (after an element the caller walked past itself). */
  seek(pos: number): void {
    this.pos = pos;
  }

  /** Moves to the next token and tells its kind (null at the end). */
  advance(): XmlTokenKind | null {
    return this.next() ? this.kind : null;
  }

  next(): boolean {
    const xml = this.xml;
    const start = this.pos;
    if (start >= this.to) return false;
    this.start = start;
    this.name = '';
    if (xml.charCodeAt(start) !== 60 /* < */) {
      const lt = xml.indexOf('<', start);
      this.end = lt < 0 || lt > this.to ? this.to : lt;
      this.kind = 'text';
    } else if (xml.startsWith('<!--', start)) {
      this.kind = 'other';
      this.end = endAfter(xml, '-->', start + 4);
    } else if (xml.startsWith('<![CDATA[', start)) {
      this.kind = 'text';
      this.end = endAfter(xml, ']]>', start + 9);
    } else if (xml.startsWith('<?', start)) {
      this.kind = 'other';
      this.end = endAfter(xml, '?>', start + 2);
    } else if (xml.startsWith('<!', start)) {
      this.kind = 'other';
      this.end = declarationEnd(xml, start);
    } else {
      const closing = xml.charCodeAt(start + 1) === 47; /* / */
      const nameStart = start + (closing ? 2 : 1);
      let i = nameStart;
      while (i < xml.length && !isNameEnd(xml.charCodeAt(i))) i++;
      this.name = xml.slice(nameStart, i);
      this.end = tagEnd(xml, i);
      this.kind = closing ? 'close' : xml.charCodeAt(this.end - 2) === 47 ? 'empty' : 'open';
    }
    this.pos = this.end;
    return true;
  }
}

const isNameEnd = (c: number) => c === 32 || c === 9 || c === 10 || c === 13 || c === 62 /* > */ || c === 47; /* / */

function endAfter(xml: string, close: string, from: number): number {
  const at = xml.indexOf(close, from);
  return at < 0 ? xml.length : at + close.length;
}

// A declaration ("<!DOCTYPE ...>") may hold an internal subset in brackets.
function declarationEnd(xml: string, start: number): number {
  let depth = 0;
  for (let i = start + 2; i < xml.length; i++) {
    const c = xml[i];
    if (c === '[') depth++;
    else if (c === ']') depth--;
    else if (c === '>' && depth <= 0) return i + 1;
  }
  return xml.length;
}

/** The index after the ">" that ends the tag whose attributes start at `from` (quoted values may hold ">"). */
export function tagEnd(xml: string, from: number): number {
  let quote = 0;
  for (let i = from; i < xml.length; i++) {
    const c = xml.charCodeAt(i);
    if (quote !== 0) {
      if (c === quote) quote = 0;
    } else if (c === 34 || c === 39) quote = c;
    else if (c === 62) return i + 1;
  }
  return xml.length;
}

/** The qualified name of a start tag's element. */
export function tagName(tag: string): string {
  let i = 1;
  while (i < tag.length && !isNameEnd(tag.charCodeAt(i))) i++;
  return tag.slice(1, i);
}

export function localNameOf(qname: string): string {
  return qname.slice(qname.indexOf(':') + 1);
}

export interface XmlAttribute {
  name: string;
  /** The value as written, still escaped. */
  raw: string;
  /** Where the attribute (from the space before its name to its closing quote) lies in the tag. */
  start: number;
  end: number;
}

/** The attributes of one start tag, in their order. */
export function attributesOf(tag: string): XmlAttribute[] {
  const out: XmlAttribute[] = [];
  let i = 1;
  while (i < tag.length && !isNameEnd(tag.charCodeAt(i))) i++;
  for (;;) {
    const start = i;
    while (i < tag.length && isSpaceCode(tag.charCodeAt(i))) i++;
    const nameStart = i;
    while (i < tag.length && tag[i] !== '=' && tag[i] !== '>' && tag[i] !== '/' && !isSpaceCode(tag.charCodeAt(i))) i++;
    if (i === nameStart) return out;
    const name = tag.slice(nameStart, i);
    while (i < tag.length && isSpaceCode(tag.charCodeAt(i))) i++;
    if (tag[i] !== '=') return out;
    i++;
    while (i < tag.length && isSpaceCode(tag.charCodeAt(i))) i++;
    const quote = tag[i];
    if (quote !== '"' && quote !== "'") return out;
    const close = tag.indexOf(quote, i + 1);
    if (close < 0) return out;
    out.push({ name, raw: tag.slice(i + 1, close), start, end: close + 1 });
    i = close + 1;
  }
}

const isSpaceCode = (c: number) => c === 32 || c === 9 || c === 10 || c === 13;

/** The value of attribute `name` of the start tag at the beginning of `tag`, as written (still escaped), or null. */
export function rawAttribute(tag: string, name: string): string | null {
  let i = 1;
  while (i < tag.length && !isNameEnd(tag.charCodeAt(i))) i++;
  for (;;) {
    while (i < tag.length && isSpaceCode(tag.charCodeAt(i))) i++;
    const nameStart = i;
    for (let c = tag.charCodeAt(i); i < tag.length && c !== 61 && c !== 62 && c !== 47 && !isSpaceCode(c); c = tag.charCodeAt(++i));
    if (i === nameStart) return null;
    const nameEnd = i;
    while (i < tag.length && isSpaceCode(tag.charCodeAt(i))) i++;
    if (tag.charCodeAt(i) !== 61) return null;
    i++;
    while (i < tag.length && isSpaceCode(tag.charCodeAt(i))) i++;
    const quote = tag[i];
    if (quote !== '"' && quote !== "'") return null;
    const close = tag.indexOf(quote, i + 1);
    if (close < 0) return null;
    if (nameEnd - nameStart === name.length && tag.startsWith(name, nameStart)) return tag.slice(i + 1, close);
    i = close + 1;
  }
}

/**
 * The index after the element that starts at `start` (an open or empty tag):
 * after its matching end tag, counting nested elements of the same name.
 */
export function elementEnd(xml: string, start: number): number {
  const cursor = new XmlCursor(xml, start);
  if (!cursor.next() || cursor.kind === 'empty') return cursor.end;
  const name = cursor.name;
  let depth = 1;
  while (cursor.next()) {
    if (cursor.name !== name) continue;
    if (cursor.kind === 'open') depth++;
    else if (cursor.kind === 'close' && --depth === 0) return cursor.end;
  }
  return xml.length;
}

/** Replacements of ranges of one text, applied together; what no replacement names stays as it was. */
export class TextEdits {
  private readonly edits: { start: number; end: number; text: string }[] = [];

  replace(start: number, end: number, text: string): void {
    this.edits.push({ start, end, text });
  }

  get size(): number {
    return this.edits.length;
  }

  applyTo(source: string): string {
    return this.applyWithin(source, 0, source.length);
  }

  /** The text of `source` from `start` to `end` with the replacements inside it (positions count in `source`). */
  applyWithin(source: string, start: number, end: number): string {
    if (this.edits.length === 0) return source.slice(start, end);
    const sorted = this.edits.slice().sort((a, b) => a.start - b.start || a.end - b.end);
    const out: string[] = [];
    let at = start;
    for (const e of sorted) {
      if (e.start < at || e.end > end) continue; // inside a range already replaced, or outside
      out.push(source.slice(at, e.start), e.text);
      at = e.end;
    }
    out.push(source.slice(at, end));
    return out.join('');
  }
}

/** An element of a part: where it lies, its names, and where its content lies (null for an empty element). */
export interface ElementSpan {
  start: number;
  end: number;
  /** Qualified ("x:cols") and local ("cols") name. */
  name: string;
  local: string;
  /** The index after its start tag. */
  tagEnd: number;
  body: { start: number; end: number } | null;
}

/** The element whose start (or empty) tag begins at `start`, or null when none does. */
export function elementAt(xml: string, start: number): ElementSpan | null {
  const cursor = new XmlCursor(xml, start);
  if (!cursor.next() || (cursor.kind !== 'open' && cursor.kind !== 'empty')) return null;
  const span = { start, name: cursor.name, local: cursor.local, tagEnd: cursor.end };
  if (cursor.kind === 'empty') return { ...span, end: cursor.end, body: null };
  const end = elementEnd(xml, start);
  return { ...span, end, body: { start: cursor.end, end: xml.lastIndexOf('<', end - 1) } };
}

/** The part's root element. */
export function rootElement(xml: string): ElementSpan | null {
  const cursor = new XmlCursor(xml);
  while (cursor.next()) if (cursor.kind === 'open' || cursor.kind === 'empty') return elementAt(xml, cursor.start);
  return null;
}

/** The child elements of `parent`, in their order. */
export function childElements(xml: string, parent: ElementSpan): ElementSpan[] {
  if (!parent.body) return [];
  const out: ElementSpan[] = [];
  const cursor = new XmlCursor(xml, parent.body.start, parent.body.end);
  while (cursor.next()) {
    if (cursor.kind !== 'open' && cursor.kind !== 'empty') continue;
    const child = elementAt(xml, cursor.start)!;
    out.push(child);
    cursor.seek(child.end);
  }
  return out;
}

/** The name a new element `local` takes beside `sibling` (a qualified name): the same prefix, so the same namespace. */
export function qualifiedLike(sibling: string, local: string): string {
  const colon = sibling.indexOf(':');
  return colon < 0 ? local : `${sibling.slice(0, colon + 1)}${local}`;
}
