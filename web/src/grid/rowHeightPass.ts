import type { CellMatrix } from './cellMatrix';
import { loadedKit, type GridApi } from './gridApi';

// Style keys that change neither the font nor the layout of a cell's text.
const HEIGHT_NEUTRAL_KEYS = new Set(['n', 'bg', 'bd', 'cl', 'ht', 'vt']);
const WRAP = 3;
const NO_MUTATIONS = () => ({ preUndos: [], undos: [], preRedos: [], redos: [] });

function neutral(style: Record<string, unknown> | null | undefined): boolean {
  if (!style) return true;
  return Object.keys(style).every((key) => style[key] == null || HEIGHT_NEUTRAL_KEYS.has(key));
}

/**
 * The height the grid gives a cell of one line of unwrapped, unrotated text:
 * the font's line box and the cell's top and bottom padding, measured as the
 * grid's own row-height pass measures it.
 */
function lineHeight(kit: GridApi, style: GridApi): number {
  const size = kit.FontCache.getMeasureText('A', kit.getFontStyleString(style).fontCache);
  const padding = kit.DEFAULT_PADDING_DATA;
  return size.fontBoundingBoxAscent + size.fontBoundingBoxDescent + (style.pd?.t ?? padding.t) + (style.pd?.b ?? padding.b);
}

/**
 * Whether the grid's row-height pass after a value write of `cells` could
 * change no row. That pass measures every written cell before and after the
 * write (two text layouts per cell), and for a row that holds only plain cells
 * it ends where it started: a cell of one unwrapped line is as tall as its font
 * whatever its value, so a row already taller than that font keeps its height.
 * Plain means: no rich text before or after, no row, column, theme or own style
 * touching the font, wrapping, rotation or padding, and no merged cell in the
 * written rows (a merge makes the pass measure whole rows).
 */
function heightsStay(kit: GridApi, workbook: GridApi, sheet: GridApi, cells: CellMatrix): boolean {
  const rows = Object.keys(cells).map(Number);
  // Row keys come in ascending order.
  const firstRow = rows[0];
  const lastRow = rows[rows.length - 1];
  for (const merge of sheet.getMergeData() ?? []) if (merge.startRow <= lastRow && merge.endRow >= firstRow) return false;
  const styles = workbook.getStyles();
  const matrix = sheet.getCellMatrix();
  const plainColumns = new Map<number, boolean>();
  let fontHeight: number | null = null;
  for (const row of rows) {
    if (!neutral(sheet.getRowStyle(row))) return false;
    for (const key of Object.keys(cells[row])) {
      const col = +key;
      const write = cells[row][col];
      if (write.p != null || 's' in write) return false;
      let plainColumn = plainColumns.get(col);
      if (plainColumn === undefined) plainColumns.set(col, (plainColumn = neutral(sheet.getColumnStyle(col))));
      if (!plainColumn) return false;
      const old = matrix.getValue(row, col);
      if (old && (old.p != null || old.themeStyle != null || !neutral(styles.getStyleByCell(old)))) return false;
      if (fontHeight === null) {
        // Every written cell shares the font, wrapping and padding of this one.
        const style = sheet.getComposedCellStyle(row, col) ?? {};
        if (style.tb === WRAP || style.tr?.a || style.tr?.v) return false;
        fontHeight = lineHeight(kit, style);
      }
    }
    if (!(sheet.getRowHeight(row) > (fontHeight ?? Infinity))) return false;
  }
  return fontHeight !== null;
}

/**
 * Runs a value write of `cells` on the sheet, leaving out the grid's row-height
 * pass when that pass could not change a row (see heightsStay); otherwise runs
 * it as it is. Undo is unaffected: the pass adds nothing to the undo step when
 * no row changes.
 */
export function withoutNeedlessRowHeights(api: GridApi, unitId: string, subUnitId: string, cells: CellMatrix, write: () => void): void {
  const kit = loadedKit();
  let interceptors: GridApi = null;
  let sheet: GridApi = null;
  try {
    const workbook = api.getUniverSheet(unitId)?.getWorkbook();
    sheet = workbook?.getSheetBySheetId(subUnitId) ?? null;
    interceptors = kit && sheet ? api._injector.get(kit.SheetInterceptorService) : null;
    const patchable =
      interceptors &&
      !Object.hasOwn(interceptors, 'generateMutationsOfAutoHeight') &&
      !Object.hasOwn(sheet, 'getCellHeight') &&
      typeof interceptors.generateMutationsOfAutoHeight === 'function';
    if (!patchable || !heightsStay(kit, workbook, sheet, cells)) interceptors = null;
  } catch (err) {
    console.warn('[univer] row height check failed:', err);
    interceptors = null;
  }
  if (!interceptors) {
    write();
    return;
  }
  interceptors.generateMutationsOfAutoHeight = NO_MUTATIONS;
  sheet.getCellHeight = () => 0;
  try {
    write();
  } finally {
    delete interceptors.generateMutationsOfAutoHeight;
    delete sheet.getCellHeight;
  }
}
