import type { CellFormat } from '../workbook/records';
import type { StylePatch } from './cellMatrix';
import type { GridApi } from './gridApi';

// The grid kit's facade calls right alignment "normal".
const TO_KIT_HORIZONTAL: Record<string, string> = { left: 'left', center: 'center', right: 'normal' };
const FROM_KIT_HT: Record<number, string> = { 1: 'left', 2: 'center', 3: 'right' };
const FROM_KIT_VT: Record<number, string> = { 1: 'top', 2: 'middle', 3: 'bottom' };
const TO_KIT_HT: Record<string, number> = { left: 1, center: 2, right: 3 };
const TO_KIT_VT: Record<string, number> = { top: 1, middle: 2, bottom: 3 };

const isSet = (v: unknown) => v !== undefined && v !== null && v !== '';

function horizontalForKit(align: string): string {
  const kit = TO_KIT_HORIZONTAL[align];
  if (!kit) throw new Error(`Invalid horizontal alignment: ${align}`);
  return kit;
}

/** Applies the font, alignment and number-format properties the format carries, in order. */
export function applyTextFormat(range: GridApi, format: CellFormat): void {
  if ('bold' in format && format.bold !== undefined) range.setFontWeight(format.bold ? 'bold' : 'normal');
  if ('italic' in format && format.italic !== undefined) range.setFontStyle(format.italic ? 'italic' : 'normal');
  if ('underline' in format && format.underline !== undefined) range.setFontLine(format.underline ? 'underline' : 'none');
  if ('strike' in format && format.strike !== undefined) range.setFontLine(format.strike ? 'line-through' : 'none');
  if (isSet(format.font_color)) range.setFontColor(String(format.font_color));
  if (typeof format.font_size === 'number' && format.font_size !== 0) range.setFontSize(format.font_size);
  if (isSet(format.font_family)) range.setFontFamily(String(format.font_family));
  if (isSet(format.horizontal_align)) range.setHorizontalAlignment(horizontalForKit(String(format.horizontal_align)));
  if (isSet(format.vertical_align)) range.setVerticalAlignment(String(format.vertical_align));
  if (isSet(format.number_format)) range.setNumberFormat(String(format.number_format));
}

/** Sets or removes (null or empty text) the cell's background. */
export function applyBackground(api: GridApi, range: GridApi, colour: string | null | undefined): void {
  if (isSet(colour)) {
    range.setBackgroundColor(String(colour));
    return;
  }
  api.syncExecuteCommand('sheet.command.set-style', {
    unitId: range.getUnitId(),
    subUnitId: range.getSheetId(),
    range: range.getRange(),
    style: { type: 'bg', value: null },
  });
}

function isOwnBackground(rgb: unknown): rgb is string {
  if (typeof rgb !== 'string' || rgb === '') return false;
  const c = rgb.replace(/\s+/g, '').toLowerCase();
  return c !== 'rgba(0,0,0,0)' && c !== 'transparent';
}

const absent = (v: unknown) => v === null || v === undefined || v === '';
const flag = (v: unknown) => (absent(v) ? null : v ? 1 : 0);
const withNonEmpty = <T>(v: unknown, make: (v: string) => T) => (absent(v) ? null : make(String(v)));

/**
 * The grid's style patch that gives a cell exactly these properties: a
 * property that is null (or empty) is removed, so the cell falls back to the
 * sheet's default. Unknown keys are left out.
 */
export function kitStylePatch(format: CellFormat): StylePatch {
  const patch: StylePatch = {};
  for (const [key, value] of Object.entries(format)) {
    switch (key) {
      case 'bold':
        patch.bl = flag(value);
        break;
      case 'italic':
        patch.it = flag(value);
        break;
      case 'underline':
        patch.ul = absent(value) ? null : { s: value ? 1 : 0 };
        break;
      case 'strike':
        patch.st = absent(value) ? null : { s: value ? 1 : 0 };
        break;
      case 'font_color':
        patch.cl = withNonEmpty(value, (rgb) => ({ rgb }));
        break;
      case 'background_color':
        patch.bg = withNonEmpty(value, (rgb) => ({ rgb }));
        break;
      case 'font_size':
        patch.fs = typeof value === 'number' && value > 0 ? value : null;
        break;
      case 'font_family':
        patch.ff = withNonEmpty(value, (ff) => ff);
        break;
      case 'horizontal_align':
        patch.ht = TO_KIT_HT[String(value)] ?? null;
        break;
      case 'vertical_align':
        patch.vt = TO_KIT_VT[String(value)] ?? null;
        break;
      case 'number_format':
        patch.n = withNonEmpty(value, (pattern) => ({ pattern }));
        break;
    }
  }
  return patch;
}

/** The cell's format as far as the agent can set it: every property the cell has of its own. */
export function readCellFormat(range: GridApi, into: CellFormat): CellFormat {
  const style = range.getCellStyleData('cell') ?? {};
  if (style.bl === 1) into.bold = true;
  if (style.it === 1) into.italic = true;
  if (style.ul?.s === 1) into.underline = true;
  if (style.st?.s === 1) into.strike = true;
  if (style.cl?.rgb) into.font_color = style.cl.rgb;
  if (typeof style.fs === 'number') into.font_size = style.fs;
  if (style.ff) into.font_family = style.ff;
  if (FROM_KIT_HT[style.ht]) into.horizontal_align = FROM_KIT_HT[style.ht];
  if (FROM_KIT_VT[style.vt]) into.vertical_align = FROM_KIT_VT[style.vt];
  if (style.n?.pattern) into.number_format = style.n.pattern;
  if (isOwnBackground(style.bg?.rgb)) into.background_color = style.bg.rgb;
  return into;
}
