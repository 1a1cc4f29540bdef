import { describe, expect, it } from 'vitest';
import type { CellMutation } from '../workbook/records';
import {
  batchCountText,
  diffAfterText,
  diffCellText,
  fetchedUrlLabel,
  refusedCallText,
  formatSummary,
  mutationAfterLabel,
  mutationBeforeLabel,
  mutationSheet,
  mutationTargetLabel,
  stoppedText,
} from './describers';

const setCell = (over: object = {}): CellMutation => ({
  type: 'set_cell',
  address: { sheet: 'Data', row: 6, col: 1 },
  old_value: null,
  new_value: 5,
  new_formula: null,
  old_formula: null,
  ...over,
});

// [mutation, sheet, target, before, after] with before/after as diffCellText shows them.
const rows: [string, CellMutation, string, string, string, string][] = [
  ['set_cell value', setCell({ old_value: 'was' }), 'Data', 'B7', 'was', '5'],
  ['set_cell formula over formula', setCell({ old_value: 3, old_formula: '=A1', new_value: '=A2', new_formula: '=A2' }), 'Data', 'B7', '=A1', '=A2'],
  ['set_cell empty before', setCell({ old_formula: '' }), 'Data', 'B7', '(empty)', '5'],
  ['set_format', { type: 'set_format', sheet: 'S', range: 'A1:B2', cells: [], old_format: [], new_format: { bold: true, font_size: 14 } }, 'S', 'A1:B2', 'fmt', 'bold + 14pt'],
  ['set_column_width', { type: 'set_column_width', sheet: 'S', columns: [0, 26], old_widths: [], new_width: 120 }, 'S', 'cols A,AA', 'width', '120px'],
  ['set_row_height', { type: 'set_row_height', sheet: 'S', rows: [0, 4], old_heights: [], new_height: 30 }, 'S', 'rows 1,5', 'height', '30px'],
  ['merge_cells', { type: 'merge_cells', sheet: 'S', range: 'A1:B1', start_row: 0, start_col: 0, end_row: 0, end_col: 1 }, 'S', 'A1:B1', 'split', 'merged'],
  ['unmerge_cells', { type: 'unmerge_cells', sheet: 'S', range: 'A1:B1', start_row: 0, start_col: 0, end_row: 0, end_col: 1 }, 'S', 'A1:B1', 'merged', 'split'],
  ['clear_range', { type: 'clear_range', sheet: 'S', range: 'C1:C9', cells: [] }, 'S', 'C1:C9', 'value', '(cleared)'],
  ['create_sheet coloured', { type: 'create_sheet', name: 'New', tab_color: '#f00' }, 'New', '+ New', '—', 'new sheet · #f00'],
  ['create_sheet plain', { type: 'create_sheet', name: 'New', tab_color: null }, 'New', '+ New', '—', 'new sheet'],
  ['delete_sheet', { type: 'delete_sheet', name: 'Old' }, 'Old', '− Old', 'sheet', '(deleted)'],
  ['rename_sheet', { type: 'rename_sheet', old_name: 'A', new_name: 'B' }, 'B', 'A →', 'A', 'B'],
  ['insert_rows', { type: 'insert_rows', sheet: 'S', before: 0, count: 2 }, 'S', 'row 1', '—', '+2 rows'],
  ['delete_rows', { type: 'delete_rows', sheet: 'S', start: 4, count: 1 }, 'S', 'row 5', 'exists', '−1 rows'],
  ['insert_columns', { type: 'insert_columns', sheet: 'S', before: 26, count: 3 }, 'S', 'col AA', '—', '+3 cols'],
  ['delete_columns', { type: 'delete_columns', sheet: 'S', start: 2, count: 1 }, 'S', 'col C', 'exists', '−1 cols'],
  ['freeze_panes', { type: 'freeze_panes', sheet: 'S', freeze_rows: 1, freeze_cols: 2 }, 'S', 'panes', 'frozen?', 'freeze 1r × 2c'],
  ['unfreeze_panes', { type: 'unfreeze_panes', sheet: 'S' }, 'S', 'panes', 'frozen?', 'unfrozen'],
  ['hide_rows', { type: 'hide_rows', sheet: 'S', rows: [1, 2] }, 'S', 'rows 2,3', 'shown', 'hidden'],
  ['show_rows', { type: 'show_rows', sheet: 'S', rows: [1] }, 'S', 'rows 2', 'hidden', 'shown'],
  ['hide_columns', { type: 'hide_columns', sheet: 'S', columns: [0] }, 'S', 'cols A', 'shown', 'hidden'],
  ['show_columns', { type: 'show_columns', sheet: 'S', columns: [0, 1] }, 'S', 'cols A,B', 'hidden', 'shown'],
  ['unknown type', { type: 'paint', sheet: 'S' } as unknown as CellMutation, 'S', '?', '(empty)', '(range)'],
  ['unknown type without sheet', { type: 'paint' } as unknown as CellMutation, '', '?', '(empty)', '(range)'],
];

describe('mutation describers', () => {
  it.each(rows)('%s', (_label, m, sheet, target, before, after) => {
    expect([
      mutationSheet(m),
      mutationTargetLabel(m),
      diffCellText(mutationBeforeLabel(m)),
      diffCellText(mutationAfterLabel(m)),
    ]).toEqual([sheet, target, before, after]);
  });

  it('cuts long texts but never numbers', () => {
    expect(diffCellText('x'.repeat(24))).toBe('x'.repeat(24));
    expect(diffCellText('x'.repeat(25))).toBe(`${'x'.repeat(23)}…`);
    expect(diffCellText('')).toBe('');
    expect(diffCellText(12345678901234567890123456789)).toBe('1.2345678901234568e+28');
    expect(diffCellText(false)).toBe('false');
  });

  it('names the set parts of a format in a fixed order', () => {
    expect(
      formatSummary({
        number_format: '0.00',
        horizontal_align: 'center',
        font_size: 12,
        font_color: '#fff',
        font_family: 'Arial',
        strike: true,
        underline: true,
        italic: true,
        bold: true,
      }),
    ).toBe('bold + italic + underline + strike + Arial + color #fff + 12pt + align center + fmt 0.00');
    expect(formatSummary({ font_size: 0, font_color: '', number_format: '' })).toBe('(empty format)');
  });

  it.each([
    ['fill only', { background_color: '#dbeafe' }, 'fill #dbeafe'],
    ['fill removed', { background_color: null }, 'no fill'],
    ['bold, fill and number format', { bold: true, background_color: '#ff0', number_format: '#,##0.00' }, 'bold + fill #ff0 + fmt #,##0.00'],
    ['both alignments', { vertical_align: 'top', horizontal_align: 'center' }, 'align center + valign top'],
    ['flags taken off', { bold: false, italic: false, underline: false, strike: false }, 'not bold + not italic + no underline + no strike'],
    ['wrap and indent', { wrap_text: true, indent: 2 }, 'wrap + indent 2'],
    ['wrap taken off, no indent', { wrap_text: false, indent: 0 }, 'no wrap'],
  ])('formatSummary: %s', (_label, format, text) => {
    expect(formatSummary(format)).toBe(text);
  });

  it('shows a format row whole and fits any other value', () => {
    const format: CellMutation = { type: 'set_format', sheet: 'S', range: 'A1', cells: [], old_format: [], new_format: { bold: true, background_color: '#dbeafe', vertical_align: 'top' } };
    expect(diffAfterText(format)).toBe('bold + fill #dbeafe + valign top');
    expect(diffAfterText(setCell({ new_value: 'y'.repeat(30) }))).toBe(`${'y'.repeat(23)}…`);
  });

  it('says a stopped batch was stopped and whether it left edits', () => {
    expect(stoppedText(0)).toBe('Stopped before the agent made any edit.');
    expect(stoppedText(1)).toBe('Stopped before the agent finished. The 1 edit it made is kept for review.');
    expect(stoppedText(3)).toBe('Stopped before the agent finished. The 3 edits it made are kept for review.');
  });

  it.each([
    ['https://example.com/', 'example.com'],
    ['https://example.com:8443/a/b?q=1#x', 'example.com/a/b'],
    ['https://example.com/a/very/long/path/that/goes/on', 'example.com/a/very/long/path/that/…'],
    ['not a url at all, just some words here!!!', 'not a url at all, just some words here!…'],
    ['javascript:alert(1)', 'alert(1)'],
  ])('fetchedUrlLabel(%j)', (url, label) => {
    expect(fetchedUrlLabel(url)).toBe(label);
  });

  it.each([
    // The reasons the native loop gives the model.
    [
      'set_cell',
      'set_cell: a text of 10485760 characters; at most 32767 per text, as much as a cell holds (split long text over several cells)',
      'Refused set_cell: a text of 10485760 characters; at most 32767 per text, as much as a cell holds',
    ],
    [
      'set_range',
      "set_range: the tool input is not valid JSON ([json.exception.parse_error.101] parse error at line 1, column 31: syntax error while parsing value - invalid literal; last read: '\"values\":[[N'); write numbers as plain finite decimals (NaN, Infinity and 1e999 are not numbers) and call the tool again",
      'Refused set_range: the tool input is not valid JSON; write numbers as plain finite decimals and call the tool again',
    ],
    ['hide_rows', 'hide_rows: more than 100000 list items in one call; split the call into smaller ones', 'Refused hide_rows: more than 100000 list items in one call; split the call into smaller ones'],
    // A reason from elsewhere is shown as it is, cut at a word when long.
    ['x', `${'word '.repeat(40)}end`, `Refused x: ${'word '.repeat(28).trim()}…`],
    ['x', '', 'Refused x: no reason given'],
  ])('refusedCallText(%s, %j)', (tool, reason, line) => {
    expect(refusedCallText({ tool, reason })).toBe(line);
  });

  it('counts edits and names each sheet once in order', () => {
    expect(batchCountText([setCell()])).toBe('1 edit · Data');
    expect(batchCountText([])).toBe('0 edits');
    expect(
      batchCountText([setCell(), { type: 'unfreeze_panes', sheet: 'S' }, setCell(), { type: 'create_sheet', name: 'N', tab_color: null }]),
    ).toBe('4 edits · Data, S, N');
  });
});
