// Crafted workbooks for the import's limits: each is small on disk and would
// cost far more to read without them.
import { Deflate } from 'pako';
import { writeZip, type ZipPart } from './zipArchive';

const utf8 = new TextEncoder();
const MAIN = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main';
const REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
const PKG = 'http://schemas.openxmlformats.org/package/2006/relationships';

const text = (name: string, xml: string): ZipPart => ({ name, data: utf8.encode(xml), store: true });

function skeleton(sheetCount = 1): ZipPart[] {
  // Every entry alike: a list of a million is made in one step.
  const sheets = `<sheet name="S1" sheetId="1" r:id="rId1"/>`.repeat(sheetCount);
  const rels = `<Relationship Id="rId1" Type="${REL}/worksheet" Target="worksheets/sheet1.xml"/>`.repeat(sheetCount);
  return [
    text('[Content_Types].xml', '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>'),
    text('_rels/.rels', `<Relationships xmlns="${PKG}"><Relationship Id="rId1" Type="${REL}/officeDocument" Target="xl/workbook.xml"/></Relationships>`),
    text('xl/workbook.xml', `<workbook xmlns="${MAIN}" xmlns:r="${REL}"><sheets>${sheets}</sheets></workbook>`),
    text('xl/_rels/workbook.xml.rels', `<Relationships xmlns="${PKG}">${rels}</Relationships>`),
  ];
}

// A part deflated as it is produced, piece by piece, without holding it whole.
function streamedPart(name: string, pieces: Iterable<Uint8Array>, declaredSize?: number): ZipPart {
  const chunks: Uint8Array[] = [];
  const deflate = new Deflate({ raw: true, level: 1 });
  deflate.onData = (c) => chunks.push(c);
  deflate.onEnd = () => {};
  let size = 0;
  for (const piece of pieces) {
    size += piece.length;
    deflate.push(piece, 2 /* sync flush */);
  }
  deflate.push(new Uint8Array(0), true);
  const total = chunks.reduce((n, c) => n + c.length, 0);
  const deflated = new Uint8Array(total);
  let o = 0;
  for (const c of chunks) {
    deflated.set(c, o);
    o += c.length;
  }
  // The checksum is never reached: the import refuses before the end.
  return { name, deflated, crc: 0, size: declaredSize ?? size };
}

/**
 * One sheet of `inflatedMiB` MiB of whitespace (1,229 MiB: 1.2 GiB) in a
 * file of about 1 MB. With `honest` false its entry claims 1 KiB.
 */
export function zipBomb(inflatedMiB = 1229, honest = true): Uint8Array {
  const mib = new Uint8Array(1024 * 1024).fill(0x20);
  function* pieces() {
    yield utf8.encode(`<worksheet xmlns="${MAIN}"><sheetData>`);
    for (let i = 0; i < inflatedMiB; i++) yield mib;
    yield utf8.encode('</sheetData></worksheet>');
  }
  return writeZip([...skeleton(), streamedPart('xl/worksheets/sheet1.xml', pieces(), honest ? undefined : 1024)]);
}

/** One sheet with `rows` rows of one cell each. */
export function manyRows(rows: number): Uint8Array {
  function* pieces() {
    yield utf8.encode(`<worksheet xmlns="${MAIN}"><sheetData>`);
    for (let r = 1; r <= rows; r += 10_000) {
      let block = '';
      for (let i = r; i < Math.min(rows + 1, r + 10_000); i++) block += `<row r="${i}"><c r="A${i}"><v>${i}</v></c></row>`;
      yield utf8.encode(block);
    }
    yield utf8.encode('</sheetData></worksheet>');
  }
  return writeZip([...skeleton(), streamedPart('xl/worksheets/sheet1.xml', pieces())]);
}

/** A workbook listing `count` sheets (all the same part). */
export function manySheets(count: number): Uint8Array {
  const parts = skeleton(count);
  parts.push(text('xl/worksheets/sheet1.xml', `<worksheet xmlns="${MAIN}"><sheetData/></worksheet>`));
  return writeZip(parts);
}

/** A zip with no workbook part. */
export function withoutWorkbook(): Uint8Array {
  return writeZip(skeleton().filter((p) => p.name !== 'xl/workbook.xml'));
}

/** A workbook whose sheet XML breaks off inside a cell. */
export function malformedSheet(): Uint8Array {
  return writeZip([...skeleton(), text('xl/worksheets/sheet1.xml', `<worksheet xmlns="${MAIN}"><sheetData><row r="1"><c r="A1"><v>1</v>`)]);
}

/** A workbook with `parts` extra empty parts. */
export function manyParts(parts: number): Uint8Array {
  const all = [...skeleton(), text('xl/worksheets/sheet1.xml', `<worksheet xmlns="${MAIN}"><sheetData/></worksheet>`)];
  for (let i = 0; i < parts; i++) all.push({ name: `customXml/item${i}.xml`, data: new Uint8Array(0), store: true });
  return writeZip(all);
}

// ---- Workbooks that other readers open but that once opened blank or wrong,
// and tiny files that cost gigabytes before the read was bounded.

const CT = 'http://schemas.openxmlformats.org/package/2006/content-types';

/** A one-sheet workbook from its parts' XML; `extra` adds or replaces parts. */
function workbookOf(
  options: { workbook?: string; rels?: string; sheet?: string; sheetPath?: string; sharedStrings?: string; styles?: string; extra?: ZipPart[] } = {},
): Uint8Array {
  const sheetPath = options.sheetPath ?? 'xl/worksheets/sheet1.xml';
  const rels =
    options.rels ??
    `<Relationships xmlns="${PKG}"><Relationship Id="rId1" Type="${REL}/worksheet" Target="${sheetPath.slice(3)}"/>` +
      (options.sharedStrings ? `<Relationship Id="rId2" Type="${REL}/sharedStrings" Target="sharedStrings.xml"/>` : '') +
      (options.styles ? `<Relationship Id="rId3" Type="${REL}/styles" Target="styles.xml"/>` : '') +
      `</Relationships>`;
  const parts = [
    text('[Content_Types].xml', `<?xml version="1.0"?><Types xmlns="${CT}"/>`),
    text('_rels/.rels', `<Relationships xmlns="${PKG}"><Relationship Id="rId1" Type="${REL}/officeDocument" Target="xl/workbook.xml"/></Relationships>`),
    text('xl/workbook.xml', options.workbook ?? `<workbook xmlns="${MAIN}" xmlns:r="${REL}"><sheets><sheet name="Budget 2024" sheetId="1" r:id="rId1"/></sheets></workbook>`),
    text('xl/_rels/workbook.xml.rels', rels),
    text(sheetPath, options.sheet ?? `<worksheet xmlns="${MAIN}"><sheetData><row r="1"><c r="A1"><v>42</v></c></row></sheetData></worksheet>`),
  ];
  if (options.sharedStrings) parts.push(text('xl/sharedStrings.xml', options.sharedStrings));
  if (options.styles) parts.push(text('xl/styles.xml', options.styles));
  const extra = options.extra ?? [];
  return writeZip([...parts.filter((p) => !extra.some((e) => e.name === p.name)), ...extra]);
}

const sheetWith = (data: string, after = '') => `<worksheet xmlns="${MAIN}" xmlns:r="${REL}"><sheetData>${data}</sheetData>${after}</worksheet>`;

/** The sheet's relationship id under another prefix than "r" (`rel:id`), as some writers put it. */
export function relationshipIdUnderOtherPrefix(): Uint8Array {
  return workbookOf({
    workbook: `<workbook xmlns="${MAIN}" xmlns:rel="${REL}"><sheets><sheet name="Budget 2024" sheetId="1" rel:id="rId1"/></sheets></workbook>`,
    sheet: sheetWith('<row r="1"><c r="A1" t="inlineStr"><is><t>Rent</t></is></c><c r="B1"><v>1200</v></c></row>'),
  });
}

/** Every spreadsheet element under a prefix (`<x:worksheet>`, `<x:sst>`, `<x:styleSheet>`). */
export function prefixedSpreadsheetMl(): Uint8Array {
  return workbookOf({
    workbook: `<x:workbook xmlns:x="${MAIN}" xmlns:r="${REL}"><x:workbookPr date1904="false"/><x:sheets><x:sheet name="Data" sheetId="1" r:id="rId1"/></x:sheets></x:workbook>`,
    sheet:
      `<x:worksheet xmlns:x="${MAIN}"><x:cols><x:col min="1" max="1" width="30" customWidth="1"/></x:cols><x:sheetData>` +
      `<x:row r="1"><x:c r="A1" t="s"><x:v>0</x:v></x:c><x:c r="B1" s="1"><x:v>3.5</x:v></x:c></x:row>` +
      `<x:row r="2"><x:c r="A2"><x:f>B1*2</x:f><x:v>7</x:v></x:c></x:row></x:sheetData>` +
      `<x:mergeCells count="1"><x:mergeCell ref="C1:D2"/></x:mergeCells></x:worksheet>`,
    sharedStrings: `<x:sst xmlns:x="${MAIN}" count="1" uniqueCount="1"><x:si><x:t>Prefixed</x:t></x:si></x:sst>`,
    styles:
      `<x:styleSheet xmlns:x="${MAIN}"><x:fonts count="2"><x:font><x:sz val="11"/></x:font><x:font><x:b/><x:sz val="11"/></x:font></x:fonts>` +
      `<x:fills count="1"><x:fill><x:patternFill patternType="none"/></x:fill></x:fills><x:borders count="1"><x:border/></x:borders>` +
      `<x:cellStyleXfs count="1"><x:xf/></x:cellStyleXfs><x:cellXfs count="2"><x:xf/><x:xf fontId="1" applyFont="1"/></x:cellXfs></x:styleSheet>`,
  });
}

/** Rows and cells without their `r` reference: each follows the one before it. */
export function rowsWithoutReferences(): Uint8Array {
  return workbookOf({ sheet: sheetWith('<row><c><v>1</v></c><c><v>2</v></c></row><row><c><v>3</v></c></row><row r="5"><c><v>5</v></c></row>') });
}

/** A sheet holding only a chart: no cells, and a drawing whose relationships the reading never needs. */
export function chartOnlySheet(): Uint8Array {
  return workbookOf({
    sheet: `<worksheet xmlns="${MAIN}" xmlns:r="${REL}"><dimension ref="A1"/><sheetData/><pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/><drawing r:id="rId1"/></worksheet>`,
    extra: [text('xl/worksheets/_rels/sheet1.xml.rels', `<Relationships xmlns="${PKG}"><Relationship Id="rId1" Type="${REL}/drawing" Target="../drawings/drawing1.xml"/></Relationships>`)],
  });
}

/** What a spreadsheet program writes for a workbook protected with a password: a compound file holding the encrypted package. */
export function encryptedWorkbook(): Uint8Array {
  const out = new Uint8Array(4096);
  out.set([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1]);
  const name = [...'EncryptedPackage'].flatMap((c) => [c.charCodeAt(0), 0]);
  out.set(name, 1024 + 128);
  return out;
}

/**
 * The sheet part named with "é" in code page 437 (byte 0x82), its entry not
 * flagged as UTF-8, as older zip tools write names; the relationship names it in UTF-8.
 */
export function codePage437PartName(): Uint8Array {
  const placeholder = utf8.encode('xl/worksheets/feuille_X.xml');
  const patched = workbookOf({
    sheetPath: 'xl/worksheets/feuille_X.xml',
    rels: `<Relationships xmlns="${PKG}"><Relationship Id="rId1" Type="${REL}/worksheet" Target="worksheets/feuille_%C3%A9.xml"/></Relationships>`,
  });
  const dv = new DataView(patched.buffer);
  for (let i = 0; i + placeholder.length <= patched.length; i++) {
    if (!placeholder.every((b, j) => patched[i + j] === b)) continue;
    patched[i + placeholder.length - 5] = 0x82; // the "X"
    const header = dv.getUint32(i - 30, true) === 0x04034b50 ? i - 30 : i - 46;
    const flagsAt = header + (header === i - 30 ? 6 : 8);
    dv.setUint16(flagsAt, dv.getUint16(flagsAt, true) & ~0x0800, true);
  }
  return patched;
}

/** Two parts named xl/workbook.xml, the second listing no sheet. */
export function duplicateWorkbookPart(): Uint8Array {
  return writeZip([
    text('_rels/.rels', `<Relationships xmlns="${PKG}"><Relationship Id="rId1" Type="${REL}/officeDocument" Target="xl/workbook.xml"/></Relationships>`),
    text('xl/workbook.xml', `<workbook xmlns="${MAIN}" xmlns:r="${REL}"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>`),
    text('xl/workbook.xml', `<workbook xmlns="${MAIN}"><sheets/></workbook>`),
    text('xl/_rels/workbook.xml.rels', `<Relationships xmlns="${PKG}"><Relationship Id="rId1" Type="${REL}/worksheet" Target="worksheets/sheet1.xml"/></Relationships>`),
    text('xl/worksheets/sheet1.xml', sheetWith('')),
  ]);
}

/** A workbook whose sheet list names a relationship that does not exist. */
export function sheetWithoutPart(): Uint8Array {
  return workbookOf({ workbook: `<workbook xmlns="${MAIN}" xmlns:r="${REL}"><sheets><sheet name="Lost" sheetId="1" r:id="rId9"/></sheets></workbook>` });
}

/** One sheet's cells (and what follows them), the rest as an ordinary workbook has it. */
export function withSheet(data: string, after = '', before = ''): Uint8Array {
  return workbookOf({ sheet: `<worksheet xmlns="${MAIN}" xmlns:r="${REL}">${before}<sheetData>${data}</sheetData>${after}</worksheet>` });
}

/** A sheet name holding a character reference beyond Unicode. */
export function sheetNameBeyondUnicode(): Uint8Array {
  return workbookOf({ workbook: `<workbook xmlns="${MAIN}" xmlns:r="${REL}"><sheets><sheet name="A&#x110000;" sheetId="1" r:id="rId1"/></sheets></workbook>` });
}

/** A part the reading never opens (docProps/app.xml) whose local header is broken. */
export function brokenUnreadPart(): Uint8Array {
  const zip = workbookOf({ extra: [text('docProps/app.xml', '<Properties/>')] });
  const name = utf8.encode('docProps/app.xml');
  for (let i = 30; i + name.length <= zip.length; i++) {
    if (name.every((b, j) => zip[i + j] === b) && zip[i - 30] === 0x50 && zip[i - 29] === 0x4b && zip[i - 28] === 0x03) {
      zip[i - 30] = 0; // the local header's signature
      break;
    }
  }
  return zip;
}

/** The styles relationship aimed at the sheet's own part. */
export function stylesAimedAtSheet(): Uint8Array {
  return workbookOf({
    rels:
      `<Relationships xmlns="${PKG}"><Relationship Id="rId1" Type="${REL}/worksheet" Target="worksheets/sheet1.xml"/>` +
      `<Relationship Id="rId3" Type="${REL}/styles" Target="worksheets/sheet1.xml"/></Relationships>`,
  });
}

/** `count` merged ranges, each of two cells on its own row. */
export function manyMerges(count: number): Uint8Array {
  let merges = '';
  for (let i = 1; i <= count; i++) merges += `<mergeCell ref="A${i}:B${i}"/>`;
  return withSheet('<row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>2</v></c></row>', `<mergeCells count="${count}">${merges}</mergeCells>`);
}

/** One shared text of `textBytes` bytes shown by `uses` cells. */
export function sharedTextReused(textBytes: number, uses: number): Uint8Array {
  let rows = '';
  for (let r = 1; r <= Math.ceil(uses / 10); r++) {
    rows += `<row r="${r}">`;
    for (let c = 0; c < 10 && (r - 1) * 10 + c < uses; c++) rows += `<c r="${String.fromCharCode(65 + c)}${r}" t="s"><v>0</v></c>`;
    rows += '</row>';
  }
  return workbookOf({
    sheet: sheetWith(rows),
    extra: [streamedPart('xl/sharedStrings.xml', [utf8.encode(`<sst xmlns="${MAIN}" count="1" uniqueCount="1"><si><t>`), new Uint8Array(textBytes).fill(0x61), utf8.encode('</t></si></sst>')])],
    sharedStrings: '-',
  });
}

/** A cell with an attribute of `mib` MiB. */
export function longAttribute(mib: number): Uint8Array {
  const pieces = [utf8.encode(`<worksheet xmlns="${MAIN}"><sheetData><row r="1"><c r="A1" x="`), new Uint8Array(mib * 1024 * 1024).fill(0x61), utf8.encode('"><v>1</v></c></row></sheetData></worksheet>')];
  return workbookOf({ extra: [streamedPart('xl/worksheets/sheet1.xml', pieces)] });
}
