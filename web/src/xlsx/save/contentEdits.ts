import type { GridCell, SheetSnapshot } from '../../grid/snapshot';
import { attr } from '../package/packageXml';
import { cellKey, COLUMNS_PER_ROW, type BaseCell, type Baseline } from './baseline';
import { DependencyIndex, type FormulaCell, type NameDefinition } from './dependents';
import { forEachFormulaText } from './formulaElements';
import { contentChanged } from './sheetPatch';

/** A cell whose content differs between the grid and the file as the grid first had it. */
export interface ContentChange {
  row: number;
  col: number;
  grid: GridCell | null;
  base: BaseCell | null;
}

const formulaOf = (cell: GridCell | null | undefined) => (typeof cell?.f === 'string' ? cell.f : '');

// Only the result differs: the grid computed the file's own formula again.
function resultOnly(change: ContentChange): boolean {
  const f = formulaOf(change.grid);
  return f !== '' && change.base !== null && f === change.base.formula && !change.base.structureChanged;
}

/** The workbook's defined names, each with the sheet it belongs to. */
export function definedNamesOf(workbookXml: string, sheetOrder: string[]): NameDefinition[] {
  const names: NameDefinition[] = [];
  forEachFormulaText(
    workbookXml,
    (tag, formula) => {
      const open = workbookXml.slice(tag.start, tag.end);
      const local = Number(attr(open, 'localSheetId'));
      const sheet = attr(open, 'localSheetId') !== null && Number.isInteger(local) ? (sheetOrder[local] ?? null) : null;
      names.push({ name: attr(open, 'name') ?? '', sheet, formula });
    },
    0,
    workbookXml.length,
    new Set(['definedName']),
  );
  return names;
}

function changesOf(sheet: SheetSnapshot | undefined, base: Map<number, BaseCell>): ContentChange[] {
  const out: ContentChange[] = [];
  const cellData = sheet?.cellData ?? {};
  const seen = new Set<number>();
  for (const rowKey of Object.keys(cellData)) {
    const row = cellData[rowKey];
    const r = +rowKey;
    if (!row || !Number.isInteger(r) || r < 0) continue;
    for (const colKey of Object.keys(row)) {
      const c = +colKey;
      if (!Number.isInteger(c) || c < 0 || c >= COLUMNS_PER_ROW) continue;
      const grid = row[colKey] ?? null;
      const key = cellKey(r, c);
      const before = base.get(key) ?? null;
      if (before) seen.add(key);
      if (contentChanged(grid, before) || before?.structureChanged) out.push({ row: r, col: c, grid, base: before });
    }
  }
  for (const [key, before] of base) {
    if (seen.has(key) || !contentChanged(null, before)) continue;
    out.push({ row: Math.floor(key / COLUMNS_PER_ROW), col: key % COLUMNS_PER_ROW, grid: null, base: before });
  }
  return out;
}

/**
 * The content changes the save writes, by sheet: every cell the page edited
 * (its value or formula, or a formula a deleted row or sheet changed), and
 * of the cells whose result alone differs only those that depend on an
 * edited cell. Elsewhere the file keeps its own results, however the grid
 * computes them (volatile functions, functions the grid computes otherwise).
 */
export function contentChanges(gridSheets: Map<string, SheetSnapshot>, baseline: Baseline, workbookXml: string, sheetOrder: string[]): Map<string, ContentChange[]> {
  const bySheet = new Map<string, ContentChange[]>();
  const edited: { sheet: string; row: number; col: number }[] = [];
  const recomputed: { sheet: string; change: ContentChange }[] = [];
  for (const [name, base] of baseline) {
    const kept: ContentChange[] = [];
    for (const change of changesOf(gridSheets.get(name), base)) {
      if (resultOnly(change)) recomputed.push({ sheet: name, change });
      else {
        kept.push(change);
        edited.push({ sheet: name, row: change.row, col: change.col });
      }
    }
    bySheet.set(name, kept);
  }
  if (recomputed.length === 0 || edited.length === 0) return bySheet;
  const formulas: FormulaCell[] = [];
  for (const [name, sheet] of gridSheets) {
    for (const [rowKey, row] of Object.entries(sheet.cellData ?? {})) {
      for (const [colKey, cell] of Object.entries(row ?? {})) {
        const formula = formulaOf(cell);
        if (formula) formulas.push({ sheet: name, row: +rowKey, col: +colKey, formula });
      }
    }
  }
  const dependents = new DependencyIndex(formulas, definedNamesOf(workbookXml, sheetOrder), sheetOrder).dependentsOf(edited);
  for (const { sheet, change } of recomputed) {
    if (dependents.get(sheet)?.has(cellKey(change.row, change.col))) bySheet.get(sheet)!.push(change);
  }
  return bySheet;
}
