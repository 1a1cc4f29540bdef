import type { Borders, Cell } from 'exceljs';
import type { CellFormat } from '../workbook/records';
import type { GridStyle } from '../grid/snapshot';
import { argbToHex } from './colors';

export interface BorderSide {
  style: string;
  color: string | null;
}

export type CellBorders = Partial<Record<'top' | 'bottom' | 'left' | 'right', BorderSide>>;

export interface XlsxCellStyle {
  format: CellFormat;
  background: string | null;
  borders: CellBorders | null;
}

const SIDES = ['top', 'bottom', 'left', 'right'] as const;
const GRID_SIDE = { top: 't', bottom: 'b', left: 'l', right: 'r' } as const;

const BORDER_CODES: Record<string, number> = {
  thick: 13,
  double: 7,
  medium: 8,
  dashed: 4,
  dotted: 3,
  hair: 2,
};

/** The grid's border style code for a file's border style word (thin for any other word). */
export function borderStyleCode(style: string): number {
  return BORDER_CODES[style] ?? 1;
}

/** Pixels of left padding per indent level. */
export const INDENT_PX = 8;

/** What the grid shows of a cell's style in the file: format, background and borders. */
export function readXlsxCellStyle(cell: Pick<Cell, 'font' | 'alignment' | 'numFmt' | 'fill' | 'border'>): XlsxCellStyle {
  let borders: CellBorders | null = null;
  const border = cell.border as Partial<Borders> | undefined;
  if (border) {
    for (const side of SIDES) {
      const b = border[side];
      if (b && b.style) {
        borders ??= {};
        borders[side] = { style: String(b.style), color: argbToHex(b.color?.argb) };
      }
    }
  }

  const format: CellFormat = {};
  const font = cell.font;
  if (font) {
    if (font.bold) format.bold = true;
    if (font.italic) format.italic = true;
    if (font.underline && font.underline !== 'none') format.underline = true;
    if (font.strike) format.strike = true;
    if (typeof font.size === 'number') format.font_size = font.size;
    if (typeof font.name === 'string') format.font_family = font.name;
    const colour = argbToHex(font.color?.argb);
    if (colour) format.font_color = colour;
  }

  const alignment = cell.alignment;
  if (alignment) {
    const h = alignment.horizontal;
    if (h === 'left' || h === 'center' || h === 'right') format.horizontal_align = h;
    const v = alignment.vertical;
    if (v === 'top' || v === 'middle' || v === 'bottom') format.vertical_align = v;
    if (alignment.wrapText) format.wrap_text = true;
    if (typeof alignment.indent === 'number' && alignment.indent > 0) format.indent = alignment.indent;
  }

  if (typeof cell.numFmt === 'string' && cell.numFmt !== '' && cell.numFmt !== 'General') {
    format.number_format = cell.numFmt;
  }

  let background: string | null = null;
  const fill = cell.fill;
  if (fill && fill.type === 'pattern' && fill.pattern === 'solid') {
    background = argbToHex(fill.fgColor?.argb);
  }

  return { format, background, borders };
}

/** The grid's style record for a cell's format, background and borders; null when nothing applies. */
export function gridStyleFromFormat(
  format: CellFormat,
  background: string | null,
  borders: CellBorders | null,
): GridStyle | null {
  const s: GridStyle = {};
  if (background) s.bg = { rgb: background };
  if (format.font_color) s.cl = { rgb: format.font_color };
  if (format.bold) s.bl = 1;
  if (format.italic) s.it = 1;
  if (format.underline) s.ul = { s: 1 };
  if (format.strike) s.st = { s: 1 };
  if (format.font_size) s.fs = format.font_size;
  if (format.font_family) s.ff = format.font_family;
  if (format.horizontal_align) s.ht = format.horizontal_align === 'left' ? 1 : format.horizontal_align === 'center' ? 2 : 3;
  if (format.vertical_align) s.vt = format.vertical_align === 'top' ? 1 : format.vertical_align === 'middle' ? 2 : 3;
  if (format.number_format) s.n = { pattern: format.number_format };
  // 2 is what the grid draws as wrapped text here (3 would clip).
  if (format.wrap_text) s.tb = 2;
  // An indent is left padding only. The grid's text-direction field must stay
  // untouched: a level of 2 there would draw the text right-to-left.
  if (typeof format.indent === 'number' && format.indent > 0) s.pd = { l: format.indent * INDENT_PX };
  if (borders) {
    const bd: NonNullable<GridStyle['bd']> = {};
    for (const side of SIDES) {
      const b = borders[side];
      if (b) bd[GRID_SIDE[side]] = { s: borderStyleCode(b.style), cl: { rgb: b.color ?? '#000000' } };
    }
    if (Object.keys(bd).length > 0) s.bd = bd;
  }
  return Object.keys(s).length > 0 ? s : null;
}

// How heavy each border style code draws, for choosing between two sides
// that meet on one edge.
const BORDER_WEIGHT: Record<number, number> = { 13: 6, 7: 5, 8: 4, 9: 4, 10: 4, 11: 4, 12: 4, 1: 3, 3: 2, 4: 2, 5: 2, 6: 2, 2: 1 };

type GridBorderSide = NonNullable<NonNullable<GridStyle['bd']>['t']>;

/**
 * Where two neighbouring cells both give the edge between them (a bottom and
 * the top below it, a right side and the left side beside it), the grid draws
 * both lines over each other. Both cells get the heavier side, so the edge
 * shows as the file's stronger border; a side one cell gives alone is left as
 * it is.
 */
export function settleSharedEdges(cellData: Record<string, Record<string, { s?: unknown }>>): void {
  const bordersAt = (r: number, c: number) => {
    const s = cellData[r]?.[c]?.s;
    return typeof s === 'object' && s !== null ? (s as GridStyle).bd : undefined;
  };
  const settle = (a: NonNullable<GridStyle['bd']>, aSide: 'b' | 'r', b: NonNullable<GridStyle['bd']>, bSide: 't' | 'l') => {
    const x = a[aSide] as GridBorderSide | undefined;
    const y = b[bSide] as GridBorderSide | undefined;
    if (!x || !y) return;
    const wx = BORDER_WEIGHT[x.s] ?? 3;
    const wy = BORDER_WEIGHT[y.s] ?? 3;
    if (wx > wy) b[bSide] = { ...x };
    else if (wy > wx) a[aSide] = { ...y };
  };
  for (const row of Object.keys(cellData)) {
    const r = Number(row);
    for (const col of Object.keys(cellData[row])) {
      const c = Number(col);
      const own = bordersAt(r, c);
      if (!own) continue;
      const below = bordersAt(r + 1, c);
      if (below) settle(own, 'b', below, 't');
      const right = bordersAt(r, c + 1);
      if (right) settle(own, 'r', right, 'l');
    }
  }
}
