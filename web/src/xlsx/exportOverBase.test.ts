import JSZip from 'jszip';
import { describe, expect, it } from 'vitest';
import type { ExportOps } from './exportOps';
import { exportXlsx } from './exportXlsx';
import { importXlsx } from './importXlsx';
import { readBack, xlsxBytes } from './helpers.test-util';

// The export writes over the loaded workbook and puts it back afterwards, or
// (for sheet, row and column changes) over a fresh copy: the two must give the
// same file, and the loaded workbook must come out of either unchanged.

/** The parts of an .xlsx file by name, without the time stamps a write adds. */
async function parts(bytes: Uint8Array): Promise<Record<string, string>> {
  const zip = await JSZip.loadAsync(bytes);
  const out: Record<string, string> = {};
  for (const name of Object.keys(zip.files).sort()) {
    out[name] = (await zip.files[name].async('string')).replace(/<dcterms:(created|modified)[^>]*>[^<]*</g, '<$1 stamp<');
  }
  return out;
}

async function loadedBook() {
  return importXlsx(
    await xlsxBytes((wb) => {
      const ws = wb.addWorksheet('S');
      ws.getColumn(2).width = 12;
      ws.getCell('A1').value = 1;
      ws.getCell('B1').value = 'text';
      ws.getCell('B1').font = { italic: true };
      ws.getCell('A2').value = { formula: 'A1*2', result: 2 } as never;
      ws.getCell('A3').value = new Date(Date.UTC(2024, 0, 15));
      ws.mergeCells('D1:E2');
      ws.getCell('D1').value = 'merged';
      wb.addWorksheet('T').getCell('C3').value = 'other';
    }),
  );
}

// A sheet operation that changes nothing, to make the export take the copy.
const viaCopy = (ops: ExportOps): ExportOps => ({ ...ops, sheetOps: [{ kind: 'delete', name: 'No such sheet' }] });

const edits: ExportOps = {
  cellFormats: [
    { sheet: 'S', row: 0, col: 1, format: { bold: true, font_color: 'red', number_format: '0.0' }, background: '#ff0' },
    { sheet: 'S', row: 40, col: 9, format: { italic: true }, background: null },
  ],
  columnWidths: [{ sheet: 'S', col: 20, widthPx: 75 }],
  rowHeights: [{ sheet: 'S', row: 30, heightPx: 40 }],
  freezePanes: [{ sheet: 'S', freezeRows: 1, freezeCols: 0 }],
  visibility: [
    { kind: 'hideRows', sheet: 'S', rows: [0, 50] },
    { kind: 'hideColumns', sheet: 'T', columns: [1, 30] },
  ],
  clears: [{ sheet: 'S', row: 1, col: 0 }, { sheet: 'S', row: 1, col: 4 }],
};

describe('export over the loaded workbook', () => {
  it('gives the same file as an export over a fresh copy', async () => {
    const { excelJs, univerData } = await loadedBook();
    const cells = univerData.sheets.sheet_S.cellData!;
    cells[0][0] = { v: 5, t: 2 };
    cells[60] = { 3: { f: '=A1+1', v: 6 }, 4: { v: true, t: 3 } };
    for (const ops of [undefined, edits]) {
      const over = await parts(await exportXlsx(univerData, excelJs, ops));
      const copied = await parts(await exportXlsx(univerData, excelJs, viaCopy(ops ?? {})));
      expect(over).toEqual(copied);
    }
  });

  it('leaves the loaded workbook as it was, also when an entry fails, and each save starts from it', async () => {
    const { excelJs, univerData } = await loadedBook();
    const untouched = await parts(new Uint8Array(await excelJs.xlsx.writeBuffer()));
    univerData.sheets.sheet_S.cellData![5] = { 5: { v: 'new cell', t: 1 } };
    const first = await exportXlsx(univerData, excelJs, edits);
    expect(await parts(new Uint8Array(await excelJs.xlsx.writeBuffer()))).toEqual(untouched);

    // A format entry that fails after others were applied ends the save with its error.
    const unreadable = Object.defineProperty({}, 'bold', { enumerable: true, get: () => { throw new Error('unreadable format'); } });
    const bad: ExportOps = { ...edits, cellFormats: [...edits.cellFormats!, { sheet: 'S', row: 70, col: 0, format: unreadable, background: null }] };
    await expect(exportXlsx(univerData, excelJs, bad)).rejects.toThrow('unreadable format');
    expect(await parts(new Uint8Array(await excelJs.xlsx.writeBuffer()))).toEqual(untouched);

    expect(await parts(await exportXlsx(univerData, excelJs, edits))).toEqual(await parts(first));
    const ws = (await readBack(first)).getWorksheet('S')!;
    expect(ws.getCell('F6').value).toBe('new cell');
    expect(ws.getCell('B1').font).toMatchObject({ bold: true, italic: true, color: { argb: 'FFFF0000' } });
    expect(ws.getCell('D1').value).toBe('merged');
  });

  it('writes saves started together one after the other, each from the loaded workbook', async () => {
    const { excelJs, univerData } = await loadedBook();
    const other = structuredClone(univerData);
    other.sheets.sheet_S.cellData![0][0] = { v: 'second', t: 1 };
    const [a, b] = await Promise.all([exportXlsx(univerData, excelJs, edits), exportXlsx(other, excelJs)]);
    expect((await readBack(a)).getWorksheet('S')!.getCell('A1').value).toBe(1);
    const second = (await readBack(b)).getWorksheet('S')!;
    expect(second.getCell('A1').value).toBe('second');
    expect(second.getCell('B1').font?.bold).toBeFalsy();
  });
});
