import { describe, expect, it } from 'vitest';
import { exportXlsx } from '../exportXlsx';
import { openWorkbook } from '../openWorkbook';
import { packageOf, partText } from './packageFixture.test-util';

// Formula cells, each with the file's cached result 7; the grid computes 99 for each.
const FORMULAS: [string, string][] = [
  ['B1', 'A1*2'],
  ['C1', 'B1+1'],
  ['D1', 'TODAY()'],
  ['E1', 'SUM(X:X)'],
  ['F1', 'Twice+0'],
  ['G1', 'COUNTA(S:T!A1)'],
  ['H1', 'INDIRECT("Z9")'],
  ['I1', 'SUM(A:A)'],
  ['J1', 'T!A1'],
];

const bytes = packageOf(
  [
    { name: 'S', body: `<sheetData><row r="1"><c r="A1"><v>1</v></c>${FORMULAS.map(([ref, f]) => `<c r="${ref}"><f>${f}</f><v>7</v></c>`).join('')}</row></sheetData>` },
    { name: 'T', body: '<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>' },
  ],
  '<definedName name="Twice">S!$A$1*2</definedName>',
);

async function savedWithGridResults(edit: boolean): Promise<Uint8Array> {
  const { univerData, base } = await openWorkbook(bytes);
  const row = univerData.sheets.sheet_S.cellData![0]!;
  for (const cell of Object.values(row)) if (cell.f) cell.v = 99;
  if (edit) row[0] = { v: 5, t: 2 };
  return exportXlsx(univerData, base);
}

const resultOf = (xml: string, ref: string) => {
  const at = xml.indexOf(`<c r="${ref}"`);
  return xml.slice(xml.indexOf('<v>', at) + 3, xml.indexOf('</v>', at));
};

describe("the grid's results in a save", () => {
  it("leave a file saved without an edit as it was, whatever the grid computed", async () => {
    expect(await savedWithGridResults(false)).toEqual(bytes);
  });

  it('go only to the cells an edit can change: its dependents, through names, 3-D references and unbounded functions', async () => {
    const sheet = partText(await savedWithGridResults(true), 'xl/worksheets/sheet1.xml');
    const results = Object.fromEntries(FORMULAS.map(([ref]) => [ref, resultOf(sheet, ref)]));
    expect(results).toEqual({ B1: '99', C1: '99', D1: '7', E1: '7', F1: '99', G1: '99', H1: '99', I1: '99', J1: '7' });
  });
});
