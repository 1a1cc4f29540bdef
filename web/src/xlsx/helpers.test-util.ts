import ExcelJS from 'exceljs';

/** Bytes of a workbook built by `build` with the xlsx kit. */
export async function xlsxBytes(build: (wb: ExcelJS.Workbook) => void): Promise<Uint8Array> {
  const wb = new ExcelJS.Workbook();
  build(wb);
  return new Uint8Array(await wb.xlsx.writeBuffer());
}

/** The xlsx kit's reading of some bytes. */
export async function readBack(bytes: Uint8Array): Promise<ExcelJS.Workbook> {
  const wb = new ExcelJS.Workbook();
  await wb.xlsx.load(bytes.slice().buffer as ArrayBuffer);
  return wb;
}

/** What a reader sees of one cell: its type, value, formula, cached result, number format and borders. */
export interface CellFacts {
  type: number;
  value: unknown;
  formula: string | undefined;
  result: unknown;
  numFmt: string | undefined;
  border: unknown;
}

/** Every non-empty cell of every sheet, by "Sheet!A1", as the xlsx kit reads it. */
export function cellFacts(wb: ExcelJS.Workbook): Map<string, CellFacts> {
  const facts = new Map<string, CellFacts>();
  for (const ws of wb.worksheets) {
    ws.eachRow({ includeEmpty: false }, (row) =>
      row.eachCell({ includeEmpty: false }, (cell) => {
        const isFormula = cell.type === ExcelJS.ValueType.Formula;
        facts.set(`${ws.name}!${cell.address}`, {
          type: cell.type,
          // A formula's shape (shared or not) is not what a reader sees; its text and result are.
          value: isFormula ? undefined : cell.value,
          formula: isFormula ? cell.formula : undefined,
          result: isFormula ? cell.result : undefined,
          // "General" is the format a cell has without one; the kit reads either way.
          numFmt: cell.numFmt === 'General' ? undefined : cell.numFmt,
          border: JSON.parse(JSON.stringify(cell.border ?? {})),
        });
      }),
    );
  }
  return facts;
}
