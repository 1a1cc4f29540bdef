// One pass over a sheet's bytes before the xlsx kit sees it: the rows, cells,
// columns, merged ranges and text the sheet would cost, each checked against
// the import limits, and the part as the kit reads it.
import type { GridRange } from '../../grid/snapshot';
import { refusals, type ImportLimits } from './importLimits';
import { NamespaceScope, SPREADSHEET_NAMESPACES, utf8Bytes, XmlTags } from './xmlTags';
import { concatBytes } from './zipArchive';

const MAX_ROW = 1_048_576;
const MAX_COLUMN = 16_384;

const NAME = {
  sheetData: utf8Bytes('sheetData'),
  row: utf8Bytes('row'),
  c: utf8Bytes('c'),
  v: utf8Bytes('v'),
  f: utf8Bytes('f'),
  col: utf8Bytes('col'),
  mergeCell: utf8Bytes('mergeCell'),
  si: utf8Bytes('si'),
};
const ATTR = { r: utf8Bytes('r'), t: utf8Bytes('t'), si: utf8Bytes('si'), ref: utf8Bytes('ref'), min: utf8Bytes('min'), max: utf8Bytes('max') };

/** What the workbook's sheets have cost so far, against the limits. */
export interface ReadBudget {
  cells: number;
  merges: number;
  mergedCells: number;
  text: number;
}

export interface ScannedSheet {
  /** The highest row number. */
  rows: number;
  merges: GridRange[];
  /** The sheet as the xlsx kit reads it: its properties, views, columns and cells. */
  copy: Uint8Array;
}

/** A 1-based row number as the file writes it, or null. */
function rowNumber(text: string): number | null {
  if (text.length === 0 || text.length > 9) return null;
  let n = 0;
  for (let i = 0; i < text.length; i++) {
    const d = text.charCodeAt(i) - 48;
    if (d < 0 || d > 9) return null;
    n = n * 10 + d;
  }
  return n >= 1 ? n : null;
}

/** A cell reference without "$" ("B12") as 1-based row and column, or null when it names no cell. */
export function cellOf(text: string): { row: number; col: number } | null {
  let i = 0;
  let col = 0;
  for (; i < text.length && i < 4; i++) {
    const c = text.charCodeAt(i) | 0x20; // lower case
    if (c < 0x61 || c > 0x7a) break;
    col = col * 26 + (c - 0x60);
  }
  if (i === 0 || col > MAX_COLUMN) return null;
  const row = rowNumber(text.slice(i));
  return row !== null && row <= MAX_ROW ? { row, col } : null;
}

function rangeOf(text: string): GridRange | null {
  const colon = text.indexOf(':');
  const a = cellOf(colon < 0 ? text : text.slice(0, colon));
  const b = colon < 0 ? a : cellOf(text.slice(colon + 1));
  if (!a || !b) return null;
  return {
    startRow: Math.min(a.row, b.row) - 1,
    endRow: Math.max(a.row, b.row) - 1,
    startColumn: Math.min(a.col, b.col) - 1,
    endColumn: Math.max(a.col, b.col) - 1,
  };
}

function columnLetters(col: number): string {
  let out = '';
  for (let n = col; n > 0; n = Math.floor((n - 1) / 26)) out = String.fromCharCode(65 + ((n - 1) % 26)) + out;
  return out;
}

/**
 * Reads one sheet's bytes once: refuses it (WorkbookRefused, naming the limit
 * or the damage) when it passes a limit, alone or with the sheets before it
 * (`budget`), and returns its merged ranges and the copy the kit reads.
 * `sharedTextBytes` gives the size of each shared text, for the cells that
 * show one.
 */
export function scanSheet(bytes: Uint8Array, sheet: string, part: string, limits: ImportLimits, budget: ReadBudget, sharedTextBytes: number[]): ScannedSheet {
  const tags = new XmlTags(bytes, part, limits.attributeBytes);
  const scope = new NamespaceScope();
  let rows = 0;
  let row = 0;
  let col = 0;
  let columnSpans = 0;
  let dataStart = -1;
  let dataEnd = -1;
  let rootEnd = -1;
  let rewrite = false;
  let cellStart = -1;
  let sharedCell = false;
  const sharedFormulas = new Map<string, number>();
  const merges: GridRange[] = [];
  const addText = (n: number) => {
    budget.text += n;
    if (budget.text > limits.cellText) throw refusals.tooMuchText(limits.cellText);
  };

  while (tags.next()) {
    const main = SPREADSHEET_NAMESPACES.has(scope.enter(tags));
    if (rootEnd < 0 && tags.kind !== 'end') rootEnd = tags.end;
    if (!main) continue;
    if (tags.localStart !== tags.nameStart) rewrite = true;
    if (tags.kind === 'end') {
      if (tags.localIs(NAME.c) && cellStart >= 0) {
        addText(tags.end - cellStart);
        cellStart = -1;
      } else if (tags.localIs(NAME.sheetData)) dataEnd = tags.end;
      continue;
    }
    if (tags.localIs(NAME.row)) {
      const r = tags.attribute(ATTR.r);
      if (r === null) {
        row++;
        rewrite = true;
      } else {
        const n = rowNumber(r.trim());
        if (n === null) throw refusals.badRowNumber(sheet, r);
        row = n;
      }
      if (row > limits.rowsPerSheet) throw refusals.tooManyRows(sheet, limits.rowsPerSheet);
      if (row > rows) rows = row;
      col = 0;
    } else if (tags.localIs(NAME.c)) {
      if (++budget.cells > limits.cells) throw refusals.tooManyCells(limits.cells);
      const r = tags.attribute(ATTR.r);
      if (r === null) {
        col++;
        rewrite = true;
      } else {
        const at = cellOf(r);
        if (!at) throw refusals.badCellReference(sheet, r);
        col = at.col;
      }
      if (col > MAX_COLUMN) throw refusals.badCellReference(sheet, `${columnLetters(col)}${row}`);
      sharedCell = tags.attribute(ATTR.t) === 's';
      if (tags.kind === 'empty') addText(tags.end - tags.start);
      else cellStart = tags.start;
    } else if (tags.localIs(NAME.v) && sharedCell && cellStart >= 0) {
      const index = Number(tags.textAfter().trim());
      if (Number.isInteger(index) && index >= 0 && index < sharedTextBytes.length) addText(sharedTextBytes[index]);
    } else if (tags.localIs(NAME.f) && cellStart >= 0 && tags.attribute(ATTR.t) === 'shared') {
      // A shared formula's text is written once and shown by every cell of its group.
      const group = tags.attribute(ATTR.si) ?? '';
      if (tags.kind === 'start' && tags.attribute(ATTR.ref) !== null) sharedFormulas.set(group, utf8Bytes(tags.textAfter()).length);
      else if (tags.kind === 'empty') addText(sharedFormulas.get(group) ?? 0);
    } else if (tags.localIs(NAME.col)) {
      const min = tags.attribute(ATTR.min) ?? '';
      const max = tags.attribute(ATTR.max) ?? '';
      const lo = rowNumber(min.trim());
      const hi = rowNumber(max.trim());
      if (lo === null || hi === null || lo > hi || hi > MAX_COLUMN) throw refusals.badColumnSpan(sheet, min, max);
      columnSpans += hi - lo + 1;
      if (columnSpans > limits.columnSpans) throw refusals.tooManyColumnSpans(sheet, limits.columnSpans);
    } else if (tags.localIs(NAME.mergeCell)) {
      const ref = tags.attribute(ATTR.ref) ?? '';
      const range = rangeOf(ref.trim());
      if (!range) throw refusals.badMerge(sheet, ref);
      if (++budget.merges > limits.merges) throw refusals.tooManyMerges(limits.merges);
      budget.mergedCells += (range.endRow - range.startRow + 1) * (range.endColumn - range.startColumn + 1);
      if (budget.mergedCells > limits.mergedCells) throw refusals.tooManyMergedCells(limits.mergedCells);
      merges.push(range);
    } else if (tags.localIs(NAME.sheetData)) {
      dataStart = tags.start;
      if (tags.kind === 'empty') dataEnd = tags.end;
    }
  }
  if (rootEnd < 0) throw refusals.damaged(part);
  if (dataStart >= 0 && dataEnd < 0) throw refusals.damaged(part);

  // What the kit reads: everything up to the cells and the cells themselves.
  // Drawings, comments, tables, formats, validations and extensions after
  // them stay in the file for the save, and merges are read here.
  const end = dataStart >= 0 ? dataEnd : rootEnd;
  if (!rewrite && !hasBooleanWords(bytes, end)) return { rows, merges, copy: withEnd(bytes.subarray(0, end), dataStart < 0) };
  return { rows, merges, copy: withEnd(copyForKit(bytes.subarray(0, end), part, limits), dataStart < 0) };
}

const WORKSHEET_END = utf8Bytes('</worksheet>');
const EMPTY_DATA = utf8Bytes('<sheetData/>');

function withEnd(head: Uint8Array, addData: boolean): Uint8Array {
  const out = new Uint8Array(head.length + (addData ? EMPTY_DATA.length : 0) + WORKSHEET_END.length);
  out.set(head);
  if (addData) out.set(EMPTY_DATA, head.length);
  out.set(WORKSHEET_END, out.length - WORKSHEET_END.length);
  return out;
}

const BOOLEAN_WORDS = ['"true"', '"false"', "'true'", "'false'"].map(utf8Bytes);

function indexOfBytes(bytes: Uint8Array, pattern: Uint8Array, end: number): number {
  for (let i = bytes.indexOf(pattern[0]); i >= 0 && i + pattern.length <= end; i = bytes.indexOf(pattern[0], i + 1)) {
    let j = 1;
    while (j < pattern.length && bytes[i + j] === pattern[j]) j++;
    if (j === pattern.length) return i;
  }
  return -1;
}

// Schema booleans spelled "true" / "false", which the kit reads only as "1" / "0".
function hasBooleanWords(bytes: Uint8Array, end: number): boolean {
  return BOOLEAN_WORDS.some((word) => indexOfBytes(bytes, word, end) >= 0);
}

/** The size in bytes of each shared text, in order. */
export function sharedTextSizes(bytes: Uint8Array, part: string, limits: ImportLimits): number[] {
  const tags = new XmlTags(bytes, part, limits.attributeBytes);
  const sizes: number[] = [];
  let start = -1;
  while (tags.next()) {
    if (!tags.localIs(NAME.si)) continue;
    if (tags.kind === 'start') start = tags.start;
    else if (tags.kind === 'empty') sizes.push(0);
    else if (start >= 0) sizes.push(tags.end - start);
  }
  return sizes;
}

/** Whether the part's root element has a prefix bound to the spreadsheet namespace (`<x:sst>`). */
export function prefixedSpreadsheetRoot(bytes: Uint8Array, part: string, limits: ImportLimits): boolean {
  const tags = new XmlTags(bytes, part, limits.attributeBytes);
  const scope = new NamespaceScope();
  if (!tags.next()) return false;
  return tags.localStart !== tags.nameStart && SPREADSHEET_NAMESPACES.has(scope.enter(tags));
}

const QUOTE_BYTE = 0x22;

/**
 * The part as the kit reads it: spreadsheet elements without their prefix
 * (the kit knows them only by their plain names), schema booleans as "1" and
 * "0", and rows and cells without a reference numbered as the format counts
 * them (after the previous one). Only the tags that change are written anew.
 */
export function copyForKit(bytes: Uint8Array, part: string, limits: ImportLimits): Uint8Array {
  const tags = new XmlTags(bytes, part, limits.attributeBytes);
  const scope = new NamespaceScope();
  const pieces: Uint8Array[] = [];
  let copied = 0;
  let row = 0;
  let col = 0;
  while (tags.next()) {
    const main = SPREADSHEET_NAMESPACES.has(scope.enter(tags));
    const prefixed = main && tags.localStart !== tags.nameStart;
    let added = '';
    if (main && tags.kind !== 'end' && tags.localIs(NAME.row)) {
      const r = tags.attribute(ATTR.r);
      row = r === null ? row + 1 : (rowNumber(r.trim()) ?? row + 1);
      col = 0;
      if (r === null) added = ` r="${row}"`;
    } else if (main && tags.kind !== 'end' && tags.localIs(NAME.c)) {
      const r = tags.attribute(ATTR.r);
      col = r === null ? col + 1 : (cellOf(r)?.col ?? col + 1);
      if (r === null) added = ` r="${columnLetters(col)}${row}"`;
    }
    const attrs = tags.kind === 'end' ? [] : tags.attributes();
    const booleans = attrs.some((a) => isBooleanWord(bytes, a.valueStart, a.valueEnd));
    if (!prefixed && !added && !booleans) continue;
    let tag = tags.kind === 'end' ? '</' : '<';
    tag += prefixed ? tags.localName() : utf8Decode(bytes, tags.nameStart, tags.nameEnd);
    for (const a of attrs) {
      const value = utf8Decode(bytes, a.valueStart, a.valueEnd);
      const quote = bytes[a.valueStart - 1] === QUOTE_BYTE ? '"' : "'";
      tag += ` ${tags.nameOf(a)}=${quote}${value === 'true' ? '1' : value === 'false' ? '0' : value}${quote}`;
    }
    tag += added + (tags.kind === 'empty' ? '/>' : '>');
    pieces.push(bytes.subarray(copied, tags.start), utf8Bytes(tag));
    copied = tags.end;
  }
  pieces.push(bytes.subarray(copied));
  return concatBytes(pieces);
}

const decoder = new TextDecoder('utf-8');
const utf8Decode = (bytes: Uint8Array, start: number, end: number) => decoder.decode(bytes.subarray(start, end));

function isBooleanWord(bytes: Uint8Array, start: number, end: number): boolean {
  const n = end - start;
  if (n === 4) return bytes[start] === 0x74 && bytes[start + 1] === 0x72 && bytes[start + 2] === 0x75 && bytes[start + 3] === 0x65;
  if (n === 5) return bytes[start] === 0x66 && bytes[start + 1] === 0x61 && bytes[start + 2] === 0x6c && bytes[start + 3] === 0x73 && bytes[start + 4] === 0x65;
  return false;
}
