import type { GridApi } from './gridApi';

const WRAPPED = Symbol('rangeThemeLookupWrapped');

/**
 * The grid kit asks its range-theme model (table styles) for the theme style
 * of every cell each time the cell is read: several times per cell and frame
 * while the grid scrolls, each time a search of the workbook's theme ranges
 * that copies its hits into a new array, a seventh of the page's scrolling
 * time in the application. A cell has a theme style only through a theme rule
 * of its workbook, so a workbook without any answers at once; every other
 * question runs the kit's own code.
 */
export function skipEmptyRangeThemeLookups(kit: GridApi): void {
  const proto = kit?.SheetRangeThemeModel?.prototype;
  if (!proto || proto[WRAPPED]) return;
  const getCellStyle = proto.getCellStyle;
  if (typeof getCellStyle !== 'function') {
    console.warn('[univer] the range-theme model has changed shape; every cell read searches its theme ranges');
    return;
  }
  proto[WRAPPED] = true;
  proto.getCellStyle = function (this: GridApi, unitId: string, ...rest: unknown[]) {
    const rules = this._rangeThemeStyleRuleMap;
    if (rules instanceof Map) {
      const ofUnit = rules.get(unitId);
      if (ofUnit === undefined || (ofUnit instanceof Map && ofUnit.size === 0)) return undefined;
    }
    return getCellStyle.call(this, unitId, ...rest);
  };
}
