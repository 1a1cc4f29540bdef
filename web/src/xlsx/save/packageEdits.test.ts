import { describe, expect, it } from 'vitest';
import type { WorkbookSnapshot } from '../../grid/snapshot';
import type { ExportOps } from '../exportOps';
import { exportXlsx } from '../exportXlsx';
import { openWorkbook } from '../openWorkbook';
import { gridShifted, openpyxlCells, packageOf, partText, type FixtureSheet } from './packageFixture.test-util';
import { XlsxPackage } from '../package/xlsxPackage';
import { composedShifts, renameSheetInFormula, type StructuralShift } from './referenceShift';
import { applyStructuralShift, applyStructuralShifts, type PartTexts } from './structuralEdits';

// Edits replayed on small hand-written packages; each saved package is read
// back by openpyxl, which fails on markup that is not well-formed.

type RowColOp = NonNullable<ExportOps['rowColOps']>[number];

function sheetIdOf(snapshot: WorkbookSnapshot, name: string): string {
  return Object.keys(snapshot.sheets).find((id) => snapshot.sheets[id]!.name === name)!;
}

// A row or column operation as the grid makes it and as the page records it.
function structural(op: RowColOp) {
  return (snapshot: WorkbookSnapshot): ExportOps => {
    const rows = op.kind === 'insertRows' || op.kind === 'deleteRows' || op.kind === 'moveRows';
    const at = 'before' in op ? op.before : op.start;
    const kind = op.kind.startsWith('insert') ? 'insert' : 'remove';
    gridShifted(snapshot, { sheet: op.sheet, axis: rows ? 'row' : 'col', at, count: op.count, kind } as StructuralShift);
    return { rowColOps: [op] };
  };
}

function renamed(oldName: string, newName: string) {
  return (snapshot: WorkbookSnapshot): ExportOps => {
    snapshot.sheets[sheetIdOf(snapshot, oldName)]!.name = newName;
    // The grid renames the sheet in its formulas.
    for (const sheet of Object.values(snapshot.sheets)) {
      for (const cells of Object.values(sheet.cellData ?? {})) for (const cell of Object.values(cells)) if (cell.f) cell.f = renameSheetInFormula(cell.f, oldName, newName);
    }
    return { sheetOps: [{ kind: 'rename', oldName, newName }] };
  };
}

function deleted(name: string) {
  return (snapshot: WorkbookSnapshot): ExportOps => {
    const id = sheetIdOf(snapshot, name);
    delete snapshot.sheets[id];
    snapshot.sheetOrder = snapshot.sheetOrder!.filter((s) => s !== id);
    return { sheetOps: [{ kind: 'delete', name }] };
  };
}

const row = (r: number, cells: string) => `<row r="${r}">${cells}</row>`;
const num = (ref: string, v: number) => `<c r="${ref}"><v>${v}</v></c>`;
const formula = (ref: string, f: string, attrs = '') => `<c r="${ref}"><f${attrs}>${f}</f><v>0</v></c>`;
const follower = (ref: string, si = 0) => `<c r="${ref}"><f t="shared" si="${si}"/><v>0</v></c>`;
const data = (...rows: string[]) => `<sheetData>${rows.join('')}</sheetData>`;
const column = (letter: string, n: number) => Array.from({ length: n }, (_, i) => row(i + 1, num(`${letter}${i + 1}`, i + 1))).join('');

const x14Validation =
  '<extLst><ext uri="{CCE6A557-97BC-4b89-ADB6-D9C93CAAB3DF}"><x14:dataValidations count="1">' +
  '<x14:dataValidation type="list" allowBlank="1"><x14:formula1><xm:f>Lists!$A$1:$A$3</xm:f></x14:formula1><xm:sqref>A2:A5</xm:sqref></x14:dataValidation>' +
  '</x14:dataValidations></ext></extLst>';

const TABLE_REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/table';
const withTable = {
  'xl/worksheets/_rels/sheet1.xml.rels': `<?xml version="1.0" encoding="UTF-8"?>\n<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="${TABLE_REL}" Target="../tables/table1.xml"/></Relationships>`,
  'xl/tables/table1.xml':
    '<?xml version="1.0" encoding="UTF-8"?>\n<table xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" id="1" name="Sales" displayName="Sales" ref="A1:C3"><autoFilter ref="A1:C3"/>' +
    '<tableColumns count="3"><tableColumn id="1" name="Q1"/><tableColumn id="2" name="Q2"/><tableColumn id="3" name="Q3"/></tableColumns><tableStyleInfo name="TableStyleMedium2" showRowStripes="1"/></table>',
};
const tableSheet = data(
  row(1, '<c r="A1" t="inlineStr"><is><t>Q1</t></is></c><c r="B1" t="inlineStr"><is><t>Q2</t></is></c><c r="C1" t="inlineStr"><is><t>Q3</t></is></c>'),
  row(2, num('A2', 1) + num('B2', 2) + num('C2', 3)),
  row(3, num('A3', 4) + num('B3', 5) + num('C3', 6) + formula('E3', 'SUM(Sales[Q1])')),
) + '<tableParts count="1"><tablePart r:id="rId1"/></tableParts>';

interface Case {
  sheets: FixtureSheet[];
  names?: string;
  extra?: Record<string, string>;
  edit: (snapshot: WorkbookSnapshot) => ExportOps;
  /** What openpyxl reads back, by "Sheet!A1". */
  cells: Record<string, unknown>;
  /** Texts a part must (true) or must not (false) hold. */
  parts?: [string, string, boolean][];
}

const CASES: Record<string, Case> = {
  'a sheet renamed to a name with "$&"': {
    sheets: [{ name: 'S', body: data(row(1, num('A1', 1))) }, { name: 'T', body: data(row(1, formula('A1', 'S!A1*2'))) }],
    edit: renamed('S', 'Cost $&'),
    cells: { 'Cost $&!A1': 1, 'T!A1': "='Cost $&'!A1*2" },
  },
  'a sheet renamed to a name with "$1"': {
    sheets: [{ name: 'S', body: data(row(1, num('A1', 1))) }],
    names: '<definedName name="Rate">S!$A$1</definedName>',
    edit: renamed('S', 'Under $100'),
    cells: { 'Under $100!A1': 1 },
    parts: [['xl/workbook.xml', `<definedName name="Rate">'Under $100'!$A$1</definedName>`, true]],
  },
  'a control character in edited text': {
    sheets: [{ name: 'S', body: data(row(1, num('A1', 1))) }],
    edit: (snapshot) => {
      snapshot.sheets[sheetIdOf(snapshot, 'S')]!.cellData![0]![0] = { v: 'a\u000bb\u0001', t: 1 };
      return {};
    },
    cells: {},
    parts: [['xl/worksheets/sheet1.xml', '<t>a_x000B_b_x0001_</t>', true]],
  },
  'rows inserted on a sheet with list validations naming another sheet': {
    sheets: [{ name: 'S', body: data(column('B', 5)) + x14Validation }, { name: 'Lists', body: data(column('A', 3)) }],
    edit: structural({ kind: 'insertRows', sheet: 'S', before: 2, count: 1 }),
    cells: { 'S!B6': 5 },
    parts: [['xl/worksheets/sheet1.xml', '<x14:formula1><xm:f>Lists!$A$1:$A$3</xm:f></x14:formula1><xm:sqref>A2:A6</xm:sqref>', true]],
  },
  'rows inserted on the sheet a list validation names': {
    sheets: [{ name: 'S', body: data(column('B', 5)) + x14Validation }, { name: 'Lists', body: data(column('A', 3)) }],
    edit: structural({ kind: 'insertRows', sheet: 'Lists', before: 1, count: 1 }),
    cells: { 'Lists!A4': 3 },
    parts: [['xl/worksheets/sheet1.xml', '<xm:f>Lists!$A$1:$A$4</xm:f></x14:formula1><xm:sqref>A2:A5</xm:sqref>', true]],
  },
  "the row of a shared formula's first cell deleted": {
    sheets: [{ name: 'S', body: data(...[1, 2, 3, 4].map((r) => row(r, num(`A${r}`, r) + (r === 1 ? formula('B1', 'A1*2', ' t="shared" ref="B1:B4" si="0"') : follower(`B${r}`))))) }],
    edit: structural({ kind: 'deleteRows', sheet: 'S', start: 0, count: 1 }),
    cells: { 'S!B1': '=A1*2', 'S!B3': '=A3*2' },
  },
  'rows inserted between the cells of a running total': {
    sheets: [{ name: 'S', body: data(row(1, num('B1', 0)), ...[2, 3, 4, 5].map((r) => row(r, num(`A${r}`, r) + (r === 2 ? formula('B2', 'B1+A2', ' t="shared" ref="B2:B5" si="0"') : follower(`B${r}`))))) }],
    edit: structural({ kind: 'insertRows', sheet: 'S', before: 3, count: 1 }),
    cells: { 'S!B3': '=B2+A3', 'S!B5': '=B3+A5', 'S!B6': '=B5+A6' },
  },
  'a shared formula with absolute and whole-column references whose first cell goes': {
    sheets: [{ name: 'S', body: data(row(2, formula('B2', '$A$1*A2+SUM(A:A)', ' t="shared" ref="B2:C3" si="0"') + follower('C2')), row(3, follower('B3') + follower('C3'))) }],
    edit: structural({ kind: 'deleteRows', sheet: 'S', start: 1, count: 1 }),
    cells: { 'S!B2': '=$A$1*A2+SUM(A:A)', 'S!C2': '=$A$1*B2+SUM(B:B)' },
  },
  "rows inserted on a sheet another sheet's shared formula names": {
    sheets: [{ name: 'S', body: data(column('A', 4)) }, { name: 'T', body: data(row(1, formula('B1', 'S!A1', ' t="shared" ref="B1:B3" si="0"')), row(2, follower('B2')), row(3, follower('B3'))) }],
    edit: structural({ kind: 'insertRows', sheet: 'S', before: 1, count: 1 }),
    cells: { 'T!B1': '=S!A1', 'T!B2': '=S!A3', 'T!B3': '=S!A4', 'T!B4': null },
  },
  'sheet names XML escapes, formulas quote or leave unquoted in another script': {
    sheets: [
      { name: 'P&L', body: data(column('A', 3)) },
      { name: "Bob's", body: data(column('A', 3)) },
      { name: 'Données', body: data(column('A', 3)) },
      { name: 'T', body: data(row(1, formula('A1', "'P&amp;L'!A3+'Bob''s'!A3+Données!A3"))) },
    ],
    names: "<definedName name=\"Profit\">'P&amp;L'!$A$3</definedName>",
    edit: (snapshot) => ({
      rowColOps: [
        ...structural({ kind: 'insertRows', sheet: 'P&L', before: 0, count: 1 })(snapshot).rowColOps!,
        ...structural({ kind: 'insertRows', sheet: "Bob's", before: 0, count: 2 })(snapshot).rowColOps!,
        ...structural({ kind: 'insertRows', sheet: 'Données', before: 0, count: 3 })(snapshot).rowColOps!,
      ],
    }),
    cells: { 'T!A1': "='P&L'!A4+'Bob''s'!A5+Données!A6" },
    parts: [['xl/workbook.xml', "<definedName name=\"Profit\">'P&amp;L'!$A$4</definedName>", true]],
  },
  '3-D references, unions, intersections, negative lists, text with a line break and print titles': {
    sheets: [
      { name: 'S', body: data(row(1, formula('A1', 'SUM(S:T!C1)') + formula('B1', 'RANK(A1,(B2,B3,B4),1)') + formula('C1', 'SUM(C3:D4 D4:E5)') + formula('D1', 'L11-(-4,3)') + formula('E1', '"a\nA2"&amp;A2'))) },
      { name: 'T', body: data(row(1, num('C1', 1))) },
    ],
    names: '<definedName name="_xlnm.Print_Titles" localSheetId="0">S!$1:$6</definedName>',
    edit: structural({ kind: 'insertRows', sheet: 'S', before: 1, count: 1 }),
    cells: { 'S!A1': '=SUM(S:T!C1)', 'S!B1': '=RANK(A1,(B3,B4,B5),1)', 'S!C1': '=SUM(C4:D5 D5:E6)', 'S!D1': '=L12-(-4,3)', 'S!E1': '="a\nA2"&A3' },
    parts: [['xl/workbook.xml', '<definedName name="_xlnm.Print_Titles" localSheetId="0">S!$1:$7</definedName>', true]],
  },
  'rows inserted above a formula written over lines': {
    sheets: [{ name: 'S', body: data(row(1, num('B1', 1)), row(3, formula('B3', 'B1&#13;\n+B2'))) }],
    edit: structural({ kind: 'insertRows', sheet: 'S', before: 0, count: 1 }),
    cells: { 'S!B4': '=B2\r\n+B3' },
    parts: [['xl/worksheets/sheet1.xml', '<f>B2&#13;\n+B3</f>', true]],
  },
  "a column inserted inside a table: its column list follows, structured references stay": {
    sheets: [{ name: 'S', body: tableSheet }],
    extra: withTable,
    edit: structural({ kind: 'insertColumns', sheet: 'S', before: 1, count: 1 }),
    cells: { 'S!F3': '=SUM(Sales[Q1])' },
    parts: [
      ['xl/tables/table1.xml', 'ref="A1:D3"><autoFilter ref="A1:D3"/><tableColumns count="4"><tableColumn id="1" name="Q1"/><tableColumn id="4" name="Column1"/><tableColumn id="2" name="Q2"/>', true],
    ],
  },
  'a column deleted inside a table': {
    sheets: [{ name: 'S', body: tableSheet }],
    extra: withTable,
    edit: structural({ kind: 'deleteColumns', sheet: 'S', start: 1, count: 1 }),
    cells: { 'S!D3': '=SUM(Sales[Q1])' },
    parts: [['xl/tables/table1.xml', 'ref="A1:B3"><autoFilter ref="A1:B3"/><tableColumns count="2"><tableColumn id="1" name="Q1"/><tableColumn id="3" name="Q3"/></tableColumns>', true]],
  },
  "references and column records at the sheet's edge": {
    sheets: [{ name: 'S', body: '<cols><col min="1" max="16384" width="9" customWidth="1"/></cols>' + data(row(1, formula('A1', '$B$1048576+SUM(C1048560:C1048576)'))) }],
    edit: structural({ kind: 'insertRows', sheet: 'S', before: 1, count: 10 }),
    cells: { 'S!A1': '=#REF!+SUM(C1048570:C1048576)' },
    parts: [['xl/worksheets/sheet1.xml', '<col min="1" max="16384" width="9" customWidth="1"/>', true]],
  },
  'columns inserted: column records end at the last column': {
    sheets: [{ name: 'S', body: '<cols><col min="2" max="16384" width="9" customWidth="1"/></cols>' + data(row(1, num('A1', 1))) }],
    edit: structural({ kind: 'insertColumns', sheet: 'S', before: 0, count: 2 }),
    cells: { 'S!A1': null, 'S!C1': 1 },
    parts: [['xl/worksheets/sheet1.xml', '<col min="4" max="16384" width="9" customWidth="1"/>', true]],
  },
  "another sheet's conditional formats and validations follow rows inserted": {
    sheets: [
      { name: 'S', body: data(column('A', 5)) },
      {
        name: 'T',
        body:
          data(row(1, num('A1', 1))) +
          '<conditionalFormatting sqref="A1"><cfRule type="expression" priority="1"><formula>S!$A$5&gt;0</formula></cfRule></conditionalFormatting>' +
          '<dataValidations count="1"><dataValidation type="list" sqref="B1"><formula1>S!$A$1:$A$5</formula1></dataValidation></dataValidations>',
      },
    ],
    edit: structural({ kind: 'insertRows', sheet: 'S', before: 2, count: 1 }),
    cells: { 'S!A6': 5 },
    parts: [
      ['xl/worksheets/sheet2.xml', '<formula>S!$A$6&gt;0</formula>', true],
      ['xl/worksheets/sheet2.xml', '<formula1>S!$A$1:$A$6</formula1>', true],
    ],
  },
  "another sheet's conditional formats and validations follow a rename": {
    sheets: [
      { name: 'S', body: data(column('A', 5)) },
      { name: 'T', body: data(row(1, num('A1', 1))) + '<dataValidations count="1"><dataValidation type="list" sqref="B1"><formula1>S!$A$1:$A$5</formula1></dataValidation></dataValidations>' },
    ],
    edit: renamed('S', 'New S'),
    cells: { 'New S!A5': 5 },
    parts: [['xl/worksheets/sheet2.xml', "<formula1>'New S'!$A$1:$A$5</formula1>", true]],
  },
  'conditional formats and validations whose cells are all deleted go': {
    sheets: [
      {
        name: 'S',
        body:
          data(column('A', 5)) +
          '<conditionalFormatting sqref="A3:A4"><cfRule type="expression" priority="1"><formula>A3&gt;0</formula></cfRule></conditionalFormatting>' +
          '<conditionalFormatting sqref="A5"><cfRule type="expression" priority="2"><formula>A5&gt;0</formula></cfRule></conditionalFormatting>' +
          '<dataValidations count="2"><dataValidation type="whole" sqref="A3"><formula1>1</formula1></dataValidation><dataValidation type="whole" sqref="A1"><formula1>1</formula1></dataValidation></dataValidations>',
      },
    ],
    edit: structural({ kind: 'deleteRows', sheet: 'S', start: 2, count: 2 }),
    cells: { 'S!A3': 5 },
    parts: [
      ['xl/worksheets/sheet1.xml', 'sqref="A3:A4"', false],
      ['xl/worksheets/sheet1.xml', '<conditionalFormatting sqref="A3"><cfRule type="expression" priority="2"><formula>A3&gt;0</formula>', true],
      ['xl/worksheets/sheet1.xml', '<dataValidations count="1"><dataValidation type="whole" sqref="A1">', true],
    ],
  },
  'names on a deleted sheet': {
    sheets: [{ name: 'S', body: data(row(1, num('A1', 1))) }, { name: 'Sheet2', body: data(row(1, num('A1', 2))) }],
    names: '<definedName name="Rate" localSheetId="1">0.2</definedName><definedName name="Twice">Sheet2!Rate*2+S!A1</definedName>',
    edit: deleted('Sheet2'),
    cells: { 'S!A1': 1 },
    parts: [['xl/workbook.xml', '<definedName name="Twice">#REF!*2+S!A1</definedName>', true]],
  },
};

describe('edits saved over a package', () => {
  it.each(Object.entries(CASES))('%s', { timeout: 120_000 }, async (_, c) => {
    const bytes = packageOf(c.sheets, c.names, c.extra);
    const { univerData, base } = await openWorkbook(bytes);
    const ops = c.edit(univerData);
    const saved = await exportXlsx(univerData, base, ops);
    for (const [part, text, present] of c.parts ?? []) expect(partText(saved, part).includes(text), `${part}: ${text}\n${partText(saved, part)}`).toBe(present);
    expect(openpyxlCells(saved, Object.keys(c.cells))).toEqual(c.cells);
  });
});

describe('several row and column operations', () => {
  // Rows and columns inserted, deleted and moved on both sheets of a workbook
  // with shared formulas, references between the sheets, a conditional
  // format, a validation, a merged range and column records.
  const bytes = packageOf(
    [
      {
        name: 'S',
        body:
          '<cols><col min="2" max="4" width="12" customWidth="1"/></cols>' +
          data(
            row(1, num('A1', 1) + formula('B1', 'A1*2', ' t="shared" ref="B1:B6" si="0"') + formula('C1', 'SUM(A1:A6)+T!A3')),
            ...[2, 3, 4, 5, 6].map((r) => row(r, num(`A${r}`, r) + follower(`B${r}`) + formula(`D${r}`, `D${r - 1}+A${r}`))),
          ) +
          '<mergeCells count="1"><mergeCell ref="A8:B9"/></mergeCells>' +
          '<conditionalFormatting sqref="A2:A5"><cfRule type="expression" priority="1"><formula>A2&gt;T!$A$1</formula></cfRule></conditionalFormatting>' +
          '<dataValidations count="1"><dataValidation type="list" sqref="C3"><formula1>$A$1:$A$6</formula1></dataValidation></dataValidations>',
      },
      { name: 'T', body: data(row(1, num('A1', 1) + formula('B1', 'S!A4+S!B2')), row(3, num('A3', 3) + formula('B3', 'SUM(S!A:A)+S!D6'))) },
    ],
    '<definedName name="Block">S!$A$2:$C$5</definedName>',
  );
  const shifts: StructuralShift[] = [
    { sheet: 'S', axis: 'row', at: 2, count: 2, kind: 'insert' },
    { sheet: 'T', axis: 'row', at: 0, count: 1, kind: 'insert' },
    { sheet: 'S', axis: 'col', at: 0, count: 1, kind: 'remove' },
    { sheet: 'S', axis: 'row', at: 1, count: 1, kind: 'move', to: 6 },
    { sheet: 'S', axis: 'row', at: 3, count: 1, kind: 'remove' },
  ];

  // Rows inserted where others were just inserted, and deleted where others were just deleted, join.
  const neighbours: StructuralShift[] = [
    { sheet: 'S', axis: 'row', at: 2, count: 1, kind: 'insert' },
    { sheet: 'S', axis: 'row', at: 3, count: 2, kind: 'insert' },
    { sheet: 'S', axis: 'row', at: 2, count: 1, kind: 'insert' },
    { sheet: 'S', axis: 'row', at: 4, count: 1, kind: 'remove' },
    { sheet: 'S', axis: 'row', at: 4, count: 2, kind: 'remove' },
    { sheet: 'S', axis: 'col', at: 1, count: 1, kind: 'insert' },
  ];

  it.each([
    ['inserts, deletes and moves on both sheets', shifts],
    ['neighbouring inserts and deletes', neighbours],
  ])('in one pass give what each one after the other gives: %s', (_, shifts) => {
    const pkg = new XlsxPackage(bytes);
    const textsOf = () => new Map(pkg.entries.map((e) => [e.name, pkg.textOf(e.name)!]));
    const partsOver = (texts: Map<string, string>): PartTexts => ({ get: (p) => texts.get(p) ?? null, set: (p, x) => void texts.set(p, x), paths: () => [...texts.keys()], related: () => [] });
    const sheetPaths = new Map([
      ['S', 'xl/worksheets/sheet1.xml'],
      ['T', 'xl/worksheets/sheet2.xml'],
    ]);
    const oneByOne = textsOf();
    for (const s of shifts) applyStructuralShift(partsOver(oneByOne), 'xl/workbook.xml', sheetPaths, s);
    const together = textsOf();
    applyStructuralShifts(partsOver(together), 'xl/workbook.xml', sheetPaths, composedShifts(shifts));
    expect(together).toEqual(oneByOne);
    expect(together.get('xl/worksheets/sheet1.xml')).not.toEqual(textsOf().get('xl/worksheets/sheet1.xml'));
  });
});
