import ExcelJS from 'exceljs';

/**
 * An .xlsx of `cells` cells in 10 columns: numbers, texts and one formula per
 * row, some styled. Without `cachedResults` the formulas carry no results, as
 * many libraries write them, and the grid computes them all after the load.
 */
export async function makeBenchWorkbook(cells: number, { cachedResults = true } = {}): Promise<Uint8Array> {
  const columns = 10;
  const rows = Math.ceil(cells / columns);
  const wb = new ExcelJS.Workbook();
  const ws = wb.addWorksheet('Data');
  const bold = { bold: true };
  for (let r = 1; r <= rows; r++) {
    const row = ws.getRow(r);
    for (let c = 1; c <= columns; c++) {
      if ((r - 1) * columns + c > cells) break;
      const cell = row.getCell(c);
      if (c === columns) {
        cell.value = (cachedResults ? { formula: `A${r}*2`, result: r * 2 } : { formula: `A${r}*2` }) as ExcelJS.CellFormulaValue;
      }
      else if (c % 2 === 0) cell.value = `text ${r}-${c}`;
      else cell.value = r * c;
      if (r % 100 === 0) cell.font = bold;
    }
  }
  return new Uint8Array(await wb.xlsx.writeBuffer());
}

/** An .xlsx of `cells` formula cells (with cached results) over one column of numbers. */
export async function makeFormulaWorkbook(cells: number): Promise<Uint8Array> {
  const perRow = 10;
  const wb = new ExcelJS.Workbook();
  const ws = wb.addWorksheet('Formulas');
  for (let r = 1; r <= Math.ceil(cells / perRow); r++) {
    ws.getCell(r, 1).value = r;
    for (let c = 2; c <= perRow + 1; c++) {
      if ((r - 1) * perRow + c - 1 > cells) break;
      ws.getCell(r, c).value = { formula: `A${r}*${c}`, result: r * c } as ExcelJS.CellFormulaValue;
    }
  }
  return new Uint8Array(await wb.xlsx.writeBuffer());
}
