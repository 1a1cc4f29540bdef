import { readFileSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser } from './support/browser';
import { cellFacts, readBack } from '../src/xlsx/helpers.test-util';
import { XlsxPackage } from '../src/xlsx/package/xlsxPackage';

// A workbook another spreadsheet program wrote, opened in the grid and saved:
// nothing a reader sees may change that nobody edited.
let browser: Browser;
let page: Page;
const fixture = (name: string) => new Uint8Array(readFileSync(new URL(`../src/xlsx/fixtures/${name}`, import.meta.url)));

/** A page of its own with a ready grid. */
async function freshPage() {
  await page?.close();
  page = await browser.newPage({ viewport: { width: 1100, height: 700 } });
  await page.goto(inject('harnessUrl') + '/');
  await page.waitForFunction(() => ((window as any).__logs ?? []).some((l: any) => l.args[0] === '[univer] grid ready'), null, {
    timeout: 30_000,
  });
}

beforeAll(async () => {
  browser = await launchBrowser();
  await freshPage();
});
afterAll(async () => {
  await browser?.close();
});

/** Loads the bytes into the grid and waits until the formula `probe` (sheet, row, col) has a result. */
async function load(bytes: Uint8Array, probe: [string, number, number]) {
  await page.evaluate(
    async ([data, [sheet, row, col]]) => {
      const g = (window as any).__grid();
      await g.loadBytes(new Uint8Array(data as number[]));
      for (let i = 0; i < 100; i++) {
        const v = g.getCell(sheet, row, col)?.value;
        if (v !== null && v !== undefined) break;
        await new Promise((r) => setTimeout(r, 50));
      }
    },
    [Array.from(bytes), probe] as const,
  );
}

/** Runs `body` with the grid as `g` and returns what it returns. */
function inGrid<T>(body: string): Promise<T> {
  return page.evaluate(`(async () => { const g = window.__grid(); ${body} })()`) as Promise<T>;
}

async function exported(ops?: object) {
  const data = await page.evaluate(async (o) => Array.from(await (window as any).__grid().exportBytes(o)), ops ?? null);
  return readBack(new Uint8Array(data as number[]));
}

describe('a workbook opened in the grid and saved without an edit', () => {
  it('reads back the same in every cell, with the results the grid computed', async () => {
    await load(fixture('lo-values.xlsx'), ['Values', 18, 1]);
    const before = cellFacts(await readBack(fixture('lo-values.xlsx')));
    const after = cellFacts(await exported());
    // The file gave no result for FALSE(); the saved file has the one the grid computed.
    expect(after.get('Values!C4')).toMatchObject({ formula: 'FALSE()', result: false });
    before.delete('Values!C4');
    after.delete('Values!C4');
    expect(after).toEqual(before);
  });

  it('keeps the budget file the same too', async () => {
    await load(fixture('lo-budget.xlsx'), ['Budget 2024', 4, 1]);
    const before = cellFacts(await readBack(fixture('lo-budget.xlsx')));
    expect(cellFacts(await exported())).toEqual(before);
  });
});

describe('the grid over a loaded workbook', () => {
  beforeAll(async () => {
    await load(fixture('lo-values.xlsx'), ['Values', 18, 1]);
  });

  it('computes formulas over dates and defined names; the agent reads dates as ISO text', async () => {
    const result = await inGrid<Record<string, unknown>>(`
      g.setCell('Values', 12, 6, '=B11+7');
      let week = null;
      for (let i = 0; i < 100 && typeof week?.value !== 'number'; i++) {
        await new Promise((r) => setTimeout(r, 50));
        week = g.getCell('Values', 12, 6);
      }
      return {
        nextDay: g.getCell('Values', 11, 1),
        nextDayForAgent: g.getCellForAgent('Values', 11, 1),
        dateForAgent: g.getCellForAgent('Values', 10, 1),
        timeForAgent: g.getCellForAgent('Values', 10, 3),
        plainForAgent: g.getCellForAgent('Values', 4, 1),
        week,
        taxed: g.getCell('Values', 17, 1),
        sum: g.getCell('Values', 18, 1),
      };
    `);
    expect(result).toEqual({
      nextDay: { value: 45351, formula: '=B11+1' },
      nextDayForAgent: { value: '2024-02-29T00:00:00.000Z', formula: '=B11+1' },
      dateForAgent: { value: '2024-02-28T00:00:00.000Z', formula: null },
      timeForAgent: { value: '1899-12-30T08:15:00.000Z', formula: null },
      plainForAgent: { value: 1234.5, formula: null },
      week: { value: 45357, formula: '=B11+7' },
      taxed: { value: 246.9, formula: '=B5*TaxRate' },
      sum: { value: 1234.75, formula: '=SUM(Amounts)' },
    });
  });

  it('keeps the double border above a cell whose own top border is thin', async () => {
    const borders = await inGrid<unknown>(`
      const snap = g.getWorkbookSnapshot();
      const sheet = Object.values(snap.sheets).find((s) => s.name === 'Values');
      const style = (cell) => (typeof cell.s === 'string' ? snap.styles[cell.s] : cell.s);
      return { above: style(sheet.cellData[14][0]).bd, below: style(sheet.cellData[15][0]).bd };
    `);
    expect(borders).toMatchObject({ above: { b: { s: 7 } }, below: { t: { s: 7 }, l: { s: 1 } } });
  });

  it('saves what was written through the handle: formula results, booleans, texts that look like numbers', async () => {
    await inGrid(`
      g.setCell('Values', 20, 0, true);
      g.setCell('Values', 20, 1, '007');
      g.setCell('Values', 20, 2, '1e3');
      g.setRangeValues('Values', 21, 0, [[false, '00123', '=B5*3']]);
      for (let i = 0; i < 100 && typeof g.getCell('Values', 21, 2)?.value !== 'number'; i++) await new Promise((r) => setTimeout(r, 50));
    `);
    const ws = (await exported()).getWorksheet('Values')!;
    expect(['A21', 'B21', 'C21', 'A22', 'B22', 'C22'].map((a) => ws.getCell(a).value)).toEqual([
      true,
      '007',
      '1e3',
      false,
      '00123',
      { formula: 'B5*3', result: 3703.5 },
    ]);
  });

  it('saves colours the agent names as their ARGB values', async () => {
    const shown = await inGrid<unknown>(`
      g.setCell('Values', 24, 0, 'red on yellow');
      g.setCellFormat('Values', 24, 0, { font_color: 'red', background_color: 'yellow' });
      return g.getCellFormat('Values', 24, 0);
    `);
    expect(shown).toMatchObject({ font_color: 'red', background_color: 'yellow' });
    const ws = (
      await exported({ cellFormats: [{ sheet: 'Values', row: 24, col: 0, format: { font_color: 'red' }, background: 'yellow' }] })
    ).getWorksheet('Values')!;
    expect(ws.getCell('A25').font.color).toEqual({ argb: 'FFFF0000' });
    expect(ws.getCell('A25').fill).toMatchObject({ fgColor: { argb: 'FFFFFF00' } });
  });
});

describe('formulas the grid shares between cells', () => {
  it('saves each cell of a filled formula as its own formula with its result', async () => {
    // A fill over a range leaves the formula text in the first cell only and its id in the others.
    await page.evaluate(async () => {
      const g = (window as any).__grid();
      await g.loadSnapshot({
        id: 'filled',
        sheets: {
          s: {
            id: 's',
            name: 'Filled',
            rowCount: 100,
            columnCount: 20,
            cellData: {
              0: { 0: { v: 1, t: 2 }, 1: { f: '=A1*2', si: 'fill01' } },
              1: { 0: { v: 2, t: 2 }, 1: { si: 'fill01' } },
              2: { 0: { v: 3, t: 2 }, 1: { si: 'fill01' } },
            },
          },
        },
        sheetOrder: ['s'],
      });
      for (let i = 0; i < 100 && g.getCell('Filled', 2, 1)?.value !== 6; i++) await new Promise((r) => setTimeout(r, 50));
    });
    const ws = (await exported()).getWorksheet('Filled')!;
    expect(['B1', 'B2', 'B3'].map((a) => [ws.getCell(a).formula, ws.getCell(a).result])).toEqual([
      ['A1*2', 2],
      ['A2*2', 4],
      ['A3*2', 6],
    ]);
  });
});

// Sheets renamed and rows inserted with the grid's own tabs and menus reach the
// save as operations, so the file's chart and table move with them.
async function savedPackage(): Promise<XlsxPackage> {
  const data = await page.evaluate(async () => Array.from(await (window as any).__grid().exportBytes(null)));
  return new XlsxPackage(new Uint8Array(data as number[]));
}

describe('structural edits made in the grid by hand', () => {
  it('a sheet renamed on its tab and a row inserted from the menu move the chart and table; an undone insert leaves them', async () => {
    const bytes = fixture('op-chart-table.xlsx');
    await page.evaluate(async (data) => {
      const g = (window as any).__grid();
      await g.loadBytes(new Uint8Array(data));
    }, Array.from(bytes));
    await expect.poll(() => inGrid('return g.getCell("Data", 1, 1)?.value ?? null;')).toBe(3);
    await page.waitForTimeout(1000);

    // The sheet bar's tab (the toolbar has a "Data" tab of its own, first).
    await page.getByText('Data', { exact: true }).last().dblclick();
    await page.keyboard.press('Control+A');
    await page.keyboard.type('Sales data');
    await page.keyboard.press('Enter');
    await expect.poll(() => inGrid('return g.getSheetNames();')).toEqual(['Sales data']);

    // Row 1's header, then the context menu's insert-above item.
    const insertRowAbove = async () => {
      await page.mouse.click(23, 136);
      await page.mouse.click(23, 136, { button: 'right' });
      // The item's label has a count field in it: its icon, at the menu's left, runs it.
      const label = page.getByText(/rows above/).first();
      await label.waitFor();
      const item = (await label.boundingBox())!;
      await page.mouse.click(50, item.y + item.height / 2);
    };
    await insertRowAbove();
    await expect.poll(() => inGrid('return g.getCell("Sales data", 2, 1)?.value ?? null;')).toBe(3);
    await page.screenshot({ path: 'e2e/.dist/hand-row-inserted.png' });
    let pkg = await savedPackage();
    expect(pkg.textOf('xl/workbook.xml')).toMatch(/<sheet\b[^>]*name="Sales data"/);
    expect(pkg.textOf('xl/charts/chart1.xml')).toContain("<f>'Sales data'!$B$3:$B$5</f>");
    expect(pkg.textOf('xl/tables/table1.xml')).toMatch(/ref="A2:D5"/);

    // The grid's own undo takes the row back out: the file's parts are as they were.
    await page.mouse.click(300, 300);
    await page.keyboard.press('Control+Z');
    await expect.poll(() => inGrid('return g.getCell("Sales data", 1, 1)?.value ?? null;')).toBe(3);
    pkg = await savedPackage();
    const original = new XlsxPackage(bytes);
    expect(pkg.textOf('xl/charts/chart1.xml')).toContain("<f>'Sales data'!$B$2:$B$4</f>");
    expect(pkg.textOf('xl/tables/table1.xml')).toBe(original.textOf('xl/tables/table1.xml'));
    expect(pkg.textOf('xl/drawings/drawing1.xml')).toBe(original.textOf('xl/drawings/drawing1.xml'));
  });
});

describe('a row dragged to another place in the grid', () => {
  it('takes its comment along in the saved file; the grid\'s undo puts both back', async () => {
    // After the tests before it (a tab renamed in place) this page's grid no longer draws: a new page starts clean.
    await freshPage();
    const bytes = fixture('op-comment.xlsx');
    await load(bytes, ['S', 0, 0]);
    await page.waitForTimeout(1000);

    // Row 1's header selects the row; dragging it from there drops it below row 3.
    await page.mouse.click(23, 136);
    await page.waitForTimeout(300);
    await page.mouse.down();
    for (let y = 140; y <= 190; y += 5) await page.mouse.move(23, y);
    await page.mouse.up();
    await expect.poll(() => inGrid('return g.getCell("S", 2, 0)?.value ?? null;')).toBe('Noted');
    await page.screenshot({ path: 'e2e/.dist/hand-row-moved.png' });
    let pkg = await savedPackage();
    expect(pkg.textOf('xl/comments/comment1.xml')).toMatch(/<comment ref="A3"/);
    expect(pkg.textOf('xl/worksheets/sheet1.xml')).toMatch(/<row r="3"[^>]*><c r="A3"[^>]*t="inlineStr"><is><t>Noted<\/t>/);

    await page.mouse.click(300, 300);
    await page.keyboard.press('Control+Z');
    await expect.poll(() => inGrid('return g.getCell("S", 0, 0)?.value ?? null;')).toBe('Noted');
    pkg = await savedPackage();
    const original = new XlsxPackage(bytes);
    for (const name of ['xl/comments/comment1.xml', 'xl/worksheets/sheet1.xml']) expect(pkg.textOf(name)).toBe(original.textOf(name));
  });
});

describe("the agent's structural edits through the handle", () => {
  it("are replayed once, from its batch, not again as the person's", async () => {
    const bytes = fixture('op-chart-table.xlsx');
    await load(bytes, ['Data', 1, 1]);
    await inGrid('g.insertRows("Data", 0, 1); g.renameSheet("Data", "Sales data");');
    const data = await page.evaluate(async () =>
      Array.from(
        await (window as any).__grid().exportBytes({
          sheetOps: [{ kind: 'rename', oldName: 'Data', newName: 'Sales data' }],
          rowColOps: [{ kind: 'insertRows', sheet: 'Data', before: 0, count: 1 }],
        }),
      ),
    );
    const pkg = new XlsxPackage(new Uint8Array(data as number[]));
    expect(pkg.textOf('xl/charts/chart1.xml')).toContain("<f>'Sales data'!$B$3:$B$5</f>");
    expect(pkg.textOf('xl/tables/table1.xml')).toMatch(/ref="A2:D5"/);
  });
});
