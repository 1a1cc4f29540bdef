import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { withHandEdits } from '../xlsx/exportOps';
import { exportXlsx } from '../xlsx/exportXlsx';
import { openWorkbook } from '../xlsx/openWorkbook';
import { XlsxPackage } from '../xlsx/package/xlsxPackage';
import { HandStructureLog, type GridCommandInfo } from './handStructureLog';

const fixture = (name: string) => new Uint8Array(readFileSync(new URL(`../xlsx/fixtures/${name}`, import.meta.url)));
const part = (bytes: Uint8Array, path: string) => new XlsxPackage(bytes).textOf(path) ?? '';

// The grid's mutations as its sheet tabs, menus, undo and redo run them.
const insertRows = (subUnitId: string, startRow: number, endRow: number): GridCommandInfo => ({
  id: 'sheet.mutation.insert-row',
  params: { unitId: 'u', subUnitId, range: { startRow, endRow, startColumn: 0, endColumn: 20 } },
});
const removeRows = (subUnitId: string, startRow: number, endRow: number): GridCommandInfo => ({
  id: 'sheet.mutation.remove-rows',
  params: { unitId: 'u', subUnitId, range: { startRow, endRow, startColumn: 0, endColumn: 20 } },
});
const removeCols = (subUnitId: string, startColumn: number, endColumn: number): GridCommandInfo => ({
  id: 'sheet.mutation.remove-col',
  params: { unitId: 'u', subUnitId, range: { startRow: 0, endRow: 999, startColumn, endColumn } },
});
const moveRows = (subUnitId: string, startRow: number, endRow: number, toRow: number): GridCommandInfo => ({
  id: 'sheet.mutation.move-rows',
  params: { unitId: 'u', subUnitId, sourceRange: { startRow, endRow, startColumn: 0, endColumn: 20 }, targetRange: { startRow: toRow, endRow: toRow + endRow - startRow, startColumn: 0, endColumn: 20 } },
});
const moveCols = (subUnitId: string, startColumn: number, endColumn: number, toColumn: number): GridCommandInfo => ({
  id: 'sheet.mutation.move-columns',
  params: { unitId: 'u', subUnitId, sourceRange: { startRow: 0, endRow: 999, startColumn, endColumn }, targetRange: { startRow: 0, endRow: 999, startColumn: toColumn, endColumn: toColumn } },
});
const setName = (subUnitId: string, name: string): GridCommandInfo => ({ id: 'sheet.mutation.set-worksheet-name', params: { unitId: 'u', subUnitId, name } });
const insertSheet = (id: string, name: string): GridCommandInfo => ({ id: 'sheet.mutation.insert-sheet', params: { unitId: 'u', index: 1, sheet: { id, name } } });
const removeSheet = (subUnitId: string): GridCommandInfo => ({ id: 'sheet.mutation.remove-sheet', params: { unitId: 'u', subUnitId } });

// A log over a tiny model of the grid's sheets, kept in step with the mutations.
function logOver(sheets: Map<string, string>) {
  const log = new HandStructureLog((id) => sheets.get(id) ?? null);
  return (info: GridCommandInfo) => {
    log.before(info);
    const p = info.params as { subUnitId?: string; name?: string; sheet?: { id: string; name: string } };
    if (info.id === 'sheet.mutation.set-worksheet-name') sheets.set(p.subUnitId!, p.name!);
    if (info.id === 'sheet.mutation.remove-sheet') sheets.delete(p.subUnitId!);
    if (info.id === 'sheet.mutation.insert-sheet') sheets.set(p.sheet!.id, p.sheet!.name);
    log.after(info);
    return log;
  };
}

describe('structural edits made in the grid by hand', () => {
  it.each([
    ['rows inserted', [insertRows('s1', 2, 4)], { rowColOps: [{ kind: 'insertRows', sheet: 'Data', before: 2, count: 3 }], sheetOps: [] }],
    ['columns deleted', [removeCols('s1', 1, 1)], { rowColOps: [{ kind: 'deleteColumns', sheet: 'Data', start: 1, count: 1 }], sheetOps: [] }],
    ['rows inserted, then undone', [insertRows('s1', 2, 4), removeRows('s1', 2, 4)], { rowColOps: [], sheetOps: [] }],
    ['rows deleted, then undone, then redone', [removeRows('s1', 0, 0), insertRows('s1', 0, 0), removeRows('s1', 0, 0)], { rowColOps: [{ kind: 'deleteRows', sheet: 'Data', start: 0, count: 1 }], sheetOps: [] }],
    ['a row dragged down', [moveRows('s1', 1, 1, 5)], { rowColOps: [{ kind: 'moveRows', sheet: 'Data', start: 1, count: 1, to: 5 }], sheetOps: [] }],
    ['two columns dragged left', [moveCols('s1', 4, 5, 0)], { rowColOps: [{ kind: 'moveColumns', sheet: 'Data', start: 4, count: 2, to: 0 }], sheetOps: [] }],
    // The grid's undo of a move is the move back: row 1 stands at 4 (before 5) after the move.
    ['a row dragged down, then undone', [moveRows('s1', 1, 1, 5), moveRows('s1', 4, 4, 1)], { rowColOps: [], sheetOps: [] }],
    ['rows dragged up, undone, redone', [moveRows('s1', 6, 7, 2), moveRows('s1', 2, 3, 8), moveRows('s1', 6, 7, 2)], { rowColOps: [{ kind: 'moveRows', sheet: 'Data', start: 6, count: 2, to: 2 }], sheetOps: [] }],
    ['a row dropped onto itself', [moveRows('s1', 3, 3, 3), moveRows('s1', 3, 3, 4)], { rowColOps: [], sheetOps: [] }],
    ['renamed, then undone', [setName('s1', 'X'), setName('s1', 'Data')], { rowColOps: [], sheetOps: [] }],
    ['sheet deleted, then undone', [removeSheet('s1'), insertSheet('s1', 'Data')], { rowColOps: [], sheetOps: [] }],
    [
      'sheet added and renamed; another deleted',
      [insertSheet('s9', 'Sheet2'), setName('s9', 'Notes'), removeSheet('s1')],
      {
        rowColOps: [],
        sheetOps: [
          { kind: 'create', name: 'Sheet2', tabColor: null },
          { kind: 'rename', oldName: 'Sheet2', newName: 'Notes' },
          { kind: 'delete', name: 'Data' },
        ],
      },
    ],
    ['other commands', [{ id: 'sheet.command.set-range-values', params: { subUnitId: 's1' } }, { id: 'sheet.mutation.insert-row', params: { subUnitId: 's1', range: { startRow: 5, endRow: 2 } } }], { rowColOps: [], sheetOps: [] }],
  ])('%s', (_, infos, expected) => {
    const run = logOver(new Map([['s1', 'Data']]));
    let log = null as HandStructureLog | null;
    for (const info of infos) log = run(info);
    const { sheetOps, rowColOps } = log!.operations();
    const untimed = <T extends { at?: number }>(ops: T[]) => ops.map(({ at: _, ...op }) => op);
    expect({ rowColOps: untimed(rowColOps), sheetOps: untimed(sheetOps) }).toEqual(expected);
  });

  it('come among the accepted batches in the order they were made', () => {
    const agent = [10, 30].map((at) => ({ kind: 'insertRows' as const, sheet: 'Data', before: at, count: 1, at }));
    const hand = [5, 20, 40].map((at) => ({ kind: 'deleteRows' as const, sheet: 'Data', start: at, count: 1, at }));
    const ops = withHandEdits({ rowColOps: agent }, { rowColOps: hand });
    expect(ops?.rowColOps?.map((op) => op.at)).toEqual([5, 10, 20, 30, 40]);
    expect(withHandEdits(null, { sheetOps: [], rowColOps: [] })).toBeUndefined();
  });

  it('reach the save as operations: a row inserted and the sheet renamed by hand move the chart and table of the file', async () => {
    const bytes = fixture('op-chart-table.xlsx');
    const { univerData, base } = await openWorkbook(bytes);
    const id = Object.keys(univerData.sheets).find((k) => univerData.sheets[k]!.name === 'Data')!;
    const run = logOver(new Map([[id, 'Data']]));
    run(insertRows(id, 0, 0));
    const log = run(setName(id, 'Sales data'));
    // The grid as the person left it: one row more at the top, the new name.
    const sheet = univerData.sheets[id]!;
    sheet.name = 'Sales data';
    sheet.cellData = Object.fromEntries(Object.entries(sheet.cellData ?? {}).map(([r, row]) => [String(+r + 1), row]));
    const saved = await exportXlsx(univerData, base, withHandEdits(null, log.operations()));
    expect(part(saved, 'xl/workbook.xml')).toMatch(/<sheet\b[^>]*name="Sales data"/);
    expect(part(saved, 'xl/charts/chart1.xml')).toContain("<f>'Sales data'!$B$3:$B$5</f>");
    expect(part(saved, 'xl/tables/table1.xml')).not.toBe(part(bytes, 'xl/tables/table1.xml'));
    expect(part(saved, 'xl/tables/table1.xml')).toMatch(/ref="A2:/);
    expect(part(saved, 'xl/drawings/drawing1.xml')).toBe(part(bytes, 'xl/drawings/drawing1.xml').replace('<row>4</row>', '<row>5</row>'));
  });
});
