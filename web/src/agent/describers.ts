/** One-line descriptions of the edits of a batch, as the batch card lists them. */
import { editedSheet, type CellFormat, type CellMutation, type RefusedCall } from '../workbook/records';
import { plural } from '../plural';
import { cellA1, columnLetters } from './a1';

export { columnLetters };

type Shown = string | number | boolean | null | undefined;

const isSetText = (v: unknown): v is string => typeof v === 'string' && v !== '';

// A true flag names the property, an explicit false names its removal.
const FLAGS: [keyof CellFormat, string, string][] = [
  ['bold', 'bold', 'not bold'],
  ['italic', 'italic', 'not italic'],
  ['underline', 'underline', 'no underline'],
  ['strike', 'strike', 'no strike'],
];

/** The text of a format: the parts that are set, joined by " + ". */
export function formatSummary(format: CellFormat | null | undefined): string {
  const f = format ?? {};
  const parts: string[] = [];
  for (const [key, on, off] of FLAGS) {
    if (f[key] === true) parts.push(on);
    else if (f[key] === false) parts.push(off);
  }
  if (isSetText(f.font_family)) parts.push(f.font_family);
  if (isSetText(f.font_color)) parts.push(`color ${f.font_color}`);
  if (typeof f.font_size === 'number' && f.font_size !== 0) parts.push(`${f.font_size}pt`);
  // A null or empty fill removes the cell's background.
  if (isSetText(f.background_color)) parts.push(`fill ${f.background_color}`);
  else if ('background_color' in f && (f.background_color === null || f.background_color === '')) parts.push('no fill');
  if (isSetText(f.horizontal_align)) parts.push(`align ${f.horizontal_align}`);
  if (isSetText(f.vertical_align)) parts.push(`valign ${f.vertical_align}`);
  if (f.wrap_text === true) parts.push('wrap');
  else if (f.wrap_text === false) parts.push('no wrap');
  if (typeof f.indent === 'number' && f.indent > 0) parts.push(`indent ${f.indent}`);
  if (isSetText(f.number_format)) parts.push(`fmt ${f.number_format}`);
  return parts.length === 0 ? '(empty format)' : parts.join(' + ');
}

/** A value fitted into a diff cell: "(empty)" for nothing, texts cut to 24 characters. */
export function diffCellText(value: unknown): string {
  if (value === null || value === undefined) return '(empty)';
  if (typeof value === 'string') return value.length > 24 ? `${value.slice(0, 23)}…` : value;
  if (typeof value === 'object') return JSON.stringify(value);
  return String(value);
}

/**
 * The "after" side of a diff row: a format's whole description (the row
 * cuts what does not fit its width, and names all of it on hover), any
 * other edit's value fitted as diffCellText fits it.
 */
export function diffAfterText(m: CellMutation): string {
  return m.type === 'set_format' ? formatSummary(m.new_format) : diffCellText(mutationAfterLabel(m));
}

/** Host and path of a fetched address (shown as text, never as a link). */
export function fetchedUrlLabel(url: string): string {
  try {
    const parsed = new URL(url);
    let path = parsed.pathname;
    if (path === '/') path = '';
    else if (path.length > 24) path = `${path.slice(0, 23)}…`;
    return parsed.hostname + path;
  } catch {
    return url.length > 40 ? `${url.slice(0, 39)}…` : url;
  }
}

const rowLabels = (rows: number[]) => rows.map((r) => r + 1).join(',');
const columnLabels = (cols: number[]) => cols.map(columnLetters).join(',');

/** The sheet the mutation concerns, or "". */
export function mutationSheet(m: CellMutation): string {
  switch (m.type) {
    case 'create_sheet':
    case 'delete_sheet':
      return m.name;
    case 'rename_sheet':
      return m.new_name;
    default:
      return editedSheet(m) ?? '';
  }
}

export function mutationTargetLabel(m: CellMutation): string {
  switch (m.type) {
    case 'set_cell':
      return cellA1(m.address.row, m.address.col);
    case 'set_format':
    case 'merge_cells':
    case 'unmerge_cells':
    case 'clear_range':
      return m.range;
    case 'set_column_width':
    case 'hide_columns':
    case 'show_columns':
      return `cols ${columnLabels(m.columns)}`;
    case 'set_row_height':
    case 'hide_rows':
    case 'show_rows':
      return `rows ${rowLabels(m.rows)}`;
    case 'create_sheet':
      return `+ ${m.name}`;
    case 'delete_sheet':
      return `− ${m.name}`;
    case 'rename_sheet':
      return `${m.old_name} →`;
    case 'insert_rows':
      return `row ${m.before + 1}`;
    case 'delete_rows':
      return `row ${m.start + 1}`;
    case 'insert_columns':
      return `col ${columnLetters(m.before)}`;
    case 'delete_columns':
      return `col ${columnLetters(m.start)}`;
    case 'freeze_panes':
    case 'unfreeze_panes':
      return 'panes';
    default:
      return '?';
  }
}

export function mutationBeforeLabel(m: CellMutation): Shown {
  switch (m.type) {
    case 'set_cell':
      return isSetText(m.old_formula) ? m.old_formula : m.old_value;
    case 'set_format':
      return 'fmt';
    case 'set_column_width':
      return 'width';
    case 'set_row_height':
      return 'height';
    case 'merge_cells':
      return 'split';
    case 'unmerge_cells':
      return 'merged';
    case 'clear_range':
      return 'value';
    case 'create_sheet':
    case 'insert_rows':
    case 'insert_columns':
      return '—';
    case 'delete_sheet':
      return 'sheet';
    case 'rename_sheet':
      return m.old_name;
    case 'delete_rows':
    case 'delete_columns':
      return 'exists';
    case 'freeze_panes':
    case 'unfreeze_panes':
      return 'frozen?';
    case 'hide_rows':
    case 'hide_columns':
      return 'shown';
    case 'show_rows':
    case 'show_columns':
      return 'hidden';
    default:
      return undefined;
  }
}

export function mutationAfterLabel(m: CellMutation): Shown {
  switch (m.type) {
    case 'set_cell':
      return m.new_formula ?? m.new_value;
    case 'set_format':
      return formatSummary(m.new_format);
    case 'set_column_width':
      return `${m.new_width}px`;
    case 'set_row_height':
      return `${m.new_height}px`;
    case 'merge_cells':
      return 'merged';
    case 'unmerge_cells':
      return 'split';
    case 'clear_range':
      return '(cleared)';
    case 'create_sheet':
      return m.tab_color ? `new sheet · ${m.tab_color}` : 'new sheet';
    case 'delete_sheet':
      return '(deleted)';
    case 'rename_sheet':
      return m.new_name;
    case 'insert_rows':
      return `+${m.count} rows`;
    case 'delete_rows':
      return `−${m.count} rows`;
    case 'insert_columns':
      return `+${m.count} cols`;
    case 'delete_columns':
      return `−${m.count} cols`;
    case 'freeze_panes':
      return `freeze ${m.freeze_rows}r × ${m.freeze_cols}c`;
    case 'unfreeze_panes':
      return 'unfrozen';
    case 'hide_rows':
    case 'hide_columns':
      return 'hidden';
    case 'show_rows':
    case 'show_columns':
      return 'shown';
    default:
      return '(range)';
  }
}

/** The distinct non-empty sheet names of the mutations, in order of first appearance. */
export function batchSheetNames(mutations: readonly CellMutation[]): string[] {
  const seen = new Set<string>();
  for (const m of mutations) {
    const sheet = mutationSheet(m);
    if (sheet !== '') seen.add(sheet);
  }
  return [...seen];
}

/** The card header's count: "1 edit", "3 edits · Sheet1, Data". */
export function batchCountText(mutations: readonly CellMutation[]): string {
  return countText(mutations.length, batchSheetNames(mutations));
}

/** The same for `n` edits naming `sheets` (a streaming batch keeps both as it grows). */
export function countText(n: number, sheets: readonly string[]): string {
  return `${plural(n, 'edit')}${sheets.length > 0 ? ` · ${sheets.join(', ')}` : ''}`;
}

const REFUSAL_LENGTH = 140;

/**
 * The chat's line for a tool call refused before it reached the grid: the
 * reason the model got, without the tool's name it starts with and the
 * advice in parentheses, cut at a word near REFUSAL_LENGTH characters.
 */
export function refusedCallText(call: RefusedCall): string {
  let reason = call.reason.startsWith(`${call.tool}: `) ? call.reason.slice(call.tool.length + 2) : call.reason;
  let plain = '';
  let depth = 0;
  for (const ch of reason) {
    if (ch === '(') depth++;
    else if (ch === ')' && depth > 0) depth--;
    else if (depth === 0) plain += ch;
  }
  reason = plain.replace(/\s+/g, ' ').replace(/ ([;,.])/g, '$1').trim();
  if (reason.length > REFUSAL_LENGTH) {
    const cut = reason.lastIndexOf(' ', REFUSAL_LENGTH);
    reason = `${reason.slice(0, cut > REFUSAL_LENGTH / 2 ? cut : REFUSAL_LENGTH).replace(/[;,.]$/, '')}…`;
  }
  return `Refused ${call.tool}: ${reason || 'no reason given'}`;
}

/** The card's line for a batch the person stopped before the agent finished. */
export function stoppedText(edits: number): string {
  return edits > 0
    ? `Stopped before the agent finished. The ${plural(edits, 'edit')} it made ${edits === 1 ? 'is' : 'are'} kept for review.`
    : 'Stopped before the agent made any edit.';
}
