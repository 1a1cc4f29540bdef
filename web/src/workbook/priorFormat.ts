import type { CellFormat } from './records';

/** The format properties the agent can set, each of which the grid can also remove. */
const RESTORABLE = [
  'bold',
  'italic',
  'underline',
  'strike',
  'font_color',
  'background_color',
  'font_size',
  'font_family',
  'horizontal_align',
  'vertical_align',
  'number_format',
] as const;

/**
 * What a cell had of every property the applied format touched: its old value,
 * or null where it had none (the grid removes it). Underline and strike are
 * one line setting in the grid, so either brings back both.
 */
export function priorFormat(old: CellFormat, applied: CellFormat): CellFormat {
  const keys = new Set<string>(RESTORABLE.filter((k) => k in applied));
  if (keys.has('underline') || keys.has('strike')) {
    keys.add('underline');
    keys.add('strike');
  }
  const out: CellFormat = {};
  for (const k of keys) out[k] = k in old && old[k] !== undefined ? old[k] : null;
  return out;
}
