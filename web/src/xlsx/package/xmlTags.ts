// A tokenizer for the package's XML, over its bytes: element tags one after
// another with their names and attributes, the text between them, and the
// namespaces in scope. It reads what the import needs from parts of any size
// without decoding or building them whole, and refuses markup that could make
// the work unbounded (an attribute of megabytes).
import { refusals } from './importLimits';

const LT = 0x3c;
const GT = 0x3e;
const SLASH = 0x2f;
const QUOTE = 0x22;
const APOS = 0x27;
const COLON = 0x3a;
const BANG = 0x21;
const QUESTION = 0x3f;
const EQUALS = 0x3d;

const utf8 = new TextDecoder('utf-8');
const encoder = new TextEncoder();
export const utf8Bytes = (text: string): Uint8Array => encoder.encode(text);

/** The spreadsheet namespace as transitional and strict files write it. */
export const SPREADSHEET_NAMESPACES = new Set(['http://schemas.openxmlformats.org/spreadsheetml/2006/main', 'http://purl.oclc.org/ooxml/spreadsheetml/main']);
export const RELATIONSHIP_NAMESPACES = new Set([
  'http://schemas.openxmlformats.org/officeDocument/2006/relationships',
  'http://purl.oclc.org/ooxml/officeDocument/relationships',
]);

const isSpace = (b: number) => b === 0x20 || b === 0x09 || b === 0x0a || b === 0x0d;

export type TagKind = 'start' | 'end' | 'empty';

/** One attribute of a tag, by byte offsets into the part. */
export interface RawAttribute {
  nameStart: number;
  colon: number; // -1 without a prefix
  nameEnd: number;
  valueStart: number; // after the opening quote
  valueEnd: number; // at the closing quote
}

const ENTITIES: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };

/**
 * Attribute or element text with its references resolved. A reference to a
 * character XML cannot hold is refused as damage of `part`.
 */
export function decodeXmlText(raw: string, part: string): string {
  if (raw.indexOf('&') < 0) return raw;
  let out = '';
  let from = 0;
  for (let amp = raw.indexOf('&'); amp >= 0; amp = raw.indexOf('&', from)) {
    const semi = raw.indexOf(';', amp);
    if (semi < 0) throw refusals.damaged(`${part} (a reference without its ";")`);
    const name = raw.slice(amp + 1, semi);
    let char: string | undefined;
    if (name.startsWith('#')) {
      const hex = name[1] === 'x';
      const digits = name.slice(hex ? 2 : 1);
      const valid = digits.length > 0 && digits.length <= 8 && [...digits].every((d) => (hex ? /* hex digit */ isHexDigit(d) : d >= '0' && d <= '9'));
      const code = valid ? parseInt(digits, hex ? 16 : 10) : NaN;
      if (!isXmlChar(code)) throw refusals.damaged(`${part} (the character reference &${name}; names no character XML allows)`);
      char = String.fromCodePoint(code);
    } else char = ENTITIES[name];
    if (char === undefined) throw refusals.damaged(`${part} (an unknown reference &${name};)`);
    out += raw.slice(from, amp) + char;
    from = semi + 1;
  }
  return out + raw.slice(from);
}

function isHexDigit(d: string): boolean {
  return (d >= '0' && d <= '9') || (d >= 'a' && d <= 'f') || (d >= 'A' && d <= 'F');
}

function isXmlChar(code: number): boolean {
  return (
    code === 0x9 || code === 0xa || code === 0xd || (code >= 0x20 && code <= 0xd7ff) || (code >= 0xe000 && code <= 0xfffd) || (code >= 0x10000 && code <= 0x10ffff)
  );
}

function endOf(bytes: Uint8Array, from: number, marker: number[]): number {
  for (let i = bytes.indexOf(marker[0], from); i >= 0; i = bytes.indexOf(marker[0], i + 1)) {
    let j = 1;
    while (j < marker.length && bytes[i + j] === marker[j]) j++;
    if (j === marker.length) return i + marker.length;
  }
  return -1;
}

const COMMENT_END = [0x2d, 0x2d, GT]; // -->
const CDATA_END = [0x5d, 0x5d, GT]; // ]]>
const PI_END = [QUESTION, GT];

/**
 * Walks the element tags of one part. After next() returns true the fields
 * describe the current tag; attributes are read from it on request.
 */
export class XmlTags {
  kind: TagKind = 'start';
  /** Offset of the tag's "<" and just after its ">". */
  start = 0;
  end = 0;
  nameStart = 0;
  nameEnd = 0;
  /** Offset of the local name (after the prefix's ":"). */
  localStart = 0;
  private at = 0;
  private attrs: RawAttribute[] | null = null;

  constructor(
    readonly bytes: Uint8Array,
    readonly part: string,
    private readonly maxAttributeBytes: number,
  ) {}

  next(): boolean {
    const b = this.bytes;
    const n = b.length;
    for (;;) {
      const lt = b.indexOf(LT, this.at);
      if (lt < 0) return false;
      const first = b[lt + 1];
      if (first === BANG || first === QUESTION) {
        this.at = this.skipMarkup(lt);
        continue;
      }
      let p = lt + 1;
      this.kind = 'start';
      if (first === SLASH) {
        this.kind = 'end';
        p++;
      }
      this.nameStart = p;
      this.localStart = p;
      while (p < n && !isSpace(b[p]) && b[p] !== GT && b[p] !== SLASH) {
        if (b[p] === COLON) this.localStart = p + 1;
        p++;
      }
      this.nameEnd = p;
      if (p === this.nameStart) throw refusals.damaged(`${this.part} (a tag without a name)`);
      // The tag's end: the first ">" outside a quoted value.
      while (p < n && b[p] !== GT) {
        const c = b[p];
        if (c === QUOTE || c === APOS) {
          const close = b.indexOf(c, p + 1);
          if (close < 0) throw refusals.damaged(this.part);
          if (close - p - 1 > this.maxAttributeBytes) throw refusals.attributeTooLong(this.part, this.maxAttributeBytes);
          p = close + 1;
        } else p++;
      }
      if (p >= n) throw refusals.damaged(this.part);
      if (this.kind === 'start' && b[p - 1] === SLASH) this.kind = 'empty';
      this.start = lt;
      this.end = p + 1;
      this.at = this.end;
      this.attrs = null;
      return true;
    }
  }

  // Past a comment, CDATA section, processing instruction or declaration at `lt`.
  private skipMarkup(lt: number): number {
    const b = this.bytes;
    let end: number;
    if (b[lt + 1] === QUESTION) end = endOf(b, lt + 2, PI_END);
    else if (b[lt + 2] === 0x2d && b[lt + 3] === 0x2d) end = endOf(b, lt + 4, COMMENT_END);
    else if (b[lt + 2] === 0x5b /* [ */) end = endOf(b, lt + 3, CDATA_END);
    else {
      // A declaration, an internal subset in brackets included.
      let depth = 0;
      end = -1;
      for (let p = lt + 2; p < b.length; p++) {
        if (b[p] === 0x5b) depth++;
        else if (b[p] === 0x5d) depth--;
        else if (b[p] === GT && depth <= 0) {
          end = p + 1;
          break;
        }
      }
    }
    if (end < 0) throw refusals.damaged(this.part);
    return end;
  }

  /** Moves the walk on to `offset` (after text the caller read itself). */
  skipTo(offset: number): void {
    this.at = offset;
  }

  /** Whether the tag's local name is `name` (ASCII bytes). */
  localIs(name: Uint8Array): boolean {
    if (this.nameEnd - this.localStart !== name.length) return false;
    for (let i = 0; i < name.length; i++) if (this.bytes[this.localStart + i] !== name[i]) return false;
    return true;
  }

  localName(): string {
    return utf8.decode(this.bytes.subarray(this.localStart, this.nameEnd));
  }

  /** The prefix of the tag's name, "" for none. */
  prefix(): string {
    return this.localStart === this.nameStart ? '' : utf8.decode(this.bytes.subarray(this.nameStart, this.localStart - 1));
  }

  attributes(): RawAttribute[] {
    if (this.attrs) return this.attrs;
    const b = this.bytes;
    const out: RawAttribute[] = [];
    let p = this.nameEnd;
    const stop = this.end - 1;
    for (;;) {
      while (p < stop && isSpace(b[p])) p++;
      if (p >= stop || b[p] === SLASH) break;
      const nameStart = p;
      let colon = -1;
      while (p < stop && b[p] !== EQUALS && !isSpace(b[p])) {
        if (b[p] === COLON) colon = p;
        p++;
      }
      const nameEnd = p;
      while (p < stop && isSpace(b[p])) p++;
      if (b[p] !== EQUALS) throw refusals.damaged(`${this.part} (an attribute without a value)`);
      p++;
      while (p < stop && isSpace(b[p])) p++;
      const quote = b[p];
      if (quote !== QUOTE && quote !== APOS) throw refusals.damaged(`${this.part} (an attribute value without quotes)`);
      const close = b.indexOf(quote, p + 1);
      out.push({ nameStart, colon, nameEnd, valueStart: p + 1, valueEnd: close });
      p = close + 1;
    }
    return (this.attrs = out);
  }

  /** The raw attribute whose whole name (prefix included) is `name` (ASCII bytes), or null. */
  rawAttribute(name: Uint8Array): RawAttribute | null {
    for (const a of this.attributes()) {
      if (a.nameEnd - a.nameStart !== name.length) continue;
      let i = 0;
      while (i < name.length && this.bytes[a.nameStart + i] === name[i]) i++;
      if (i === name.length) return a;
    }
    return null;
  }

  /** The value of attribute `name` (prefix included, as written), decoded, or null. */
  attribute(name: Uint8Array): string | null {
    const a = this.rawAttribute(name);
    return a ? this.valueOf(a) : null;
  }

  valueOf(a: RawAttribute): string {
    return decodeXmlText(utf8.decode(this.bytes.subarray(a.valueStart, a.valueEnd)), this.part);
  }

  nameOf(a: RawAttribute): string {
    return utf8.decode(this.bytes.subarray(a.nameStart, a.nameEnd));
  }

  /** The raw text from the end of the current tag to the next "<". */
  textAfter(): string {
    const lt = this.bytes.indexOf(LT, this.end);
    return utf8.decode(this.bytes.subarray(this.end, lt < 0 ? this.bytes.length : lt));
  }
}

/**
 * Namespaces in scope while a part's tags are walked: start tags declare
 * them, their end tags drop them. Names resolve to (namespace URI, local name).
 */
export class NamespaceScope {
  private readonly frames: Map<string, string>[] = [new Map([['xml', 'http://www.w3.org/XML/1998/namespace']])];

  /** Call for every tag, in order; returns the namespace URI of the tag's own name. */
  enter(tags: XmlTags): string {
    if (tags.kind === 'end') {
      const uri = this.uriOf(tags.prefix());
      if (this.frames.length > 1) this.frames.pop();
      return uri;
    }
    let declared: Map<string, string> | null = null;
    for (const a of tags.attributes()) {
      const name = tags.nameOf(a);
      if (name === 'xmlns' || name.startsWith('xmlns:')) (declared ??= new Map()).set(name === 'xmlns' ? '' : name.slice(6), tags.valueOf(a));
    }
    const frame = declared ? new Map([...this.frames[this.frames.length - 1], ...declared]) : this.frames[this.frames.length - 1];
    const uri = frame.get(tags.prefix()) ?? '';
    if (tags.kind === 'start') this.frames.push(frame);
    return uri;
  }

  private uriOf(prefix: string): string {
    return this.frames[this.frames.length - 1].get(prefix) ?? '';
  }

  /** The namespace URI of an attribute of the current (entered) tag: none without a prefix. */
  attributeUri(tags: XmlTags, a: RawAttribute): string {
    if (a.colon < 0) return '';
    const prefix = utf8.decode(tags.bytes.subarray(a.nameStart, a.colon));
    // An empty tag's own declarations are on it, not in a frame.
    return this.declaredOn(tags, prefix) ?? this.frames[this.frames.length - 1].get(prefix) ?? '';
  }

  private declaredOn(tags: XmlTags, prefix: string): string | null {
    for (const a of tags.attributes()) if (tags.nameOf(a) === `xmlns:${prefix}`) return tags.valueOf(a);
    return null;
  }

  localOf(tags: XmlTags, a: RawAttribute): string {
    return utf8.decode(tags.bytes.subarray(a.colon < 0 ? a.nameStart : a.colon + 1, a.nameEnd));
  }
}
