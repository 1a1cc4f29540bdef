/**
 * A tokenizer for spreadsheet formulas as a workbook stores them (A1 style,
 * with or without the leading "="). The tokens cover the text completely and
 * in order, so joining their `text` gives the formula back; a rewrite changes
 * only the tokens it means to.
 */

export const MAX_ROWS = 1_048_576;
export const MAX_COLUMNS = 16_384;

/** One end of an area: a 0-based column and row, either absent in whole rows and columns. */
export interface RefEnd {
  col: number | null;
  row: number | null;
  colAbs: boolean;
  rowAbs: boolean;
}

/** A cell ("B2"), a range ("A1:C4"), whole rows ("2:5") or whole columns ("A:C"). */
export interface Area {
  first: RefEnd;
  /** Null for a single cell. */
  last: RefEnd | null;
}

/**
 * The sheet a reference names: one sheet, or the sheets from `first` to
 * `last` (a 3-D reference); `book` is another workbook's index ("[1]").
 */
export interface SheetPrefix {
  text: string;
  first: string;
  last: string | null;
  book: string | null;
}

export type FormulaToken =
  | { kind: 'reference'; text: string; sheet: SheetPrefix | null; area: Area }
  /** A defined name, possibly of one sheet ("Sheet1!Rate"), or TRUE and FALSE. */
  | { kind: 'name'; text: string; sheet: SheetPrefix | null; name: string }
  | { kind: 'error'; text: string; sheet: SheetPrefix | null }
  | { kind: 'function' | 'string' | 'number' | 'structured' | 'operator' | 'space' | 'other'; text: string };

const ERRORS = ['#NULL!', '#DIV/0!', '#VALUE!', '#REF!', '#NAME?', '#NUM!', '#N/A', '#GETTING_DATA', '#SPILL!', '#CALC!', '#FIELD!', '#BLOCKED!', '#CONNECT!', '#BUSY!', '#UNKNOWN!'];

const isDigit = (c: string) => c >= '0' && c <= '9';
const isAsciiLetter = (c: string) => (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
const isSpace = (c: string) => c === ' ' || c === '\n' || c === '\r' || c === '\t' || c === '\u00a0';

/** A character a name, a function or an unquoted sheet name may hold: letters of any script, digits, "_", ".", "\", "?". */
export function isNameChar(c: string): boolean {
  if (isAsciiLetter(c) || isDigit(c) || c === '_' || c === '.' || c === '\\' || c === '?') return true;
  return c.charCodeAt(0) > 0x7f && !isSpace(c);
}

const isWordChar = (c: string) => isNameChar(c) || c === '$';

/** "A" → 0, "XFD" → 16383; null beyond the sheet's columns. */
export function columnOfLetters(letters: string): number | null {
  if (letters.length === 0 || letters.length > 3) return null;
  let n = 0;
  for (const c of letters) {
    if (!isAsciiLetter(c)) return null;
    n = n * 26 + (c.toUpperCase().charCodeAt(0) - 64);
  }
  return n <= MAX_COLUMNS ? n - 1 : null;
}

/** 0 → "A", 16383 → "XFD". */
export function lettersOfColumn(col: number): string {
  let s = '';
  for (let n = col + 1; n > 0; n = Math.floor((n - 1) / 26)) s = String.fromCharCode(65 + ((n - 1) % 26)) + s;
  return s;
}

function rowOfDigits(digits: string): number | null {
  if (digits.length === 0 || digits.length > 7) return null;
  for (const c of digits) if (!isDigit(c)) return null;
  const n = Number(digits);
  return n >= 1 && n <= MAX_ROWS ? n - 1 : null;
}

/** One end of a reference ("$B$2", "B", "$2"), or null when the text is none. */
export function parseRefEnd(text: string, want: 'cell' | 'col' | 'row'): RefEnd | null {
  let i = 0;
  const colAbs = text[i] === '$';
  if (colAbs) i++;
  if (want === 'row') {
    const row = rowOfDigits(text.slice(i));
    return row === null ? null : { col: null, row, colAbs: false, rowAbs: colAbs };
  }
  const lettersStart = i;
  while (i < text.length && isAsciiLetter(text[i])) i++;
  const col = columnOfLetters(text.slice(lettersStart, i));
  if (col === null) return null;
  if (want === 'col') return i === text.length ? { col, row: null, colAbs, rowAbs: false } : null;
  const rowAbs = text[i] === '$';
  if (rowAbs) i++;
  const row = rowOfDigits(text.slice(i));
  return row === null ? null : { col, row, colAbs, rowAbs };
}

export function refEndText(end: RefEnd): string {
  const col = end.col === null ? '' : (end.colAbs ? '$' : '') + lettersOfColumn(end.col);
  const row = end.row === null ? '' : (end.rowAbs ? '$' : '') + String(end.row + 1);
  return col + row;
}

export function areaText(area: Area): string {
  return area.last ? `${refEndText(area.first)}:${refEndText(area.last)}` : refEndText(area.first);
}

/** The area "A1", "A1:B2", "1:3" or "A:C" names, or null for other text. */
export function parseArea(text: string): Area | null {
  const colon = text.indexOf(':');
  if (colon < 0) {
    const first = parseRefEnd(text, 'cell');
    return first && { first, last: null };
  }
  const a = text.slice(0, colon);
  const b = text.slice(colon + 1);
  for (const want of ['cell', 'row', 'col'] as const) {
    const first = parseRefEnd(a, want);
    const last = first && parseRefEnd(b, want);
    if (first && last) return { first, last };
  }
  return null;
}

/** Whether a sheet name can stand before "!" without quotes. */
function plainSheetName(name: string): boolean {
  if (name.length === 0 || isDigit(name[0]) || name[0] === '.') return false;
  for (const c of name) if (!isNameChar(c) || c === '\\' || c === '?') return false;
  const upper = name.toUpperCase();
  if (upper === 'TRUE' || upper === 'FALSE') return false;
  // Names that read as a cell or as R1C1 notation would be taken for one.
  if (parseRefEnd(name, 'cell')) return false;
  return !(upper[0] === 'R' || upper[0] === 'C') || [...upper.slice(1)].some((c) => !isDigit(c) && c !== 'C' && c !== 'R');
}

/** The text a formula writes before "!" for a sheet (or the sheets `first` to `last`). */
export function sheetPrefixText(first: string, last: string | null = null, book: string | null = null): string {
  const names = last === null ? [first] : [first, last];
  const joined = names.join(':');
  if (book === null && names.every(plainSheetName)) return `${joined}!`;
  return `'${(book ?? '') + joined.split("'").join("''")}'!`;
}

class Scanner {
  readonly tokens: FormulaToken[] = [];
  i = 0;
  constructor(readonly s: string) {}

  private word(from: number): number {
    let j = from;
    while (j < this.s.length && isWordChar(this.s[j])) j++;
    return j;
  }

  private push(token: FormulaToken, end: number): void {
    this.tokens.push(token);
    this.i = end;
  }

  // A quoted run from `start` (a ' or "): the index after its closing quote, doubled quotes kept.
  private quoted(start: number): number {
    const q = this.s[start];
    let j = start + 1;
    for (;;) {
      const k = this.s.indexOf(q, j);
      if (k < 0) return this.s.length;
      if (this.s[k + 1] === q) j = k + 2;
      else return k + 1;
    }
  }

  // A bracketed run from `start` ("[...]", nested, with ' escaping the next character): the index after it.
  private bracketed(start: number): number {
    let depth = 0;
    for (let j = start; j < this.s.length; j++) {
      const c = this.s[j];
      if (c === "'") j++;
      else if (c === '[') depth++;
      else if (c === ']' && --depth === 0) return j + 1;
    }
    return this.s.length;
  }

  // What follows a sheet prefix: an area, a name or #REF!.
  private afterPrefix(prefix: SheetPrefix, start: number, at: number): boolean {
    const s = this.s;
    if (s[at] === '#') {
      const error = this.errorAt(at);
      if (error) {
        this.push({ kind: 'error', text: s.slice(start, at + error.length), sheet: prefix }, at + error.length);
        return true;
      }
    }
    const end = this.word(at);
    if (end === at) return false;
    const area = this.areaFrom(at, end);
    if (area) {
      this.push({ kind: 'reference', text: s.slice(start, area.end), sheet: prefix, area: area.area }, area.end);
      return true;
    }
    this.push({ kind: 'name', text: s.slice(start, end), sheet: prefix, name: s.slice(at, end) }, end);
    return true;
  }

  // An area starting with the word [at, end): "A1", "A1:B2", "1:3", "A:C".
  private areaFrom(at: number, end: number): { area: Area; end: number } | null {
    const s = this.s;
    const a = s.slice(at, end);
    if (s[end] === ':') {
      const end2 = this.word(end + 1);
      if (end2 > end + 1 && s[end2] !== '(' && s[end2] !== '!' && s[end2] !== '[') {
        const area = parseArea(`${a}:${s.slice(end + 1, end2)}`);
        if (area) return { area, end: end2 };
      }
    }
    if (s[end] === '(' || s[end] === '[') return null;
    const first = parseRefEnd(a, 'cell');
    return first ? { area: { first, last: null }, end } : null;
  }

  private errorAt(at: number): string | null {
    const upper = this.s.slice(at, at + 14).toUpperCase();
    return ERRORS.find((e) => upper.startsWith(e)) ?? null;
  }

  private number(start: number): number {
    const s = this.s;
    let j = start;
    while (j < s.length && isDigit(s[j])) j++;
    if (s[j] === '.') for (j++; j < s.length && isDigit(s[j]); ) j++;
    if ((s[j] === 'e' || s[j] === 'E') && (isDigit(s[j + 1] ?? '') || ((s[j + 1] === '+' || s[j + 1] === '-') && isDigit(s[j + 2] ?? '')))) {
      j += 2;
      while (j < s.length && isDigit(s[j])) j++;
    }
    return j;
  }

  scan(): FormulaToken[] {
    const s = this.s;
    while (this.i < s.length) {
      const start = this.i;
      const c = s[start];
      if (c === '"') {
        this.push({ kind: 'string', text: s.slice(start, this.quoted(start)) }, this.quoted(start));
      } else if (isSpace(c)) {
        let j = start + 1;
        while (j < s.length && isSpace(s[j])) j++;
        this.push({ kind: 'space', text: s.slice(start, j) }, j);
      } else if (c === "'") {
        const end = this.quoted(start);
        const inner = s.slice(start + 1, end - 1).split("''").join("'");
        if (s[end] === '!' && this.afterPrefix(quotedPrefix(s.slice(start, end + 1), inner), start, end + 1)) continue;
        this.push({ kind: 'other', text: s.slice(start, end) }, end);
      } else if (c === '[') {
        const end = this.bracketed(start);
        // "[1]Sheet1!A1": a reference into another workbook.
        const wordEnd = this.word(end);
        const bang = s[end] === '!' ? end : s[wordEnd] === '!' ? wordEnd : -1;
        if (bang >= 0) {
          const prefix: SheetPrefix = { text: s.slice(start, bang + 1), first: s.slice(end, bang), last: null, book: s.slice(start, end) };
          if (this.afterPrefix(prefix, start, bang + 1)) continue;
        }
        this.push({ kind: 'structured', text: s.slice(start, end) }, end);
      } else if (c === '#') {
        const error = this.errorAt(start);
        this.push(error ? { kind: 'error', text: s.slice(start, start + error.length), sheet: null } : { kind: 'other', text: c }, start + (error?.length ?? 1));
      } else if (isWordChar(c)) {
        this.wordToken(start);
      } else if ((c === '<' || c === '>') && (s[start + 1] === '=' || (c === '<' && s[start + 1] === '>'))) {
        this.push({ kind: 'operator', text: s.slice(start, start + 2) }, start + 2);
      } else {
        this.push({ kind: '+-*/^&=<>%,;:(){}@'.includes(c) ? 'operator' : 'other', text: c }, start + 1);
      }
    }
    return this.tokens;
  }

  private wordToken(start: number): void {
    const s = this.s;
    const end = this.word(start);
    // "Sheet1!A1", "Sheet1:Sheet3!A1".
    if (s[end] === '!' && s[start] !== '$') {
      if (this.afterPrefix({ text: s.slice(start, end + 1), first: s.slice(start, end), last: null, book: null }, start, end + 1)) return;
    }
    if (s[end] === ':') {
      const end2 = this.word(end + 1);
      if (end2 > end + 1 && s[end2] === '!') {
        const prefix = { text: s.slice(start, end2 + 1), first: s.slice(start, end), last: s.slice(end + 1, end2), book: null };
        if (this.afterPrefix(prefix, start, end2 + 1)) return;
      }
    }
    const area = this.areaFrom(start, end);
    if (area) {
      this.push({ kind: 'reference', text: s.slice(start, area.end), sheet: null, area: area.area }, area.end);
      return;
    }
    if (isDigit(s[start]) || (s[start] === '.' && isDigit(s[start + 1] ?? ''))) {
      const numberEnd = this.number(start);
      this.push({ kind: 'number', text: s.slice(start, numberEnd) }, numberEnd);
      return;
    }
    if (s[end] === '(') {
      this.push({ kind: 'function', text: s.slice(start, end) }, end);
      return;
    }
    if (s[end] === '[') {
      // A table's column: "Sales[Q1]", "Sales[[#Headers],[Q1]]".
      const close = this.bracketed(end);
      this.push({ kind: 'structured', text: s.slice(start, close) }, close);
      return;
    }
    if (end === start) {
      this.push({ kind: 'other', text: s[start] }, start + 1);
      return;
    }
    this.push({ kind: 'name', text: s.slice(start, end), sheet: null, name: s.slice(start, end) }, end);
  }
}

function quotedPrefix(text: string, inner: string): SheetPrefix {
  let book: string | null = null;
  let names = inner;
  if (names.startsWith('[')) {
    const close = names.indexOf(']');
    if (close > 0) {
      book = names.slice(0, close + 1);
      names = names.slice(close + 1);
    }
  }
  // Sheet names cannot hold ":", so one inside the quotes parts a 3-D reference.
  const colon = names.indexOf(':');
  return colon < 0 ? { text, first: names, last: null, book } : { text, first: names.slice(0, colon), last: names.slice(colon + 1), book };
}

export function tokenizeFormula(formula: string): FormulaToken[] {
  return new Scanner(formula).scan();
}

/** Whether two sheet names name the same sheet (sheet names ignore case). */
export function sameSheetName(a: string, b: string): boolean {
  return a === b || a.toUpperCase() === b.toUpperCase();
}
