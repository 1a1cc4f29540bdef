import { refusals } from './importLimits';
import { attr, escapeXml, unescapeXml, xmlBoolean } from './packageXml';
import type { XlsxPackage } from './xlsxPackage';
import { writeZip, type ZipPart } from './zipArchive';

const utf8Encoder = new TextEncoder();
const utf8 = new TextDecoder('utf-8');
const MAIN_NS = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main';
const REL_NS = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
const PKG_REL_NS = 'http://schemas.openxmlformats.org/package/2006/relationships';

/** A name the workbook defines, as the workbook part holds it. */
export interface FileDefinedName {
  name: string;
  /** The formula or reference text, without "=". */
  text: string;
  /** Index into the workbook's sheet list of the sheet the name belongs to, or null for the whole workbook. */
  localSheet: number | null;
}

/** What the import learns from the package itself rather than from the xlsx kit. */
export interface PackageFacts {
  date1904: boolean;
  definedNames: FileDefinedName[];
  /** Names of the worksheets the grid shows, in the workbook's order. */
  sheetNames: string[];
  /** The workbook's full sheet list (worksheets, chart sheets and others), for sheet-scoped names. */
  allSheetNames: string[];
  /** Formula cells the grid shows with the file's result because its engine cannot compute them. */
  uncomputedFormulas: number;
}

// Spellings of schema booleans the xlsx kit reads only as "1" / "0".
function plainBooleans(xml: string): string {
  if (xml.indexOf('="true"') < 0 && xml.indexOf('="false"') < 0) return xml;
  return xml.replace(/(\s[\w:]+)="(true|false)"/g, (_, name: string, v: string) => `${name}="${v === 'true' ? '1' : '0'}"`);
}

const LT = 0x3c;
const isNameByte = (b: number) => (b >= 0x61 && b <= 0x7a) || (b >= 0x41 && b <= 0x5a) || (b >= 0x30 && b <= 0x39) || b === 0x5f;

/**
 * Start tags of the rows and cells of a sheet's XML, counted on its bytes
 * before anything is decoded or parsed (a namespace prefix allowed).
 */
export function countRowsAndCells(bytes: Uint8Array): { rows: number; cells: number } {
  let rows = 0;
  let cells = 0;
  const n = bytes.length;
  for (let i = bytes.indexOf(LT); i >= 0 && i < n; i = bytes.indexOf(LT, i + 1)) {
    let p = i + 1;
    let q = p;
    while (q < n && isNameByte(bytes[q])) q++;
    if (q < n && bytes[q] === 0x3a /* : */) {
      p = q + 1;
      q = p;
      while (q < n && isNameByte(bytes[q])) q++;
    }
    const length = q - p;
    if (length === 1 && bytes[p] === 0x63 /* c */) cells++;
    else if (length === 3 && bytes[p] === 0x72 && bytes[p + 1] === 0x6f && bytes[p + 2] === 0x77 /* row */) rows++;
  }
  return { rows, cells };
}

/**
 * The part of a sheet the grid reads (its properties, views, columns, cells
 * and merges), with everything else left out: drawings, comments, tables,
 * conditional formats, validations and extensions stay in the file for the
 * save and never reach the kit, which fails on some of them.
 */
function sheetForReading(xml: string): string {
  const dataStart = xml.search(/<(?:\w+:)?sheetData[\s>/]/);
  if (dataStart < 0) return plainBooleans(xml);
  const dataEnd = xml.lastIndexOf('</sheetData>');
  const head = xml.slice(0, dataStart);
  const data = dataEnd < 0 ? xml.slice(dataStart).replace(/<\/worksheet>\s*$/, '') : xml.slice(dataStart, dataEnd + 12);
  const tail = dataEnd < 0 ? '' : xml.slice(dataEnd + 12);
  return plainBooleans(head) + plainBooleans(data) + sheetTailForReading(tail);
}

function indexOfBytes(bytes: Uint8Array, pattern: Uint8Array, from = 0, backwards = false): number {
  const first = pattern[0];
  let i = backwards ? bytes.lastIndexOf(first) : bytes.indexOf(first, from);
  while (i >= 0) {
    let j = 1;
    while (j < pattern.length && bytes[i + j] === pattern[j]) j++;
    if (j === pattern.length) return i;
    i = backwards ? (i === 0 ? -1 : bytes.lastIndexOf(first, i - 1)) : bytes.indexOf(first, i + 1);
  }
  return -1;
}

const ascii = (text: string) => utf8Encoder.encode(text);
const SHEET_DATA_END = ascii('</sheetData>');
const TRUE_ATTR = ascii('="true"');
const FALSE_ATTR = ascii('="false"');

/**
 * The same as sheetForReading, on the bytes, for the common sheet: cells in
 * unprefixed XML with booleans spelled "1" and "0". Only the small parts
 * around the cells are decoded; null when the sheet needs the text path.
 */
function sheetBytesForReading(bytes: Uint8Array): Uint8Array | null {
  const end = indexOfBytes(bytes, SHEET_DATA_END, 0, true);
  if (end < 0) return null;
  if (indexOfBytes(bytes, TRUE_ATTR) >= 0 || indexOfBytes(bytes, FALSE_ATTR) >= 0) return null;
  const afterData = end + SHEET_DATA_END.length;
  const tail = utf8Encoder.encode(sheetTailForReading(new TextDecoder('utf-8').decode(bytes.subarray(afterData))));
  const out = new Uint8Array(afterData + tail.length);
  out.set(bytes.subarray(0, afterData));
  out.set(tail, afterData);
  return out;
}

// What the grid reads after the cells: the merged ranges, and the sheet's end.
function sheetTailForReading(tail: string): string {
  return (/<(?:\w+:)?mergeCells[\s>][\s\S]*?<\/(?:\w+:)?mergeCells>/.exec(tail)?.[0] ?? '') + '</worksheet>';
}

/**
 * A package for the xlsx kit to read the grid's content from: the workbook's
 * sheets, shared strings, styles and theme under the names the kit expects,
 * and nothing the grid does not show. Checks the row and cell limits before
 * the kit parses anything.
 */
export function readingCopy(pkg: XlsxPackage): { zip: Uint8Array; facts: PackageFacts } {
  const workbookXml = pkg.textOf(pkg.workbookPath);
  if (workbookXml === null) throw refusals.noWorkbook();
  const listed = pkg.sheets(workbookXml);
  const workbookPr = /<(?:\w+:)?workbookPr\b[^>]*>/.exec(workbookXml)?.[0] ?? '';
  const date1904 = xmlBoolean(attr(workbookPr, 'date1904')) === true;
  const limits = pkg.limits;

  const parts: ZipPart[] = [];
  const add = (name: string, text: string) => parts.push({ name, data: utf8Encoder.encode(text), store: true });
  const carry = (name: string, from: string | null) => {
    const bytes = from ? pkg.bytesOf(from) : null;
    if (bytes) parts.push({ name, data: bytes, store: true });
  };

  const workbookRels = pkg.relationshipsOf(pkg.workbookPath);
  const relOfType = (suffix: string) => workbookRels.find((r) => r.type.endsWith(suffix))?.path ?? null;
  carry('xl/styles.xml', relOfType('/styles'));
  carry('xl/sharedStrings.xml', relOfType('/sharedStrings'));
  carry('xl/theme/theme1.xml', relOfType('/theme'));

  let sheetsXml = '';
  let relsXml = '';
  let totalCells = 0;
  const sheetNames: string[] = [];
  const worksheetType = /\/worksheet$/;
  listed.forEach((sheet) => {
    const rel = workbookRels.find((r) => r.id === sheet.rid);
    if (!sheet.path || !rel || !worksheetType.test(rel.type)) return;
    const bytes = pkg.bytesOf(sheet.path);
    if (bytes === null) return;
    const counted = countRowsAndCells(bytes);
    if (counted.rows > limits.rowsPerSheet) throw refusals.tooManyRows(sheet.name, limits.rowsPerSheet);
    totalCells += counted.cells;
    if (totalCells > limits.cells) throw refusals.tooManyCells(limits.cells);
    const n = sheetNames.length + 1;
    const name = `xl/worksheets/sheet${n}.xml`;
    const fast = sheetBytesForReading(bytes);
    if (fast) parts.push({ name, data: fast, store: true });
    else add(name, sheetForReading(utf8.decode(bytes)));
    const state = sheet.state && sheet.state !== 'visible' ? ` state="${escapeXml(sheet.state)}"` : '';
    sheetsXml += `<sheet name="${escapeXml(sheet.name)}" sheetId="${n}"${state} r:id="rId${n}"/>`;
    relsXml += `<Relationship Id="rId${n}" Type="${REL_NS}/worksheet" Target="worksheets/sheet${n}.xml"/>`;
    sheetNames.push(sheet.name);
  });
  const bookViews = /<(?:\w+:)?bookViews[\s>][\s\S]*?<\/(?:\w+:)?bookViews>/.exec(workbookXml)?.[0] ?? '';
  add(
    'xl/workbook.xml',
    `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><workbook xmlns="${MAIN_NS}" xmlns:r="${REL_NS}">` +
      `<workbookPr${date1904 ? ' date1904="1"' : ''}/>${plainBooleans(bookViews)}<sheets>${sheetsXml}</sheets></workbook>`,
  );
  add('xl/_rels/workbook.xml.rels', `<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="${PKG_REL_NS}">${relsXml}</Relationships>`);
  add(
    '_rels/.rels',
    `<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="${PKG_REL_NS}"><Relationship Id="rId1" Type="${REL_NS}/officeDocument" Target="xl/workbook.xml"/></Relationships>`,
  );

  return {
    zip: writeZip(parts),
    facts: { date1904, definedNames: definedNamesOf(workbookXml), sheetNames, allSheetNames: listed.map((s) => s.name), uncomputedFormulas: 0 },
  };
}

function definedNamesOf(workbookXml: string): FileDefinedName[] {
  const out: FileDefinedName[] = [];
  const re = /<(?:\w+:)?definedName\b([^>]*?)(?:\/>|>([\s\S]*?)<\/(?:\w+:)?definedName>)/g;
  for (let m = re.exec(workbookXml); m; m = re.exec(workbookXml)) {
    const tag = `<definedName${m[1]}>`;
    const name = attr(tag, 'name');
    if (!name) continue;
    const local = attr(tag, 'localSheetId');
    const index = local === null ? null : Number(local);
    out.push({ name, text: unescapeXml(m[2] ?? ''), localSheet: index !== null && Number.isInteger(index) ? index : null });
  }
  return out;
}
