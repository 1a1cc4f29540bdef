import { describe, expect, it } from 'vitest';
import { skipNeedlessFormulaRebuild } from './formulaBookkeeping';

// A stand-in for the formula engine's model over one sheet whose cells are
// given as "row,col" → cell; the engine's own update records that it ran.
function fakeKit(cells: Record<string, object>) {
  const ran: unknown[] = [];
  class FormulaDataModel {
    _univerInstanceService = {
      getUnit: (unitId: string) =>
        unitId === 'wb'
          ? {
              getSheetBySheetId: (id: string) =>
                id === 's' ? { getCellMatrix: () => ({ getValue: (r: number, c: number) => cells[`${r},${c}`] }) } : null,
            }
          : null,
    };
    updateFormulaData(unitId: string, sheetId: string, cellValue: unknown) {
      ran.push([unitId, sheetId, cellValue]);
      return { engine: true };
    }
  }
  return { kit: { FormulaDataModel }, ran, model: new FormulaDataModel() };
}

describe('formula bookkeeping of value writes', () => {
  const sheetCells = { '0,0': { v: 1 }, '0,1': { f: '=A1*2' }, '1,1': { si: 'id1' }, '2,1': { f: '', si: '' } };
  it.each([
    ['plain values over plain and empty cells', { 0: { 0: { v: 2 } }, 5: { 5: { v: 'x', f: null, si: null } } }, false],
    ['emptying a plain cell', { 0: { 0: null } }, false],
    ['over a cell whose formula text and id are empty', { 2: { 1: { v: 3 } } }, false],
    ['a formula written', { 4: { 4: { f: '=1+1' } } }, true],
    ['a shared-formula id written', { 4: { 4: { si: 'id2' } } }, true],
    ['a value over a formula', { 0: { 1: { v: 3 } } }, true],
    ['a value over a shared-formula cell', { 1: { 1: { v: 3 } } }, true],
    ['emptying a formula cell', { 0: { 1: null } }, true],
  ])('%s: engine runs = %s', (_label, cellValue, engineRuns) => {
    const { kit, ran, model } = fakeKit(sheetCells);
    skipNeedlessFormulaRebuild(kit);
    const answer = model.updateFormulaData('wb', 's', cellValue);
    expect(ran.length).toBe(engineRuns ? 1 : 0);
    expect(answer).toEqual(engineRuns ? { engine: true } : {});
  });

  it('leaves a workbook or sheet it cannot find to the engine', () => {
    const { kit, ran, model } = fakeKit({});
    skipNeedlessFormulaRebuild(kit);
    model.updateFormulaData('other', 's', { 0: { 0: { v: 1 } } });
    model.updateFormulaData('wb', 'missing', { 0: { 0: { v: 1 } } });
    expect(ran.length).toBe(2);
  });
});
