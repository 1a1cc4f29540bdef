import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { exportXlsx } from './exportXlsx';
import { openWorkbook } from './openWorkbook';
import { XlsxPackage } from './package/xlsxPackage';
import { writeZip } from './package/zipArchive';
import { xlsxBytes } from './helpers.test-util';
import { movedIndex, shiftFormula, type StructuralShift } from './save/referenceShift';
import { applyStructuralShift, type PartTexts } from './save/structuralEdits';

// What each kind of file feature becomes in the grid and in a save (fixtures/make_fixtures.py).
const fixture = (name: string) => new Uint8Array(readFileSync(new URL(`./fixtures/${name}`, import.meta.url)));

function part(bytes: Uint8Array, name: string): string {
  return new XlsxPackage(bytes).textOf(name) ?? '';
}

const cellOf = (xml: string, ref: string) => new RegExp(`<c r="${ref}"[^>]*?(?:/>|>[\\s\\S]*?</c>)`).exec(xml)?.[0];

describe.each(['op-1904.xlsx', 'lo-1904.xlsx'])('a workbook in the 1904 date system (%s)', (name) => {
  it('shows dates on their day and durations as they are, and stores edits in its own system', async () => {
    const { univerData, base } = await openWorkbook(fixture(name));
    const cells = univerData.sheets.sheet_S.cellData!;
    expect(cells[1][0].v).toBe(45351); // 2024-02-29 as the grid counts days
    expect(cells[1][2].v).toBe(1.5); // [h]:mm:ss: 36 hours, not 35,124
    cells[1][0] = { ...cells[1][0], v: 45352 };
    cells[1][2] = { ...cells[1][2], v: 2 };
    cells[1][3] = { ...cells[1][3], v: 48 };
    const sheet = part(await exportXlsx(univerData, base), 'xl/worksheets/sheet1.xml');
    expect(cellOf(sheet, 'A2')).toMatch(/<v>43890<\/v>/); // 2024-03-01 in the 1904 system
    expect(cellOf(sheet, 'C2')).toMatch(/<v>2<\/v>/);
    expect(cellOf(sheet, 'D2')).toMatch(/<f[^>]*>C2\*24<\/f><v>48<\/v>/);
  });
});

describe('defined names', () => {
  it.each(['op-names.xlsx', 'lo-names.xlsx'])('reach the grid with constants, formulas and sheet scope (%s)', async (name) => {
    const { univerData } = await openWorkbook(fixture(name));
    const names = Object.values(JSON.parse(univerData.resources![0].data) as Record<string, { name: string; formulaOrRefString: string; localSheetId: string }>);
    const seen = names.map((n) => [n.name, n.formulaOrRefString, n.localSheetId]).sort();
    expect(seen).toEqual([
      ['LocalFactor', '5', 'sheet_S'],
      ['LocalFactor', '7', 'sheet_T'],
      ['Offs', 'OFFSET(S!$A$1,0,0)', 'AllDefaultWorkbook'],
      ['Rate', '0.2', 'AllDefaultWorkbook'],
      ['Twice', 'S!$A$1*0+2', 'AllDefaultWorkbook'],
    ]);
  });
});

describe('formulas', () => {
  it('keeps an array formula an array formula when an edit changes its result', async () => {
    const { univerData, base } = await openWorkbook(fixture('op-array.xlsx'));
    const cells = univerData.sheets.sheet_S.cellData!;
    const before = part(fixture('op-array.xlsx'), 'xl/worksheets/sheet1.xml');
    // The grid computes the array formula again after its input changed.
    cells[1][1] = { ...cells[1][1], v: Number(cells[1][1].v) + 1 };
    cells[0][4].v = 100;
    const sheet = part(await exportXlsx(univerData, base), 'xl/worksheets/sheet1.xml');
    expect(cellOf(sheet, 'E1')).toMatch(/<f t="array" ref="E1">SUM\(B2:B5\*C2:C5\)<\/f><v>100<\/v>/);
    // Without the edit, the file keeps its own result.
    cells[1][1] = { ...cells[1][1], v: Number(cells[1][1].v) - 1 };
    expect(cellOf(part(await exportXlsx(univerData, base), 'xl/worksheets/sheet1.xml'), 'E1')).toBe(cellOf(before, 'E1'));
  });

  it("shows the file's results for table formulas the grid cannot compute, keeps them in a save, and asks the next reader to compute after an edit", async () => {
    const bytes = fixture('lo-chart-table.xlsx');
    const { univerData, base } = await openWorkbook(bytes);
    const cells = univerData.sheets.sheet_Data.cellData!;
    // The grid's engine has no structured references: it would show #NAME?.
    expect(cells[0][6]).toEqual({ v: 9 });
    expect(cells[1][3]).toEqual({ v: 6 });
    const before = part(bytes, 'xl/worksheets/sheet1.xml');
    cells[1][1] = { v: 30, t: 2 };
    const saved = await exportXlsx(univerData, base);
    const sheet = part(saved, 'xl/worksheets/sheet1.xml');
    expect(cellOf(sheet, 'G1')).toBe(cellOf(before, 'G1'));
    expect(cellOf(sheet, 'D2')).toBe(cellOf(before, 'D2'));
    expect(part(saved, 'xl/workbook.xml')).toMatch(/<calcPr[^>]*fullCalcOnLoad="1"/);
    expect(part(saved, 'xl/tables/table1.xml')).toBe(part(bytes, 'xl/tables/table1.xml'));
  });

  it('writes out the cells of a shared formula in full when the cell they were shared from changes', async () => {
    const bytes = await xlsxBytes((wb) => {
      const ws = wb.addWorksheet('S');
      [1, 2, 3].forEach((v, i) => (ws.getCell(i + 1, 1).value = v));
      ws.fillFormula('B1:B3', 'A1*2', [2, 4, 6]);
    });
    const { univerData, base } = await openWorkbook(bytes);
    univerData.sheets.sheet_S.cellData![0][1] = { f: '=A1*3', v: 3 };
    const sheet = part(await exportXlsx(univerData, base), 'xl/worksheets/sheet1.xml');
    expect(cellOf(sheet, 'B1')).toMatch(/<f>A1\*3<\/f><v>3<\/v>/);
    expect(cellOf(sheet, 'B2')).toMatch(/<f>A2\*2<\/f><v>4<\/v>/);
    expect(cellOf(sheet, 'B3')).toMatch(/<f>A3\*2<\/f><v>6<\/v>/);
  });
});

describe('a table written without a style (LibreOffice)', () => {
  it('saves with a format change and keeps the table, chart and drawing parts', async () => {
    const bytes = fixture('lo-chart-table.xlsx');
    const { univerData, base } = await openWorkbook(bytes);
    const saved = await exportXlsx(univerData, base, {
      cellFormats: [{ sheet: 'Data', row: 0, col: 0, format: { bold: true }, background: '#FFFF00' }],
      columnWidths: [{ sheet: 'Data', col: 0, widthPx: 120 }],
      rowHeights: [{ sheet: 'Data', row: 7, heightPx: 40 }],
    });
    for (const name of ['xl/tables/table1.xml', 'xl/charts/chart1.xml', 'xl/drawings/drawing1.xml']) expect(part(saved, name)).toBe(part(bytes, name));
    const styles = part(saved, 'xl/styles.xml');
    expect(styles.startsWith(part(bytes, 'xl/styles.xml').split('<cellXfs')[0].split('<fonts')[0])).toBe(true);
    expect(styles).toMatch(/<fgColor rgb="FFFFFF00"\/>/);
    const sheet = part(saved, 'xl/worksheets/sheet1.xml');
    expect(sheet).toMatch(/<row r="8" ht="30[.\d]*" customHeight="1">/);
  });
});

describe('rows inserted in a sheet', () => {
  it('move the cells and every reference to them: formats, validations, comments, hidden rows, filter, names, other sheets', async () => {
    const bytes = fixture('op-move.xlsx');
    const { univerData, base } = await openWorkbook(bytes);
    // The grid moves its cells and formulas the same way.
    const shift = { sheet: 'S', axis: 'row' as const, at: 2, count: 1, kind: 'insert' as const };
    for (const sheet of Object.values(univerData.sheets)) {
      const moved: typeof sheet.cellData = {};
      for (const [r, row] of Object.entries(sheet.cellData ?? {})) {
        const to = sheet.name === 'S' && +r >= 2 ? +r + 1 : +r;
        moved[to] = Object.fromEntries(Object.entries(row).map(([c, cell]) => [c, cell.f ? { ...cell, f: shiftFormula(cell.f, sheet.name, shift) } : cell]));
      }
      sheet.cellData = moved;
    }
    univerData.sheets.sheet_S.cellData![2] = { 0: { v: 'New', t: 1 } };
    const saved = await exportXlsx(univerData, base, { rowColOps: [{ kind: 'insertRows', sheet: 'S', before: 2, count: 1 }] });
    const sheet = part(saved, 'xl/worksheets/sheet1.xml');
    expect(cellOf(sheet, 'A3')).toMatch(/<t>New<\/t>/);
    expect(sheet).toMatch(/<row r="5" hidden="1"><c r="A5" t="inlineStr"><is><t>Cy<\/t>/);
    expect(sheet).toMatch(/<row r="4"><c r="A4" t="inlineStr"><is><t>Bob<\/t>/);
    expect(cellOf(sheet, 'C7')).toMatch(/<f>SUM\(C2:C6\)<\/f>/);
    expect(sheet).toMatch(/<autoFilter ref="A1:C6"\/>/);
    expect(sheet).toMatch(/<conditionalFormatting sqref="C2:C6">/);
    expect(sheet).toMatch(/<dataValidation sqref="C2:C6"/);
    expect(part(saved, 'xl/comments/comment1.xml')).toMatch(/<comment ref="C5"/);
    expect(part(saved, 'xl/drawings/commentsDrawing1.vml')).toMatch(/<ns2:Row>4<\/ns2:Row>/);
    expect(part(saved, 'xl/workbook.xml')).toMatch(/<definedName name="Amounts">S!\$C\$2:\$C\$6<\/definedName>/);
    expect(cellOf(part(saved, 'xl/worksheets/sheet2.xml'), 'A1')).toMatch(/<f>S!C6<\/f>/);
  });
});

describe('rows and columns moved (dragged) in a sheet', () => {
  // The grid's cells as its own move leaves them: each cell at its new place, formulas moved.
  function gridMoved(univerData: Awaited<ReturnType<typeof openWorkbook>>['univerData'], shift: StructuralShift) {
    for (const sheet of Object.values(univerData.sheets)) {
      const moved: typeof sheet.cellData = {};
      for (const [r, row] of Object.entries(sheet.cellData ?? {})) {
        for (const [c, cell] of Object.entries(row)) {
          const [to, col] = sheet.name !== shift.sheet ? [+r, +c] : shift.axis === 'row' ? [movedIndex(+r, shift)!, +c] : [+r, movedIndex(+c, shift)!];
          (moved[to] ??= {})[col] = cell.f ? { ...cell, f: shiftFormula(cell.f, sheet.name, shift) } : cell;
        }
      }
      sheet.cellData = moved;
    }
  }

  it('take what the file anchored to the rows along: comment, hidden row, references; ranges keep their cells', async () => {
    const bytes = fixture('op-move.xlsx');
    const { univerData, base } = await openWorkbook(bytes);
    // Row 4 (Cy: hidden, with a comment) dragged below row 5 (Di).
    const shift: StructuralShift = { sheet: 'S', axis: 'row', at: 3, count: 1, kind: 'move', to: 5 };
    gridMoved(univerData, shift);
    const saved = await exportXlsx(univerData, base, { rowColOps: [{ kind: 'moveRows', sheet: 'S', start: 3, count: 1, to: 5 }] });
    const sheet = part(saved, 'xl/worksheets/sheet1.xml');
    const rowNumbers = [...sheet.matchAll(/<row r="(\d+)"/g)].map((m) => +m[1]);
    expect(rowNumbers).toEqual([1, 2, 3, 4, 5, 6]);
    expect(sheet).toMatch(/<row r="4"><c r="A4" t="inlineStr"><is><t>Di<\/t>/);
    expect(sheet).toMatch(/<row r="5" hidden="1"><c r="A5" t="inlineStr"><is><t>Cy<\/t>/);
    expect(cellOf(sheet, 'C6')).toMatch(/<f>SUM\(C2:C5\)<\/f>/);
    expect(sheet).toMatch(/<conditionalFormatting sqref="C2:C5">/);
    expect(part(saved, 'xl/comments/comment1.xml')).toMatch(/<comment ref="C5"/);
    expect(part(saved, 'xl/drawings/commentsDrawing1.vml')).toMatch(/<ns2:Row>4<\/ns2:Row>/);
    expect(cellOf(part(saved, 'xl/worksheets/sheet2.xml'), 'A1')).toMatch(/<f>S!C4<\/f>/);
    // Moved back, the file is as it was.
    const back: StructuralShift = { sheet: 'S', axis: 'row', at: 4, count: 1, kind: 'move', to: 3 };
    gridMoved(univerData, back);
    const again = await exportXlsx(univerData, base, {
      rowColOps: [
        { kind: 'moveRows', sheet: 'S', start: 3, count: 1, to: 5 },
        { kind: 'moveRows', sheet: 'S', start: 4, count: 1, to: 3 },
      ],
    });
    for (const name of ['xl/worksheets/sheet1.xml', 'xl/worksheets/sheet2.xml', 'xl/comments/comment1.xml', 'xl/workbook.xml']) expect(part(again, name)).toBe(part(bytes, name));
  });

  it('keep a shared formula the move leaves intact, and keep the column ranges in order', () => {
    const xml =
      '<worksheet><cols><col min="1" max="3" width="9" customWidth="1"/><col min="4" max="4" width="20" customWidth="1"/></cols><sheetData>' +
      '<row r="1"><c r="A1"><v>1</v></c><c r="B1"><f t="shared" ref="B1:B2" si="0">A1*2</f><v>2</v></c><c r="D1"><v>4</v></c></row>' +
      '<row r="2"><c r="A2"><v>3</v></c><c r="B2"><f t="shared" si="0"/><v>6</v></c></row>' +
      '</sheetData></worksheet>';
    const texts = new Map([['xl/worksheets/sheet1.xml', xml]]);
    const parts: PartTexts = { get: (p) => texts.get(p) ?? null, set: (p, x) => void texts.set(p, x), paths: () => [...texts.keys()], related: () => [] };
    // Column D put before column A.
    applyStructuralShift(parts, 'xl/workbook.xml', new Map([['S', 'xl/worksheets/sheet1.xml']]), { sheet: 'S', axis: 'col', at: 3, count: 1, kind: 'move', to: 0 });
    const out = texts.get('xl/worksheets/sheet1.xml')!;
    expect(out).toContain('<cols><col min="1" max="1" width="20" customWidth="1"/><col min="2" max="4" width="9" customWidth="1"/></cols>');
    expect(out).toContain('<row r="1"><c r="A1"><v>4</v></c><c r="B1"><v>1</v></c><c r="C1"><f t="shared" ref="C1:C2" si="0">B1*2</f><v>2</v></c></row>');
    expect(out).toContain('<c r="C2"><f t="shared" si="0"/><v>6</v></c>');
  });
});

describe('page breaks', () => {
  // A sheet whose pages start at rows 4 and 8 and at column C.
  const sheetXml =
    '<worksheet><sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>' +
    '<rowBreaks count="2" manualBreakCount="2"><brk id="3" max="16383" man="1"/><brk id="7" max="16383" man="1"/></rowBreaks>' +
    '<colBreaks count="1" manualBreakCount="1"><brk id="2" max="1048575" man="1"/></colBreaks></worksheet>';
  const breaksAfter = (shift: StructuralShift) => {
    const texts = new Map([['xl/worksheets/sheet1.xml', sheetXml]]);
    const parts: PartTexts = { get: (p) => texts.get(p) ?? null, set: (p, x) => void texts.set(p, x), paths: () => [...texts.keys()], related: () => [] };
    applyStructuralShift(parts, 'xl/workbook.xml', new Map([['S', 'xl/worksheets/sheet1.xml']]), shift);
    const out = texts.get('xl/worksheets/sheet1.xml')!;
    const ids = (name: string) => new RegExp(`<${name}\\b[^>]*>([\\s\\S]*?)</${name}>`).exec(out)?.[1].match(/id="\d+"/g)?.join(' ');
    return { rows: ids('rowBreaks'), cols: ids('colBreaks'), counts: out.match(/count="\d+" manualBreakCount="\d+"/g) };
  };
  const rows = (kind: 'insert' | 'remove', at: number, count: number): StructuralShift => ({ sheet: 'S', axis: 'row', at, count, kind });

  it.each([
    ['rows inserted above a break push it down', rows('insert', 1, 2), { rows: 'id="5" id="9"', cols: 'id="2"', counts: ['count="2" manualBreakCount="2"', 'count="1" manualBreakCount="1"'] }],
    ['rows inserted below every break leave them', rows('insert', 9, 2), { rows: 'id="3" id="7"', cols: 'id="2"', counts: ['count="2" manualBreakCount="2"', 'count="1" manualBreakCount="1"'] }],
    ['a break in deleted rows goes', rows('remove', 2, 3), { rows: 'id="4"', cols: 'id="2"', counts: ['count="1" manualBreakCount="1"', 'count="1" manualBreakCount="1"'] }],
    ['the last break deleted takes the list along', { sheet: 'S', axis: 'col', at: 2, count: 1, kind: 'remove' } as StructuralShift, { rows: 'id="3" id="7"', cols: undefined, counts: ['count="2" manualBreakCount="2"'] }],
    // Row 8 (the second page's first row) dragged above row 2: its break goes along and the first moves down.
    ['a moved row takes its break along', { sheet: 'S', axis: 'row', at: 7, count: 1, kind: 'move', to: 1 } as StructuralShift, { rows: 'id="1" id="4"', cols: 'id="2"', counts: ['count="2" manualBreakCount="2"', 'count="1" manualBreakCount="1"'] }],
  ])('%s', (_, shift, expected) => {
    expect(breaksAfter(shift)).toEqual(expected);
  });
});

describe('sheets added, deleted and renamed', () => {
  it('rename a sheet in the workbook, its names, formulas and charts, keeping its parts', async () => {
    const bytes = fixture('op-chart-table.xlsx');
    const { univerData, base } = await openWorkbook(bytes);
    univerData.sheets.sheet_Data.name = 'Sales data';
    const saved = await exportXlsx(univerData, base, { sheetOps: [{ kind: 'rename', oldName: 'Data', newName: 'Sales data' }] });
    expect(part(saved, 'xl/workbook.xml')).toMatch(/<sheet\b[^>]*name="Sales data" sheetId="1"/);
    expect(part(saved, 'xl/charts/chart1.xml')).toContain("<f>'Sales data'!$B$2:$B$4</f>");
    for (const name of ['xl/tables/table1.xml', 'xl/drawings/drawing1.xml', 'xl/worksheets/sheet1.xml']) expect(part(saved, name)).toBe(part(bytes, name));
  });

  it('delete a sheet with its part and its names; later sheets keep theirs; a new sheet gets a part of its own', async () => {
    const bytes = fixture('op-names.xlsx');
    const { univerData, base } = await openWorkbook(bytes);
    delete univerData.sheets.sheet_S;
    univerData.sheetOrder = ['sheet_T', 'sheet_New'];
    univerData.sheets.sheet_New = { id: 'sheet_New', name: 'New', cellData: { 0: { 0: { v: 'fresh', t: 1 } } } };
    const saved = await exportXlsx(univerData, base, {
      sheetOps: [
        { kind: 'delete', name: 'S' },
        { kind: 'create', name: 'New', tabColor: '#00FF00' },
      ],
    });
    const workbook = part(saved, 'xl/workbook.xml');
    expect(workbook).not.toMatch(/name="S"/);
    expect(workbook).toMatch(/<definedName name="LocalFactor" localSheetId="0">7<\/definedName>/);
    expect(workbook).not.toMatch(/localSheetId="0">5</);
    expect(workbook).toMatch(/<definedName name="Twice">#REF!\*0\+2<\/definedName>/);
    expect(workbook).toMatch(/<sheet name="New" sheetId="3" r:id="rId1" xmlns:r="[^"]+"\/>/);
    const pkg = new XlsxPackage(saved);
    expect(pkg.has('xl/worksheets/sheet1.xml')).toBe(false); // S's part went with it
    expect(pkg.textOf('xl/worksheets/sheet3.xml')).toMatch(/<tabColor rgb="FF00FF00"\/>.*<c r="A1" t="inlineStr"><is><t>fresh<\/t>/);
    expect(part(saved, 'xl/worksheets/sheet2.xml')).toBe(part(bytes, 'xl/worksheets/sheet2.xml'));
    const reopened = await openWorkbook(saved);
    expect(reopened.univerData.sheetOrder).toEqual(['sheet_T', 'sheet_New']);
  });

  // Keep has a comment and a picture; Gone a comment, a picture, a table and a chart.
  const KEEP_PARTS = ['xl/worksheets/sheet1.xml', 'xl/drawings/drawing1.xml', 'xl/media/image1.png', 'xl/comments/comment1.xml', 'xl/drawings/commentsDrawing1.vml'];
  const GONE_PARTS = ['xl/worksheets/sheet2.xml', 'xl/drawings/drawing2.xml', 'xl/drawings/_rels/drawing2.xml.rels', 'xl/comments/comment2.xml', 'xl/drawings/commentsDrawing2.vml', 'xl/tables/table1.xml', 'xl/charts/chart1.xml'];
  const withoutGone = async (bytes: Uint8Array) => {
    const { univerData, base } = await openWorkbook(bytes);
    const goneId = Object.keys(univerData.sheets).find((id) => univerData.sheets[id]!.name === 'Gone')!;
    delete univerData.sheets[goneId];
    univerData.sheetOrder = univerData.sheetOrder!.filter((id) => id !== goneId);
    return exportXlsx(univerData, base, { sheetOps: [{ kind: 'delete', name: 'Gone' }] });
  };

  // openpyxl starts as a process of its own: on a busy machine that alone can take seconds.
  it('delete the parts only the deleted sheet used, with their content types; openpyxl opens the rest', { timeout: 120_000 }, async () => {
    const bytes = fixture('op-sheet-parts.xlsx');
    const saved = await withoutGone(bytes);
    const pkg = new XlsxPackage(saved);
    for (const name of KEEP_PARTS) expect(pkg.has(name), name).toBe(true);
    for (const name of [...GONE_PARTS, 'xl/media/image2.png']) expect(pkg.has(name), name).toBe(false);
    const types = pkg.textOf('[Content_Types].xml')!;
    for (const name of GONE_PARTS) expect(types).not.toContain(`PartName="/${name}"`);
    expect(types).toContain('PartName="/xl/drawings/drawing1.xml"');
    const dir = mkdtempSync(join(tmpdir(), 'sheet-parts-'));
    try {
      writeFileSync(join(dir, 'saved.xlsx'), saved);
      const read = spawnSync('/usr/bin/python3', ['-c', 'import openpyxl,sys; wb = openpyxl.load_workbook(sys.argv[1]); ws = wb["Keep"]; print(wb.sheetnames, ws["A1"].value, ws["A1"].comment.text, len(ws._images))', join(dir, 'saved.xlsx')], { encoding: 'utf8' });
      expect(read.stderr).toBe('');
      expect(read.stdout.trim()).toBe("['Keep'] Stays Kept note 1");
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  it('keep a part the deleted sheet shared with a sheet that stays', async () => {
    // Gone's drawing shows Keep's picture.
    const original = new XlsxPackage(fixture('op-sheet-parts.xlsx'));
    const shared = writeZip(
      original.entries.map((entry) =>
        entry.name === 'xl/drawings/_rels/drawing2.xml.rels'
          ? { name: entry.name, data: new TextEncoder().encode(original.textOf(entry.name)!.replace('image2.png', 'image1.png')) }
          : { name: entry.name, from: entry, source: fixture('op-sheet-parts.xlsx') },
      ),
    );
    const pkg = new XlsxPackage(await withoutGone(shared));
    expect(pkg.has('xl/media/image1.png')).toBe(true);
    expect(pkg.has('xl/drawings/drawing2.xml')).toBe(false);
    // A part nothing reached before the save is none of the save's business.
    expect(pkg.has('xl/media/image2.png')).toBe(true);
  });
});
