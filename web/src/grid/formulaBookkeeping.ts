import type { GridApi } from './gridApi';

interface FormulaKeys {
  f?: unknown;
  si?: unknown;
}
type CellMap = Record<string, Record<string, FormulaKeys | null | undefined> | undefined>;

// Conservative: any formula text or shared-formula id counts.
const holdsFormula = (cell: FormulaKeys | null | undefined) =>
  (typeof cell?.f === 'string' && cell.f.length > 0) || (typeof cell?.si === 'string' && cell.si.length > 0);

const WRAPPED = Symbol('formulaBookkeepingWrapped');

/**
 * Whether a value write can change no formula: it writes no formula and
 * overwrites none. `sheet` is the sheet as it is before the write.
 */
function touchesNoFormula(sheet: GridApi, cellValue: CellMap): boolean {
  const matrix = sheet.getCellMatrix();
  for (const [row, cells] of Object.entries(cellValue)) {
    if (!cells) continue;
    for (const [col, cell] of Object.entries(cells)) {
      if (holdsFormula(cell) || holdsFormula(matrix.getValue(+row, +col))) return false;
    }
  }
  return true;
}

/**
 * The formula engine's bookkeeping before every value write
 * (`updateFormulaData`) rebuilds the formula table of every sheet of the
 * workbook from all of its cells, then answers the formula cells the write
 * changes, so n writes into a filled sheet cost O(n²) however small each is.
 * A write that writes no formula and overwrites none changes no formula cell:
 * the engine's answer is then empty, and it is given without the rebuild.
 * Every other write runs the engine's own code.
 */
export function skipNeedlessFormulaRebuild(kit: GridApi): void {
  const proto = kit?.FormulaDataModel?.prototype;
  if (!proto || proto[WRAPPED]) return;
  const update = proto.updateFormulaData;
  if (typeof update !== 'function') {
    console.warn('[univer] formula bookkeeping has changed shape; every value write rebuilds the formula table');
    return;
  }
  proto[WRAPPED] = true;
  proto.updateFormulaData = function (this: GridApi, unitId: string, sheetId: string, cellValue: CellMap) {
    try {
      const sheet = this._univerInstanceService?.getUnit(unitId)?.getSheetBySheetId(sheetId);
      if (sheet && cellValue && touchesNoFormula(sheet, cellValue)) return {};
    } catch {
      // Unknown shape: the engine's own path decides.
    }
    return update.call(this, unitId, sheetId, cellValue);
  };
}
