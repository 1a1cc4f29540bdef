import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { describe, expect, it } from 'vitest';
import { skipEmptyRangeThemeLookups } from './rangeThemeLookup';

/** Stands in for the kit's model: theme rules per workbook, and a search that counts its runs. */
class FakeThemeModel {
  _rangeThemeStyleRuleMap = new Map<string, Map<string, unknown>>();
  searches = 0;
  getCellStyle(unitId: string, sheetId: string, row: number, col: number) {
    this.searches++;
    return this._rangeThemeStyleRuleMap.get(unitId)?.size ? { unitId, sheetId, row, col } : undefined;
  }
}

describe('range-theme lookups', () => {
  it('answers a workbook without theme rules at once and asks the kit for the others', () => {
    skipEmptyRangeThemeLookups({ SheetRangeThemeModel: FakeThemeModel });
    const model = new FakeThemeModel();
    expect(model.getCellStyle('book', 's1', 1, 1)).toBeUndefined();
    model._rangeThemeStyleRuleMap.set('book', new Map());
    expect(model.getCellStyle('book', 's1', 1, 1)).toBeUndefined();
    expect(model.searches).toBe(0);
    model._rangeThemeStyleRuleMap.set('themed', new Map([['rule', {}]]));
    expect(model.getCellStyle('themed', 's1', 2, 3)).toEqual({ unitId: 'themed', sheetId: 's1', row: 2, col: 3 });
    expect(model.searches).toBe(1);
  });

  it("matches the kit's model: the style comes only from a rule in the workbook's rule map", () => {
    const entry = createRequire(import.meta.url).resolve('@univerjs/sheets');
    const source = readFileSync(entry.replace(/lib\/.*$/, 'lib/es/index.js'), 'utf8');
    const start = source.indexOf('let SheetRangeThemeModel = class');
    const body = source.slice(source.indexOf('\tgetCellStyle(unitId, subUnitId, row, col) {', start), source.indexOf('\t_registerIntercept()', start));
    expect(start).toBeGreaterThan(0);
    expect(body).toContain('const themeRule = this._ensureRangeThemeStyleRuleMap(unitId).get(themes[0]);');
    expect(body.match(/return /g)).toHaveLength(1);
    expect(body).toContain('if (themeRule) {');
  });
});
