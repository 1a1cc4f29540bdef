import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { WorkbookSnapshot } from '../../grid/snapshot';
import { XlsxPackage } from '../package/xlsxPackage';
import { writeZip } from '../package/zipArchive';
import { movedIndex, shiftFormula, type StructuralShift } from './referenceShift';

const MAIN_NS = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main';
const REL_NS = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
const PKG_REL_NS = 'http://schemas.openxmlformats.org/package/2006/relationships';
const X14_NS = 'http://schemas.microsoft.com/office/spreadsheetml/2009/9/main';
const XM_NS = 'http://schemas.microsoft.com/office/excel/2006/main';

export interface FixtureSheet {
  name: string;
  /** The worksheet's children (sheetData and what follows it). */
  body: string;
}

const encode = (text: string) => new TextEncoder().encode(text);
const attrText = (text: string) => text.split('&').join('&amp;').split('"').join('&quot;').split('<').join('&lt;');

/**
 * A small package written by hand: the sheets' XML as given, the workbook's
 * defined names (`names`, the inside of <definedNames>), and extra parts.
 */
export function packageOf(sheets: FixtureSheet[], names = '', extra: Record<string, string> = {}): Uint8Array {
  const parts: Record<string, string> = {
    '[Content_Types].xml':
      '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
      '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/>' +
      '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>' +
      sheets.map((_, i) => `<Override PartName="/xl/worksheets/sheet${i + 1}.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>`).join('') +
      '</Types>',
    '_rels/.rels': `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="${PKG_REL_NS}"><Relationship Id="rId1" Type="${REL_NS}/officeDocument" Target="xl/workbook.xml"/></Relationships>`,
    'xl/workbook.xml':
      `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<workbook xmlns="${MAIN_NS}" xmlns:r="${REL_NS}"><sheets>` +
      sheets.map((s, i) => `<sheet name="${attrText(s.name)}" sheetId="${i + 1}" r:id="rId${i + 1}"/>`).join('') +
      `</sheets>${names ? `<definedNames>${names}</definedNames>` : ''}<calcPr calcId="191029"/></workbook>`,
    'xl/_rels/workbook.xml.rels':
      `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="${PKG_REL_NS}">` +
      sheets.map((_, i) => `<Relationship Id="rId${i + 1}" Type="${REL_NS}/worksheet" Target="worksheets/sheet${i + 1}.xml"/>`).join('') +
      '</Relationships>',
    ...extra,
  };
  sheets.forEach((s, i) => {
    parts[`xl/worksheets/sheet${i + 1}.xml`] =
      `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<worksheet xmlns="${MAIN_NS}" xmlns:r="${REL_NS}" xmlns:x14="${X14_NS}" xmlns:xm="${XM_NS}">${s.body}</worksheet>`;
  });
  return writeZip(Object.entries(parts).map(([name, text]) => ({ name, data: encode(text) })));
}

/** The text of one part of a package. */
export function partText(bytes: Uint8Array, name: string): string {
  return new XlsxPackage(bytes).textOf(name) ?? '';
}

/** The grid's cells as its own row or column operation leaves them: each at its new place, formulas moved. */
export function gridShifted(snapshot: WorkbookSnapshot, shift: StructuralShift): void {
  for (const sheet of Object.values(snapshot.sheets)) {
    const moved: NonNullable<typeof sheet.cellData> = {};
    for (const [r, row] of Object.entries(sheet.cellData ?? {})) {
      for (const [c, cell] of Object.entries(row)) {
        const here = sheet.name === shift.sheet;
        const to = here && shift.axis === 'row' ? movedIndex(+r, shift) : +r;
        const col = here && shift.axis === 'col' ? movedIndex(+c, shift) : +c;
        if (to === null || col === null) continue;
        (moved[to] ??= {})[col] = cell.f ? { ...cell, f: shiftFormula(cell.f, sheet.name, shift) } : cell;
      }
    }
    sheet.cellData = moved;
  }
}

/**
 * What openpyxl reads of the given cells ("Sheet!A1") of a package, each as
 * its value or formula; openpyxl failing to read the package throws with its message.
 */
export function openpyxlCells(bytes: Uint8Array, cells: string[]): Record<string, unknown> {
  const dir = mkdtempSync(join(tmpdir(), 'openpyxl-'));
  try {
    const file = join(dir, 'book.xlsx');
    writeFileSync(file, bytes);
    const script =
      'import json, sys, openpyxl\n' +
      'wb = openpyxl.load_workbook(sys.argv[1])\n' +
      'out = {}\n' +
      'for ref in json.loads(sys.argv[2]):\n' +
      '    sheet, cell = ref.rsplit("!", 1)\n' +
      '    v = wb[sheet][cell].value\n' +
      '    out[ref] = v if v is None or isinstance(v, (int, float, str, bool)) else str(v)\n' +
      'print(json.dumps(out))\n';
    const run = spawnSync('/usr/bin/python3', ['-c', script, file, JSON.stringify(cells)], { encoding: 'utf8' });
    if (run.status !== 0) throw new Error(`openpyxl: ${run.stderr.trim().split('\n').at(-1)}`);
    return JSON.parse(run.stdout) as Record<string, unknown>;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
