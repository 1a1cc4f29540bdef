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
