import { describe, expect, it, vi } from 'vitest';
import type { WorkbookSnapshot } from '../grid/snapshot';
import { exportXlsx } from './exportXlsx';
import { openWorkbook } from './openWorkbook';
import { readBack, xlsxBytes } from './helpers.test-util';

function snapshotOf(sheets: Record<string, Record<number, Record<number, object>>>): WorkbookSnapshot {
  const entries = Object.entries(sheets);
  return {
    id: 'wb',
    sheetOrder: entries.map(([name]) => `id_${name}`),
    sheets: Object.fromEntries(entries.map(([name, cellData]) => [`id_${name}`, { id: `id_${name}`, name, cellData }])),
  } as WorkbookSnapshot;
}

async function loaded(build: Parameters<typeof xlsxBytes>[0]) {
  return openWorkbook(await xlsxBytes(build));
}

describe('exportXlsx without a base workbook', () => {
  it('writes the snapshot sheets: formulas with their results, booleans, texts that look like numbers, dates', async () => {
    const snapshot = snapshotOf({
      First: {
        0: { 0: { v: 2, t: 2 }, 1: { f: '=A1*2', v: 4, t: 2 }, 2: { f: '=1/0', v: '#DIV/0!', t: 1 }, 3: { f: '=A1>1', v: 1, t: 3 } },
        3: { 2: { v: 'text' }, 3: { v: 1, t: 3 }, 4: { v: 0, t: 3 }, 5: { v: '007', t: 1 }, 6: { v: '1e3', t: 1 } },
        4: { 0: { v: 45306, t: 2, s: 'dateStyle' }, 1: { v: 45306, t: 2, s: { n: { pattern: '0.00' } } } },
      },
      Second: {},
    });
    snapshot.styles = { dateStyle: { n: { pattern: 'yyyy-mm-dd' } } };
    const wb = await readBack(await exportXlsx(snapshot, null));
    expect(wb.worksheets.map((w) => w.name)).toEqual(['First', 'Second']);
    const ws = wb.getWorksheet('First')!;
    expect(ws.getCell('A1').value).toBe(2);
    expect(ws.getCell('B1').value).toEqual({ formula: 'A1*2', result: 4 });
    expect(ws.getCell('C1').value).toEqual({ formula: '1/0', result: { error: '#DIV/0!' } });
    expect(ws.getCell('D1').value).toEqual({ formula: 'A1>1', result: true });
    expect(ws.getCell('C4').value).toBe('text');
    expect(ws.getCell('D4').value).toBe(true);
    expect(ws.getCell('E4').value).toBe(false);
    expect(ws.getCell('F4').value).toBe('007');
    expect(ws.getCell('G4').value).toBe('1e3');
    expect(ws.getCell('A5').value).toEqual(new Date(Date.UTC(2024, 0, 15)));
    expect(ws.getCell('A5').numFmt).toBe('yyyy-mm-dd');
    expect(ws.getCell('B5').value).toBe(45306);
  });

  it.each([
    ['no snapshot', null],
    ['a snapshot without sheets', { id: 'x', sheets: {} } as WorkbookSnapshot],
    ['a sheet order naming missing sheets', { id: 'x', sheets: {}, sheetOrder: ['gone'] } as WorkbookSnapshot],
  ])('gives one empty Sheet1 for %s', async (_name, snapshot) => {
    const wb = await readBack(await exportXlsx(snapshot, null));
    expect(wb.worksheets.map((w) => w.name)).toEqual(['Sheet1']);
  });

  it('applies formats but does not replay structure (the snapshot already holds it)', async () => {
    const bytes = await exportXlsx(snapshotOf({ S: { 0: { 0: { v: 1 } } } }), null, {
      cellFormats: [{ sheet: 'S', row: 0, col: 0, format: { bold: true }, background: null }],
      sheetOps: [{ kind: 'create', name: 'Made', tabColor: '#FF0000' }],
      rowColOps: [{ kind: 'insertRows', sheet: 'S', before: 0, count: 1 }],
      columnWidths: [{ sheet: 'S', col: 0, widthPx: 75 }],
    });
    const wb = await readBack(bytes);
    expect(wb.worksheets.map((w) => w.name)).toEqual(['S']);
    const ws = wb.getWorksheet('S')!;
    expect(ws.getCell('A1').value).toBe(1);
    expect(ws.getCell('A1').font?.bold).toBe(true);
    expect(ws.getColumn(1).width).toBe(10);
  });

  it('passes a worksheet name the kit refuses to the caller', async () => {
    await expect(exportXlsx(snapshotOf({ 'a/b': {} }), null)).rejects.toThrow();
  });
});

describe('exportXlsx over a base workbook', () => {
  it('writes the grid values over the file and keeps everything else', async () => {
    const { base, univerData } = await loaded((wb) => {
      const ws = wb.addWorksheet('S');
      ws.getCell('A1').value = 1;
      ws.getCell('B1').value = 'keep';
      ws.getCell('A1').note = 'a comment';
      ws.addConditionalFormatting({
        ref: 'A1:A5',
        rules: [{ type: 'cellIs', operator: 'greaterThan', formulae: ['3'], priority: 1, style: {} }],
      });
      wb.definedNames.add("'S'!$A$1", 'first');
    });
    univerData.sheets.sheet_S.cellData![0][0] = { v: 99 };
    univerData.sheets.sheet_S.cellData![2] = { 0: { f: '=A1*2', v: 198 } };
    const wb = await readBack(await exportXlsx(univerData, base));
    const ws = wb.getWorksheet('S')!;
    expect(ws.getCell('A1').value).toBe(99);
    expect(ws.getCell('B1').value).toBe('keep');
    expect(ws.getCell('A3').value).toEqual({ formula: 'A1*2', result: 198 });
    expect(ws.getCell('A1').note).toBe('a comment');
    expect(wb.definedNames.getNames('S!$A$1')).toEqual(['first']);
    expect((ws as unknown as { conditionalFormattings: unknown[] }).conditionalFormattings).toHaveLength(1);
  });

  it('keeps untouched dates, errors, links and rich text in their file form', async () => {
    const date = new Date(Date.UTC(2024, 0, 15));
    const { base, univerData } = await loaded((wb) => {
      const ws = wb.addWorksheet('S');
      ws.getCell('A1').value = date;
      ws.getCell('B1').value = { error: '#N/A' } as never;
      ws.getCell('C1').value = { text: 'Site', hyperlink: 'https://example.com/' };
      ws.getCell('D1').value = { richText: [{ text: 'bo', font: { bold: true } }, { text: 'ld' }] };
      ws.getCell('A2').value = date;
      ws.getCell('C2').value = { text: 'Old', hyperlink: 'https://example.com/old' };
    });
    const cells = univerData.sheets.sheet_S.cellData!;
    cells[1][0] = { v: 'changed' };
    cells[1][2] = { v: 'New text' };
    const wb = await readBack(await exportXlsx(univerData, base));
    const ws = wb.getWorksheet('S')!;
    expect(ws.getCell('A1').value).toEqual(date);
    expect(ws.getCell('B1').value).toEqual({ error: '#N/A' });
    expect(ws.getCell('C1').value).toEqual({ text: 'Site', hyperlink: 'https://example.com/' });
    expect(ws.getCell('D1').value).toEqual({ richText: [{ text: 'bo', font: { bold: true } }, { text: 'ld' }] });
    expect(ws.getCell('A2').value).toBe('changed');
    // The link stays with the cell, as it does when a person types over a link's text.
    expect(ws.getCell('C2').value).toEqual({ text: 'New text', hyperlink: 'https://example.com/old' });
  });

  it('keeps an untouched formula as the file has it; writes the grid result of one whose result changed', async () => {
    const { base, univerData } = await loaded((wb) => {
      const ws = wb.addWorksheet('S');
      ws.getCell('A1').value = new Date(Date.UTC(2024, 0, 15));
      ws.getCell('A1').numFmt = 'yyyy-mm-dd';
      ws.getCell('B1').value = { formula: 'A1+1', result: new Date(Date.UTC(2024, 0, 16)) } as never;
      ws.getCell('B1').numFmt = 'yyyy-mm-dd';
      ws.getCell('A2').value = 1;
      ws.getCell('A3').value = 2;
      ws.getCell('A4').value = 3;
      ws.fillFormula('B2:B4', 'A2*10', [10, 20, 30]);
    });
    const cells = univerData.sheets.sheet_S.cellData!;
    expect(cells[0][1]).toMatchObject({ f: '=A1+1', v: 45307 });
    // The agent changed the first shared formula; the grid recomputed B2.
    cells[1][1] = { f: '=A2*100', v: 100, t: 2 };
    const ws = (await readBack(await exportXlsx(univerData, base))).getWorksheet('S')!;
    expect(ws.getCell('B1').value).toEqual({ formula: 'A1+1', result: new Date(Date.UTC(2024, 0, 16)) });
    expect(ws.getCell('B2').value).toEqual({ formula: 'A2*100', result: 100 });
    // Cells that shared it keep their own formula and result.
    expect([ws.getCell('B3').formula, ws.getCell('B3').result]).toEqual(['A3*10', 20]);
    expect([ws.getCell('B4').formula, ws.getCell('B4').result]).toEqual(['A4*10', 30]);
  });

  it('writes a date the grid holds as a date, and a changed boolean as a boolean', async () => {
    const { base, univerData } = await loaded((wb) => {
      const ws = wb.addWorksheet('S');
      ws.getCell('A1').value = new Date(Date.UTC(2024, 0, 15));
      ws.getCell('A1').numFmt = 'dd/mm/yyyy';
      ws.getCell('B1').value = true;
    });
    const cells = univerData.sheets.sheet_S.cellData!;
    cells[0][0] = { ...cells[0][0], v: 45307 };
    cells[0][1] = { v: 0, t: 3 };
    const ws = (await readBack(await exportXlsx(univerData, base))).getWorksheet('S')!;
    expect(ws.getCell('A1').value).toEqual(new Date(Date.UTC(2024, 0, 16)));
    expect(ws.getCell('A1').numFmt).toBe('dd/mm/yyyy');
    expect(ws.getCell('B1').value).toBe(false);
  });

  it('writes CSS colours as ARGB and leaves the file colour where a colour cannot be read', async () => {
    const { base, univerData } = await loaded((wb) => {
      const ws = wb.addWorksheet('S');
      for (const a of ['A1', 'A2']) {
        ws.getCell(a).value = a;
        ws.getCell(a).font = { color: { argb: 'FF0000FF' } };
        ws.getCell(a).fill = { type: 'pattern', pattern: 'solid', fgColor: { argb: 'FF00FF00' } };
      }
    });
    const ws = (
      await readBack(
        await exportXlsx(univerData, base, {
          cellFormats: [
            { sheet: 'S', row: 0, col: 0, format: { font_color: 'red' }, background: '#ff0' },
            { sheet: 'S', row: 1, col: 0, format: { font_color: 'no such colour' }, background: 'also not' },
          ],
          sheetOps: [
            { kind: 'create', name: 'Named', tabColor: 'teal' },
            { kind: 'create', name: 'Unreadable', tabColor: 'blurple' },
          ],
        }),
      )
    ).getWorksheet('S')!;
    expect(ws.getCell('A1').font.color).toEqual({ argb: 'FFFF0000' });
    expect(ws.getCell('A1').fill).toMatchObject({ fgColor: { argb: 'FFFFFF00' } });
    expect(ws.getCell('A2').font.color).toEqual({ argb: 'FF0000FF' });
    expect(ws.getCell('A2').fill).toMatchObject({ fgColor: { argb: 'FF00FF00' } });
    const wb = ws.workbook;
    expect(wb.getWorksheet('Named')!.properties.tabColor).toEqual({ argb: 'FF008080' });
    expect(wb.getWorksheet('Unreadable')!.properties.tabColor).toBeUndefined();
  });

  it('writes an edited merged range value to its top-left cell', async () => {
    const { base, univerData } = await loaded((wb) => {
      const ws = wb.addWorksheet('S');
      ws.getCell('A1').value = 'old';
      ws.mergeCells('A1:B2');
    });
    univerData.sheets.sheet_S.cellData![0][0] = { v: 'new' };
    // Covered cells that a grid may carry do not overwrite the top-left value.
    univerData.sheets.sheet_S.cellData![1] = { 1: { v: 'old' } };
    const wb = await readBack(await exportXlsx(univerData, base));
    expect(wb.getWorksheet('S')!.getCell('A1').value).toBe('new');
  });

  it('replays inserted rows before writing cells, the same on every save', async () => {
    const { base, univerData } = await loaded((wb) => {
      const ws = wb.addWorksheet('S');
      for (let r = 1; r <= 10; r++) ws.getCell(r, 1).value = r;
    });
    // The grid after inserting 3 rows before 0-based row 2: file rows 3..10 moved to 6..13.
    const moved: Record<number, Record<number, object>> = {};
    for (let r = 1; r <= 10; r++) moved[r <= 2 ? r - 1 : r + 2] = { 0: { v: r } };
    const snapshot = snapshotOf({ S: moved });
    const ops = { rowColOps: [{ kind: 'insertRows' as const, sheet: 'S', before: 2, count: 3 }] };
    const read = async () => {
      const ws = (await readBack(await exportXlsx(snapshot, base, ops))).getWorksheet('S')!;
      return Array.from({ length: 13 }, (_, i) => ws.getCell(i + 1, 1).value);
    };
    const first = await read();
    expect(first).toEqual([1, 2, null, null, null, 3, 4, 5, 6, 7, 8, 9, 10]);
    expect(await read()).toEqual(first);
    expect(univerData.sheets.sheet_S).toBeDefined();
  });

  it('formats only the named cell, not the cells that shared its style', async () => {
    const { base, univerData } = await loaded((wb) => {
      const ws = wb.addWorksheet('S');
      for (const a of ['A1', 'A2', 'A3']) {
        ws.getCell(a).value = a;
        ws.getCell(a).font = { italic: true };
        ws.getCell(a).numFmt = '0.0';
      }
    });
    const wb = await readBack(
      await exportXlsx(univerData, base, {
        cellFormats: [
          {
            sheet: 'S',
            row: 1,
            col: 0,
            format: { bold: true, font_color: '#FF0000', horizontal_align: 'center', number_format: '0.00', wrap_text: true },
            background: '#00FF00',
          },
        ],
      }),
    );
    const ws = wb.getWorksheet('S')!;
    expect(ws.getCell('A2').font).toMatchObject({ bold: true, italic: true, color: { argb: 'FFFF0000' } });
    expect(ws.getCell('A2').fill).toMatchObject({ type: 'pattern', pattern: 'solid', fgColor: { argb: 'FF00FF00' } });
    expect(ws.getCell('A2').alignment).toMatchObject({ horizontal: 'center', wrapText: true });
    expect(ws.getCell('A2').numFmt).toBe('0.00');
    for (const a of ['A1', 'A3']) {
      expect(ws.getCell(a).font?.bold).toBeFalsy();
      expect(ws.getCell(a).numFmt).toBe('0.0');
      expect((ws.getCell(a).fill as { pattern?: string } | undefined)?.pattern ?? 'none').toBe('none');
    }
  });

  it('replays sheet operations: create with tab colour, delete, rename; adds snapshot sheets the file lacks', async () => {
    const { base } = await loaded((wb) => {
      wb.addWorksheet('Keep').getCell('A1').value = 1;
      wb.addWorksheet('Gone');
      wb.addWorksheet('Old');
    });
    const snapshot = snapshotOf({ Keep: { 0: { 0: { v: 1 } } }, Fresh: {}, Renamed: {}, Extra: { 0: { 0: { v: 'x' } } } });
    const wb = await readBack(
      await exportXlsx(snapshot, base, {
        sheetOps: [
          { kind: 'create', name: 'Fresh', tabColor: '#00ff00' },
          { kind: 'create', name: 'Keep', tabColor: '#FF0000' },
          { kind: 'delete', name: 'Gone' },
          { kind: 'delete', name: 'Never' },
          { kind: 'rename', oldName: 'Old', newName: 'Renamed' },
        ],
      }),
    );
    expect(wb.worksheets.map((w) => w.name)).toEqual(['Keep', 'Renamed', 'Fresh', 'Extra']);
    expect(wb.getWorksheet('Fresh')!.properties.tabColor).toEqual({ argb: 'FF00FF00' });
    expect(wb.getWorksheet('Keep')!.properties.tabColor).toBeUndefined();
    expect(wb.getWorksheet('Extra')!.getCell('A1').value).toBe('x');
  });

  it('replays widths, heights, merges, freezes, visibility and clears; logs the failing entries', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { base, univerData } = await loaded((wb) => {
      const ws = wb.addWorksheet('S');
      ws.getCell('A1').value = 1;
      ws.getCell('D4').value = 'cleared';
      ws.mergeCells('F1:G1');
      ws.views = [{ state: 'frozen', xSplit: 1, ySplit: 1 }];
    });
    delete univerData.sheets.sheet_S.cellData![3];
    const wb = await readBack(
      await exportXlsx(univerData, base, {
        columnWidths: [{ sheet: 'S', col: 0, widthPx: 75 }, { sheet: 'S', col: 1, widthPx: 3 }, { sheet: 'Nope', col: 0, widthPx: 9 }],
        rowHeights: [{ sheet: 'S', row: 0, heightPx: 20 }],
        merges: [
          { sheet: 'S', range: 'A2:B3', merge: true },
          { sheet: 'S', range: 'A2:A3', merge: true },
          { sheet: 'S', range: 'F1:G1', merge: false },
        ],
        freezePanes: [{ sheet: 'S', freezeRows: 2, freezeCols: 0 }],
        visibility: [
          { kind: 'hideRows', sheet: 'S', rows: [2, 5] },
          { kind: 'showRows', sheet: 'S', rows: [5] },
          { kind: 'hideColumns', sheet: 'S', columns: [3] },
        ],
        clears: [{ sheet: 'S', row: 3, col: 3 }, { sheet: 'Nope', row: 0, col: 0 }],
      }),
    );
    const ws = wb.getWorksheet('S')!;
    expect(ws.getColumn(1).width).toBe(10);
    expect(ws.getColumn(2).width).toBe(1);
    expect(ws.getRow(1).height).toBeCloseTo(15.0, 1);
    expect(ws.model.merges).toEqual(['A2:B3']);
    expect(ws.views).toHaveLength(1);
    expect(ws.views[0]).toMatchObject({ state: 'frozen', xSplit: 0, ySplit: 2 });
    expect(ws.getRow(3).hidden).toBe(true);
    expect(ws.getRow(6).hidden).toBe(false);
    expect(ws.getColumn(4).hidden).toBe(true);
    expect(ws.getCell('D4').value).toBeNull();
    expect(warn.mock.calls.map((c) => c[0])).toEqual(['[save] merge/unmerge failed:']);
    warn.mockRestore();
  });

  it('writes one normal view when panes are unfrozen', async () => {
    const { base, univerData } = await loaded((wb) => {
      wb.addWorksheet('S').views = [{ state: 'frozen', xSplit: 2, ySplit: 2 }];
    });
    const wb = await readBack(
      await exportXlsx(univerData, base, { freezePanes: [{ sheet: 'S', freezeRows: 0, freezeCols: 0 }] }),
    );
    expect(wb.getWorksheet('S')!.views.map((v) => v.state)).toEqual(['normal']);
  });

  it('never changes the file it was opened from', async () => {
    const { base, univerData } = await loaded((wb) => {
      wb.addWorksheet('S').getCell('A1').value = 'orig';
    });
    const before = base.bytes.slice();
    univerData.sheets.sheet_S.cellData![0][0] = { v: 'edited' };
    await exportXlsx(univerData, base, { sheetOps: [{ kind: 'delete', name: 'S' }] });
    await exportXlsx(univerData, base);
    expect(base.bytes).toEqual(before);
  });
});

describe('round trip', () => {
  it('import -> export -> import gives the same grid', async () => {
    const first = await loaded((wb) => {
      const ws = wb.addWorksheet('Data');
      ws.getCell('A1').value = 3;
      ws.getCell('B1').value = { formula: 'A1*2', result: 6 } as never;
      ws.getCell('C1').value = 'text';
      ws.getCell('A1').font = { bold: true, size: 12, name: 'Arial', color: { argb: 'FF112233' } };
      ws.getCell('C1').alignment = { horizontal: 'right', indent: 1 };
      ws.getColumn(2).width = 20;
      ws.mergeCells('D1:E2');
      ws.views = [{ state: 'frozen', xSplit: 0, ySplit: 1 }];
    });
    const second = await openWorkbook(await exportXlsx(first.univerData, first.base));
    const a = first.univerData.sheets.sheet_Data;
    const b = second.univerData.sheets.sheet_Data;
    expect(b.cellData![0][0]).toEqual(a.cellData![0][0]);
    expect(b.cellData![0][1]).toEqual({ f: '=A1*2', v: 6 });
    expect(b.cellData![0][2]).toEqual(a.cellData![0][2]);
    expect(b.columnData).toEqual(a.columnData);
    expect(b.mergeData).toEqual(a.mergeData);
    expect(b.freeze).toEqual(a.freeze);
    // Every cell keeps its style through the save.
    const styles = (cells: typeof a.cellData) =>
      Object.entries(cells ?? {}).flatMap(([r, row]) => Object.entries(row).map(([c, cell]) => [r, c, cell.s ?? null]));
    expect(styles(b.cellData)).toEqual(styles(a.cellData));
  });
});
