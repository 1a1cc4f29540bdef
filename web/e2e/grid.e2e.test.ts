import { afterAll, beforeAll, beforeEach, describe, expect, inject, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser } from './support/browser';

// The grid tests share one page (starting the grid kit takes seconds); each
// test starts from a fresh blank workbook.
let browser: Browser;
let page: Page;
const pageErrors: string[] = [];

async function waitForLog(text: string, timeout = 30_000) {
  await page.waitForFunction((t) => ((window as any).__logs ?? []).some((l: any) => l.args[0] === t), text, { timeout });
}

async function openHarness(): Promise<Page> {
  const p = await browser.newPage({ viewport: { width: 1100, height: 700 } });
  p.on('pageerror', (e) => pageErrors.push(String(e)));
  await p.goto(inject('harnessUrl') + '/');
  return p;
}

beforeAll(async () => {
  browser = await launchBrowser();
  page = await openHarness();
  await waitForLog('[univer] grid ready');
});
afterAll(async () => {
  await browser?.close();
});
beforeEach(async () => {
  await page.evaluate(async () => {
    const g = (window as any).__grid();
    await g.loadSnapshot({
      id: 'blank',
      sheets: { sheet1: { id: 'sheet1', name: 'Sheet1', rowCount: 10000, columnCount: 200, cellData: {} } },
      sheetOrder: ['sheet1'],
    });
    (window as any).__logs.length = 0;
  });
});

/** Runs `fn(grid)` in the page. */
function inGrid<T>(fn: string): Promise<T> {
  return page.evaluate(`(async () => { const g = window.__grid(); ${fn} })()`) as Promise<T>;
}

const logsStartingWith = (prefix: string) =>
  page.evaluate((p) => (window as any).__logs.filter((l: any) => l.args[0] === p).length, prefix);

describe('cells', () => {
  it('writes values and formulas, reads computed results, empties with null', async () => {
    const result = await inGrid<Record<string, unknown>>(`
      g.setCell('Sheet1', 0, 0, 1);
      g.setCell('Sheet1', 1, 0, 2);
      g.setCell('Sheet1', 2, 0, 3);
      g.setCell('Sheet1', 3, 0, '=SUM(A1:A3)');
      let sum = null;
      for (let i = 0; i < 100 && !(sum && sum.value === 6); i++) {
        await new Promise((r) => setTimeout(r, 50));
        sum = g.getCell('Sheet1', 3, 0);
      }
      g.setCell('Sheet1', 5, 1, 42);
      const before = g.getCell('Sheet1', 5, 1);
      g.setCell('Sheet1', 5, 1, null);
      let unknownSheet = 'written';
      try { g.setCell('NoSuchSheet', 7, 7, 'elsewhere'); } catch (e) { unknownSheet = e.message; }
      g.setCell('Sheet1', 8, 0, true);
      return { sum, before, after: g.getCell('Sheet1', 5, 1), empty: g.getCell('Sheet1', 9, 9),
               unknownSheet, active: g.getCell('Sheet1', 7, 7), bool: g.getCell('Sheet1', 8, 0) };
    `);
    expect(result).toEqual({
      sum: { value: 6, formula: '=SUM(A1:A3)' },
      before: { value: 42, formula: null },
      after: null,
      empty: null,
      // A write never lands in another sheet.
      unknownSheet: 'sheet not found: NoSuchSheet',
      active: null,
      bool: { value: true, formula: null },
    });
  });

  it('passes the grid error for an address outside the sheet, for every operation', async () => {
    const result = await inGrid<Record<string, unknown>>(`
      const errors = {};
      for (const [name, fn] of [
        ['getCell', () => g.getCell('Sheet1', 10000, 0)],
        ['setCell', () => g.setCell('Sheet1', 0, 200, 1)],
        ['setCellFormat', () => g.setCellFormat('Sheet1', 10000, 0, { bold: true })],
        ['setCellFormats', () => g.setCellFormats('Sheet1', [{ row: 10000, col: 0, format: { bold: null } }])],
        ['mergeCells', () => g.mergeCells('Sheet1', 9999, 0, 10000, 1)],
      ]) {
        try { fn(); errors[name] = 'no error'; } catch (e) { errors[name] = 'threw'; }
      }
      return errors;
    `);
    expect(result).toEqual({ getCell: 'threw', setCell: 'threw', setCellFormat: 'threw', setCellFormats: 'threw', mergeCells: 'threw' });
  });
});

describe('range writes', () => {
  // Undo as a person does it: focus the grid once, press Control+Z.
  async function focusGrid() {
    const box = (await page.locator('[data-workbook-path]').boundingBox())!;
    await page.mouse.click(box.x + 90, box.y + 232);
  }
  async function undoOnce() {
    await page.keyboard.press('Control+z');
    await page.waitForTimeout(200);
  }

  it('writes a block: texts stay texts, formulas compute, null empties; the grid\'s own undo leaves it', async () => {
    const written = await inGrid<Record<string, unknown>>(`
      g.setCell('Sheet1', 0, 0, 'before');
      g.setCellFormat('Sheet1', 1, 2, { bold: true });
      g.setRangeValues('Sheet1', 0, 0, [['007', 1000, true], ['1e3', '=B1*2', null], ['50%', false, '00123']]);
      let b2 = null;
      for (let i = 0; i < 100 && !(b2 && b2.value === 2000); i++) {
        await new Promise((r) => setTimeout(r, 50));
        b2 = g.getCell('Sheet1', 1, 1);
      }
      const cells = [];
      for (let r = 0; r < 3; r++) for (let c = 0; c < 3; c++) cells.push(g.getCell('Sheet1', r, c));
      return { cells, a3Format: g.getCellFormat('Sheet1', 2, 0), c2Bold: g.getCellFormat('Sheet1', 1, 2).bold };
    `);
    expect(written).toEqual({
      cells: [
        { value: '007', formula: null },
        { value: 1000, formula: null },
        { value: true, formula: null },
        { value: '1e3', formula: null },
        { value: 2000, formula: '=B1*2' },
        null,
        { value: '50%', formula: null },
        { value: false, formula: null },
        { value: '00123', formula: null },
      ],
      a3Format: {},
      c2Bold: true,
    });

    await focusGrid();
    await undoOnce();
    const undone = await inGrid<unknown[]>(`
      const cells = [];
      for (let r = 0; r < 3; r++) for (let c = 0; c < 3; c++) cells.push(g.getCell('Sheet1', r, c)?.value ?? null);
      return cells;
    `);
    // Writes through the handle are not the person's edits: the grid's own history does not hold them.
    expect(undone).toEqual(['007', 1000, true, '1e3', 2000, null, '50%', false, '00123']);
  });

  it('single-cell writes of one script run are held; reads in between see them', async () => {
    const seen = await inGrid<unknown>(`
      g.setCell('Sheet1', 4, 0, 'kept');
      await new Promise((r) => setTimeout(r, 0));
      for (let i = 0; i < 50; i++) g.setCell('Sheet1', i, 1, i);
      const mid = g.getCell('Sheet1', 49, 1);
      g.setCell('Sheet1', 4, 0, 'over');
      g.setCell('Sheet1', 4, 0, 'twice');
      return { mid, a5: g.getCell('Sheet1', 4, 0) };
    `);
    expect(seen).toEqual({ mid: { value: 49, formula: null }, a5: { value: 'twice', formula: null } });
    const state = () => inGrid<unknown>(`return { a5: g.getCell('Sheet1', 4, 0)?.value, b1: g.getCell('Sheet1', 0, 1)?.value ?? null,
      b50: g.getCell('Sheet1', 49, 1)?.value ?? null };`);
    await focusGrid();
    await undoOnce();
    expect(await state()).toEqual({ a5: 'twice', b1: 0, b50: 49 });
  });

  // Column D wraps its text in a narrow column; B2 is set in a large font.
  async function loadWrappingSheet() {
    await inGrid(`
      await g.loadSnapshot({
        id: 'heights',
        sheets: { s: { id: 's', name: 'Sheet1', rowCount: 100, columnCount: 20, cellData: {},
          columnData: { 3: { w: 40, s: { tb: 3 } } } } },
        sheetOrder: ['s'],
      });
      g.setRangeFormat('Sheet1', 1, 1, 1, 1, { font_size: 36 });
    `);
  }
  const rowHeights = () => inGrid<number[]>(`return [0, 1, 2, 3].map((r) => g.getRowHeight('Sheet1', r));`);
  const longText = 'a long text that wraps onto several lines';

  it('grows rows where written text wraps or is set large, and keeps the others', async () => {
    await loadWrappingSheet();
    const before = await rowHeights();
    await inGrid(`g.setRangeValues('Sheet1', 0, 0, [[1, 'plain', 'x', null], ['a', 'big', 2, null], [3, 4, 5, '${longText}']]);`);
    const after = await rowHeights();
    expect(after[0]).toBe(before[0]);
    expect(after[1]).toBeGreaterThan(before[1]);
    expect(after[2]).toBeGreaterThan(after[1]);
    expect(after[3]).toBe(before[3]);
  });

  it('plain values keep a tall row tall and a plain row as it is; rewriting the tall cell shrinks its row', async () => {
    await loadWrappingSheet();
    await inGrid(`g.setRangeValues('Sheet1', 2, 3, [['${longText}']]);`);
    const tall = await rowHeights();
    await inGrid(`g.setRangeValues('Sheet1', 0, 0, [[1, 2, 3], [4, null, 6], ['p', 'q', 'r'], ['s', 't', 'u']]);
      for (let c = 4; c < 8; c++) g.setCell('Sheet1', 2, c, c);`);
    expect(await rowHeights()).toEqual(tall);
    await inGrid(`g.setCell('Sheet1', 2, 3, 'ab');`);
    expect((await rowHeights())[2]).toBeLessThan(tall[2]);
  });

  // B1 holds a shared formula whose id B2:B3 follow; C1 sums column A.
  it('value writes around formulas: dependents recompute, an overwritten shared formula leaves its followers computing', async () => {
    await inGrid(`
      await g.loadSnapshot({
        id: 'formulas',
        sheets: { s: { id: 's', name: 'Sheet1', rowCount: 100, columnCount: 20, cellData: {
          0: { 0: { v: 1 }, 1: { f: '=A1*10', si: 'id1' }, 2: { f: '=SUM(A1:A3)' } },
          1: { 0: { v: 2 }, 1: { si: 'id1' } },
          2: { 0: { v: 3 }, 1: { si: 'id1' } } } } },
        sheetOrder: ['s'],
      });
    `);
    const read = (expectedC1: number) =>
      inGrid<unknown>(`
        let c1 = null;
        for (let i = 0; i < 100 && c1?.value !== ${expectedC1}; i++) {
          await new Promise((r) => setTimeout(r, 50));
          c1 = g.getCell('Sheet1', 0, 2);
        }
        return { b: [0, 1, 2].map((r) => g.getCell('Sheet1', r, 1)?.value ?? null), c1: c1?.value ?? null };
      `);
    expect(await read(6)).toEqual({ b: [10, 20, 30], c1: 6 });

    // Plain values in separate writes, as an agent's calls come.
    await inGrid(`for (let r = 0; r < 3; r++) g.setRangeValues('Sheet1', r, 0, [[(r + 1) * 100]]); g.setRangeValues('Sheet1', 9, 9, [['elsewhere']]);`);
    expect(await read(600)).toEqual({ b: [1000, 2000, 3000], c1: 600 });

    await inGrid(`g.setRangeValues('Sheet1', 0, 1, [[5]]); g.setRangeValues('Sheet1', 1, 0, [[7]]);`);
    const followers = await inGrid<unknown>(`
      let b2 = null;
      for (let i = 0; i < 100 && b2?.value !== 70; i++) {
        await new Promise((r) => setTimeout(r, 50));
        b2 = g.getCell('Sheet1', 1, 1);
      }
      return [0, 1, 2].map((r) => g.getCell('Sheet1', r, 1));
    `);
    expect(followers).toEqual([
      { value: 5, formula: null },
      { value: 70, formula: '=A2*10' },
      { value: 3000, formula: '=A3*10' },
    ]);
  });

  it('refuses a block reaching outside the sheet and writes nothing of it', async () => {
    const result = await inGrid<unknown>(`
      let error = 'no error';
      try { g.setRangeValues('Sheet1', 9999, 0, [[1], [2]]); } catch (e) { error = 'threw'; }
      let formatError = 'no error';
      try { g.setRangeFormat('Sheet1', 0, 199, 0, 200, { bold: true }); } catch (e) { formatError = 'threw'; }
      return { error, formatError, cell: g.getCell('Sheet1', 9999, 0), bold: g.getCellFormat('Sheet1', 0, 199).bold ?? null };
    `);
    expect(result).toEqual({ error: 'threw', formatError: 'threw', cell: null, bold: null });
  });

  it('formats every cell of a rectangle and nothing around it', async () => {
    const result = await inGrid<Record<string, unknown>>(`
      g.setRangeFormat('Sheet1', 1, 1, 2, 3, { bold: true, number_format: '0.00', background_color: '#00ff00' });
      const inside = [[1, 1], [1, 3], [2, 1], [2, 3]].map(([r, c]) => g.getCellFormat('Sheet1', r, c));
      const outside = [[0, 1], [3, 3], [1, 0], [1, 4]].map(([r, c]) => g.getCellFormat('Sheet1', r, c));
      return { inside, outside };
    `);
    for (const f of result.inside as unknown[]) expect(f).toEqual({ bold: true, number_format: '0.00', background_color: '#00ff00' });
    for (const f of result.outside as unknown[]) expect(f).toEqual({});
  });
});

describe('formats', () => {
  it('applies and reads formats; false, 0 and empty background behave as stated', async () => {
    const result = await inGrid<Record<string, unknown>>(`
      const empty = g.getCellFormat('Sheet1', 0, 0);
      g.setCell('Sheet1', 0, 0, 'x');
      g.setCellFormat('Sheet1', 0, 0, { bold: true, italic: true, font_color: '#ff0000', font_size: 14,
        font_family: 'Courier New', horizontal_align: 'right', vertical_align: 'top', number_format: '0.00',
        background_color: '#00ff00' });
      const full = g.getCellFormat('Sheet1', 0, 0);
      g.setCellFormat('Sheet1', 0, 0, { bold: false, font_size: 0, background_color: '' });
      const after = g.getCellFormat('Sheet1', 0, 0);
      g.setCellFormat('Sheet1', 1, 1, { background_color: '#123456' });
      const bg = g.getCellFormat('Sheet1', 1, 1).background_color;
      g.setCellFormat('Sheet1', 1, 1, { background_color: null });
      return { empty, full, after, bg, bgAfter: g.getCellFormat('Sheet1', 1, 1) };
    `);
    expect(result.empty).toEqual({});
    expect(result.full).toEqual({
      bold: true,
      italic: true,
      font_color: '#ff0000',
      font_size: 14,
      font_family: 'Courier New',
      horizontal_align: 'right',
      vertical_align: 'top',
      number_format: '0.00',
      background_color: '#00ff00',
    });
    expect(result.after).toEqual({
      italic: true,
      font_color: '#ff0000',
      font_size: 14,
      font_family: 'Courier New',
      horizontal_align: 'right',
      vertical_align: 'top',
      number_format: '0.00',
    });
    expect(result.bg).toBe('#123456');
    expect(result.bgAfter).toEqual({});
  });

  it('stops at a refused alignment with its error: earlier properties applied, later ones not', async () => {
    const result = await inGrid<Record<string, unknown>>(`
      let error = null;
      try {
        g.setCellFormat('Sheet1', 2, 2, { bold: true, italic: true, underline: true, strike: true, font_color: '#0000ff',
          font_size: 9, font_family: 'Arial', horizontal_align: 'justify', vertical_align: 'bottom',
          number_format: '0%', background_color: '#ff0000' });
      } catch (e) { error = e.message; }
      return { error, format: g.getCellFormat('Sheet1', 2, 2) };
    `);
    expect(result).toEqual({
      error: 'Invalid horizontal alignment: justify',
      format: { bold: true, italic: true, underline: true, strike: true, font_color: '#0000ff', font_size: 9, font_family: 'Arial' },
    });
  });

  it('gives cells exactly the listed properties: a null removes one, unlisted ones stay, values are kept', async () => {
    const result = await inGrid<Record<string, unknown>>(`
      g.setCell('Sheet1', 0, 0, 1234.5);
      g.setCellFormat('Sheet1', 0, 0, { bold: true, italic: true, underline: true, font_color: '#ffffff', background_color: '#1f3864',
        font_size: 16, font_family: 'Arial', horizontal_align: 'center', vertical_align: 'top', number_format: '#,##0.00' });
      g.setCellFormats('Sheet1', [
        { row: 0, col: 0, format: { bold: null, underline: null, strike: null, font_color: null, background_color: '#ddebf7',
          font_size: null, font_family: null, horizontal_align: null, vertical_align: null, number_format: null } },
        { row: 0, col: 1, format: { strike: true, number_format: '0%' } },
      ]);
      const held = g.getCell('Sheet1', 0, 0);
      await new Promise((r) => setTimeout(r, 0));
      return { held, a1: g.getCellFormat('Sheet1', 0, 0), b1: g.getCellFormat('Sheet1', 0, 1), value: g.getCell('Sheet1', 0, 0) };
    `);
    expect(result).toEqual({
      held: { value: 1234.5, formula: null },
      a1: { italic: true, background_color: '#ddebf7' },
      b1: { strike: true, number_format: '0%' },
      value: { value: 1234.5, formula: null },
    });
  });
});

describe('sheets', () => {
  it('creates (and activates), renames and deletes sheets by exact name', async () => {
    const result = await inGrid<Record<string, unknown>>(`
      const created = g.createSheet('Data 2', '#ff0000');
      const selectionSheet = JSON.parse(JSON.stringify(g.getWorkbookSnapshot())).sheetOrder.length;
      g.setCell('Data 2', 0, 0, 'in active');
      const snap = g.getWorkbookSnapshot();
      const activeName = Object.values(snap.sheets).find((s) => s.cellData?.[0]?.[0]?.v === 'in active')?.name;
      return {
        created, selectionSheet, activeName,
        tab: Object.values(snap.sheets).find((s) => s.name === 'Data 2')?.tabColor,
        renameUnknown: g.renameSheet('data 2', 'X'),
        deleteUnknown: g.deleteSheet('Nope'),
        rename: g.renameSheet('Data 2', 'Renamed'),
        names: Object.values(g.getWorkbookSnapshot().sheets).map((s) => s.name).sort(),
        del: g.deleteSheet('Renamed'),
        deleteLast: g.deleteSheet('Sheet1'),
        left: Object.values(g.getWorkbookSnapshot().sheets).map((s) => s.name),
      };
    `);
    expect(result).toEqual({
      created: true,
      selectionSheet: 2,
      activeName: 'Data 2',
      tab: '#ff0000',
      renameUnknown: false,
      deleteUnknown: false,
      rename: true,
      names: ['Renamed', 'Sheet1'],
      del: true,
      deleteLast: false,
      left: ['Sheet1'],
    });
  });
});

describe('rows, columns and layout', () => {
  it('hides and shows rows and columns, freezes, merges and sizes', async () => {
    const result = await inGrid<Record<string, any>>(`
      g.hideRows('Sheet1', [9, 2, 3, 4, 2]);
      g.hideColumns('Sheet1', [3, 5, 4]);
      const hidden = g.getWorkbookSnapshot().sheets.sheet1;
      const hiddenRows = Object.entries(hidden.rowData ?? {}).filter(([, v]) => v.hd === 1).map(([k]) => Number(k));
      const hiddenCols = Object.entries(hidden.columnData ?? {}).filter(([, v]) => v.hd === 1).map(([k]) => Number(k));
      g.showRows('Sheet1', [2, 3, 4, 9]);
      g.showColumns('Sheet1', [5, 3, 4]);
      const shown = g.getWorkbookSnapshot().sheets.sheet1;
      const stillHidden = Object.values(shown.rowData ?? {}).filter((v) => v.hd === 1).length
        + Object.values(shown.columnData ?? {}).filter((v) => v.hd === 1).length;
      g.freezePanes('Sheet1', 1, 0);
      const frozen = g.getWorkbookSnapshot().sheets.sheet1.freeze;
      g.unfreezePanes('Sheet1');
      const unfrozen = g.getWorkbookSnapshot().sheets.sheet1.freeze;
      g.mergeCells('Sheet1', 0, 0, 1, 1);
      const merged = g.getWorkbookSnapshot().sheets.sheet1.mergeData;
      g.unmergeCells('Sheet1', 0, 0, 1, 1);
      const unmerged = g.getWorkbookSnapshot().sheets.sheet1.mergeData;
      g.setColumnWidth('Sheet1', 2, 150);
      g.setRowHeight('Sheet1', 4, 40);
      g.setRowHeights('Sheet1', [9, 7, 6], 45);
      g.setColumnWidths('Sheet1', [5, 7, 6], 120);
      return { hiddenRows, hiddenCols, stillHidden, frozen, unfrozen, merged, unmerged,
        width: g.getColumnWidth('Sheet1', 2), height: g.getRowHeight('Sheet1', 4),
        heights: [6, 7, 8, 9].map((r) => g.getRowHeight('Sheet1', r)),
        widths: [5, 6, 7, 8].map((c) => g.getColumnWidth('Sheet1', c)) };
    `);
    expect(result.hiddenRows).toEqual([2, 3, 4, 9]);
    expect(result.hiddenCols).toEqual([3, 4, 5]);
    expect(result.stillHidden).toBe(0);
    expect(result.frozen).toMatchObject({ xSplit: 0, ySplit: 1, startRow: 1, startColumn: 0 });
    expect(result.unfrozen?.xSplit ?? 0).toBe(0);
    expect(result.unfrozen?.ySplit ?? 0).toBe(0);
    expect(result.merged).toEqual([expect.objectContaining({ startRow: 0, endRow: 1, startColumn: 0, endColumn: 1 })]);
    expect(result.unmerged).toEqual([]);
    expect(result.width).toBe(150);
    expect(result.height).toBe(40);
    expect(result.heights).toEqual([45, 45, result.heights[2], 45]);
    expect(result.heights[2]).not.toBe(45);
    expect(result.widths).toEqual([120, 120, 120, result.widths[3]]);
    expect(result.widths[3]).not.toBe(120);
  });

  it('inserts, deletes and clears, moving contents with them', async () => {
    const result = await inGrid<Record<string, unknown>>(`
      for (let r = 0; r < 4; r++) g.setCell('Sheet1', r, 0, 'r' + r);
      g.setCell('Sheet1', 0, 1, 'b');
      g.setCellFormat('Sheet1', 3, 0, { bold: true });
      g.insertRows('Sheet1', 1, 2);
      const afterInsert = [0, 1, 2, 3].map((r) => g.getCell('Sheet1', r, 0)?.value ?? null);
      g.deleteRows('Sheet1', 1, 2);
      g.insertColumns('Sheet1', 0, 1);
      const shifted = g.getCell('Sheet1', 0, 1)?.value;
      g.deleteColumns('Sheet1', 0, 1);
      g.clearRange('Sheet1', 0, 0, 3, 0);
      return { afterInsert, shifted, cleared: g.getCell('Sheet1', 3, 0), keptBold: g.getCellFormat('Sheet1', 3, 0).bold,
        b: g.getCell('Sheet1', 0, 1)?.value };
    `);
    expect(result).toEqual({ afterInsert: ['r0', null, null, 'r1'], shifted: 'r0', cleared: null, keptBold: true, b: 'b' });
  });

  it('moves unions and text with line breaks in formulas as the file would have them', async () => {
    const result = await inGrid<unknown[]>(`
      g.setCell('Sheet1', 5, 0, '=RANK(A1,(B1,B2,B3),1)');
      g.setCell('Sheet1', 5, 1, '=A2&"x\\ny"');
      g.insertRows('Sheet1', 1, 1);
      return [g.getCell('Sheet1', 6, 0)?.formula, g.getCell('Sheet1', 6, 1)?.formula];
    `);
    expect(result).toEqual(['=RANK(A1,(B1,B3,B4),1)', '=A3&"x\ny"']);
  });
});

describe('loading and exporting', () => {
  it('loads a snapshot as a new workbook each time without changing the snapshot', async () => {
    const result = await inGrid<Record<string, unknown>>(`
      const snap = { id: 'mine', sheets: { s: { id: 's', name: 'Only', rowCount: 100, columnCount: 20,
        cellData: { 0: { 0: { v: 'hello' } } } } }, sheetOrder: ['s'] };
      await g.loadSnapshot(snap);
      const first = g.getWorkbookSnapshot().id;
      await g.loadSnapshot(snap);
      const second = g.getWorkbookSnapshot().id;
      return { first, second, kept: snap.id, cell: g.getCell('Only', 0, 0) };
    `);
    expect(result.first).toMatch(/^tb-\d+-[0-9a-z]{6}$/);
    expect(result.second).toMatch(/^tb-\d+-[0-9a-z]{6}$/);
    expect(result.first).not.toBe(result.second);
    expect(result.kept).toBe('mine');
    expect(result.cell).toEqual({ value: 'hello', formula: null });
  });

  it('loads xlsx bytes with their styles and exports the edits over them', async () => {
    const result = await inGrid<Record<string, unknown>>(`
      const wb = new window.__ExcelJS.Workbook();
      const ws = wb.addWorksheet('Budget');
      ws.getCell('A1').value = 'Item';
      ws.getCell('A1').font = { bold: true };
      ws.getCell('B1').value = 5;
      ws.getCell('B1').fill = { type: 'pattern', pattern: 'solid', fgColor: { argb: 'FFFF0000' } };
      ws.getCell('B2').value = { formula: 'B1*2', result: 10 };
      ws.getCell('A3').value = 'with comment';
      ws.getCell('A3').note = 'kept comment';
      wb.addWorksheet('Second').getCell('C3').value = 'x';
      const bytes = new Uint8Array(await wb.xlsx.writeBuffer());
      await g.loadBytes(bytes);
      const loaded = { a1: g.getCell('Budget', 0, 0), b2: g.getCell('Budget', 1, 1), c3: g.getCell('Second', 2, 2),
        bold: g.getCellFormat('Budget', 0, 0).bold, bg: g.getCellFormat('Budget', 0, 1).background_color };
      g.setCell('Budget', 0, 1, 7);
      await g.whenSettled({ calculation: true });
      const out = await g.exportBytes({ cellFormats: [{ sheet: 'Budget', row: 3, col: 0, format: { italic: true }, background: null }] });
      const back = new window.__ExcelJS.Workbook();
      await back.xlsx.load(out.buffer);
      const bws = back.getWorksheet('Budget');
      return { loaded, names: back.worksheets.map((w) => w.name), b1: bws.getCell('B1').value,
        b2: bws.getCell('B2').value, note: bws.getCell('A3').note, a4italic: bws.getCell('A4').font?.italic };
    `);
    expect(result.loaded).toEqual({
      a1: { value: 'Item', formula: null },
      b2: { value: 10, formula: '=B1*2' },
      c3: { value: 'x', formula: null },
      bold: true,
      bg: '#FF0000',
    });
    expect(result.names).toEqual(['Budget', 'Second']);
    expect(result.b1).toBe(7);
    // The formula is saved with the result the grid computed after the edit.
    expect(result.b2).toEqual({ formula: 'B1*2', result: 14 });
    expect(result.note).toBe('kept comment');
    expect(result.a4italic).toBe(true);
    expect(await logsStartingWith('[univer] loaded workbook:')).toBe(1);
  });

  it('rejects bytes that are not a workbook and keeps the grid as it was', async () => {
    const result = await inGrid<Record<string, unknown>>(`
      g.setCell('Sheet1', 0, 0, 'still here');
      let error = null;
      try { await g.loadBytes(new TextEncoder().encode('not a workbook')); } catch (e) { error = String(e); }
      return { error: error !== null, cell: g.getCell('Sheet1', 0, 0) };
    `);
    expect(result).toEqual({ error: true, cell: { value: 'still here', formula: null } });
  });
});

describe('keyboard and selection', () => {
  it('a loaded workbook reports its own sheet as the selection’s, not the one selected before', async () => {
    const box = (await page.locator('[data-workbook-path]').boundingBox())!;
    await page.mouse.click(box.x + 90, box.y + 232);
    await page.waitForFunction(() => (window as any).__grid().getActiveSelection()?.sheet === 'Sheet1');
    const selection = await inGrid<{ sheet: string }>(`
      await g.loadSnapshot({ id: 'sel-data', sheets: { d: { id: 'd', name: 'Data', cellData: {} } }, sheetOrder: ['d'] });
      return g.getActiveSelection();
    `);
    expect(selection.sheet).toBe('Data');
  });

  it('keeps ArrowLeft in column A unless a modifier is held', async () => {
    // Cell A5 of the grid drawn at the page's top-left corner (default sizes:
    // toolbar and formula bar above, row headers 46 px wide, rows 24 px high).
    const box = (await page.locator('[data-workbook-path]').boundingBox())!;
    await page.mouse.click(box.x + 90, box.y + 232);
    await page.waitForFunction(() => (window as any).__grid().getActiveSelection()?.startCol === 0);
    const start = await inGrid<{ startRow: number; startCol: number }>('return g.getActiveSelection();');

    await page.evaluate(() => {
      (window as any).__reached = [];
      document.addEventListener('keydown', (e) => {
        if (e.key.startsWith('Arrow')) (window as any).__reached.push((e.ctrlKey ? 'Control+' : '') + e.key);
      });
    });
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('Control+ArrowLeft');
    await page.keyboard.press('ArrowRight');
    expect(await page.evaluate(() => (window as any).__reached)).toEqual(['Control+ArrowLeft', 'ArrowRight']);
    await page.waitForFunction(() => (window as any).__grid().getActiveSelection()?.startCol === 1);
    const moved = await inGrid<{ startRow: number; startCol: number }>('return g.getActiveSelection();');
    expect(moved.startRow).toBe(start.startRow);
  });
});

describe('mounting', () => {
  it('a load issued right after mount completes once the grid is ready, across a redraw', async () => {
    const p = await openHarness();
    try {
      const done = p.evaluate(async () => {
        const w = window as any;
        const g = w.__grid();
        w.__setPath('/w/other.xlsx');
        await g.loadSnapshot({ id: 'x', sheets: { s: { id: 's', name: 'Early', cellData: { 0: { 0: { v: 1 } } } } } });
        return { value: g.getCell('Early', 0, 0)?.value, path: document.querySelector('[data-workbook-path]')!.getAttribute('data-workbook-path') };
      });
      expect(await done).toEqual({ value: 1, path: '/w/other.xlsx' });
    } finally {
      await p.close();
    }
  });

  it('gives missing-grid answers after unmount and disposes the grid', async () => {
    const p = await openHarness();
    try {
      await p.waitForFunction(() => ((window as any).__logs ?? []).some((l: any) => l.args[0] === '[univer] grid ready'), null, {
        timeout: 30_000,
      });
      const result = await p.evaluate(async () => {
        const w = window as any;
        const g = w.__grid();
        w.__setMounted(false);
        // React runs the unmount clean-up after the commit; wait for it.
        for (let i = 0; i < 100 && (document.querySelector('[data-workbook-path]') || g.getWorkbookSnapshot()); i++) {
          await new Promise((r) => setTimeout(r, 50));
        }
        return {
          cell: g.getCell('Sheet1', 0, 0),
          snapshot: g.getWorkbookSnapshot(),
          created: g.createSheet('X', null),
          format: g.getCellFormat('Sheet1', 0, 0),
          container: document.querySelector('[data-workbook-path]'),
        };
      });
      expect(result).toEqual({ cell: null, snapshot: null, created: false, format: {}, container: null });
    } finally {
      await p.close();
    }
    expect(pageErrors).toEqual([]);
  });
});
