import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChangeBatch, CellMutation } from '../workbook/records';
import { createFakeGrid } from './testing/fakeGrid';
import {
  buildFocusBlock,
  buildPriorBatchesContext,
  buildWorkbookContext,
  cutWithEllipsis,
  parseMentions,
} from './workbookContext';

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('buildWorkbookContext', () => {
  it('previews each sheet in row and column order with the line formats', () => {
    const grid = createFakeGrid(['Main', 'Other']);
    grid.put('Main', 1, 0, 'hello');
    grid.put('Main', 0, 2, 6, '=SUM(A1:B1)');
    grid.put('Main', 0, 0, null);
    grid.put('Main', 0, 1, null, '=NOW()');
    grid.put('Main', 10, 1, true);
    const context = buildWorkbookContext('/w/book.xlsx', grid);
    expect(context).toEqual({
      path: '/w/book.xlsx',
      sheets: [
        {
          name: 'Main',
          row_count: 100,
          column_count: 26,
          cells_preview: ['A1 = null', 'B1 = =NOW()', 'C1 = =SUM(A1:B1)  → 6', 'A2 = "hello"', 'B11 = true'].join('\n'),
        },
        { name: 'Other', row_count: 100, column_count: 26, cells_preview: '(empty)' },
      ],
    });
    expect('focus' in context).toBe(false);
  });

  it('prefers the computed value of a formula and falls back to the stored one', () => {
    const grid = createFakeGrid(['S']);
    const snapshot = {
      id: 'x',
      sheets: { a: { id: 'a', name: 'S', cellData: { 0: { 0: { f: '=1+1', v: 2 } }, 1: { 0: { s: { bl: 1 } } } } } },
    };
    grid.getWorkbookSnapshot = () => snapshot;
    expect(buildWorkbookContext('p', grid).sheets[0]).toEqual({
      name: 'S',
      row_count: 100,
      column_count: 26,
      cells_preview: 'A1 = =1+1  → 2',
    });
    grid.put('S', 0, 0, 5, '=1+1');
    expect(buildWorkbookContext('p', grid).sheets[0].cells_preview).toBe('A1 = =1+1  → 5');
  });

  it('truncates a large sheet after 1500 lines but not the next sheet', () => {
    const grid = createFakeGrid(['Big', 'Small'], 2000, 26);
    for (let r = 0; r < 2000; r++) grid.put('Big', r, 0, r);
    grid.put('Small', 0, 0, 'x');
    const [big, small] = buildWorkbookContext('p', grid).sheets;
    const lines = big.cells_preview.split('\n');
    expect(lines).toHaveLength(1501);
    expect(lines[1499]).toBe('A1500 = 1499');
    expect(lines[1500]).toBe('... (snapshot truncated)');
    expect(small.cells_preview).toBe('A1 = "x"');
  });

  it('gives no sheets without a grid', () => {
    expect(buildWorkbookContext('p', null)).toEqual({ path: 'p', sheets: [] });
  });
});

describe('buildFocusBlock', () => {
  it('ships a selection of several cells with its label and lines', () => {
    const grid = createFakeGrid(['Data']);
    grid.put('Data', 1, 1, 'a');
    grid.put('Data', 3, 2, 2, '=1+1');
    grid.selection = { sheet: 'Data', startRow: 1, startCol: 1, endRow: 3, endCol: 2 };
    expect(buildFocusBlock('make it nice', grid, true)).toBe(
      '# User focus (cells the user is directing the agent at)\n' +
        '## Selection\n' +
        'The user has selected Data!B2:C4 (6 cells). Treat this as the primary target for edits unless the prompt clearly says otherwise.\n' +
        'B2 = "a"\n' +
        'C4 = =1+1  → 2\n',
    );
    expect(buildFocusBlock('make it nice', grid, false)).toBeNull();
  });

  it('never ships a single cell and reads mentions without a sheet from the active sheet', () => {
    const grid = createFakeGrid(['Data']);
    grid.selection = { sheet: 'Data', startRow: 0, startCol: 0, endRow: 0, endCol: 0 };
    expect(buildFocusBlock('no mention', grid, true)).toBeNull();
    grid.put('Data', 2, 2, 'c3');
    expect(buildFocusBlock('look at @C3 and @Data!A1:A2', grid, true)).toBe(
      '# User focus (cells the user is directing the agent at)\n' +
        '## @-mention @C3\n!C3\nC3 = "c3"\n\n' +
        '## @-mention @Data!A1:A2\nData!A1:A2\n(empty cells)\n',
    );
  });

  it('caps each block at 200 lines', () => {
    const grid = createFakeGrid(['S'], 300, 2);
    for (let r = 0; r < 300; r++) grid.put('S', r, 0, r);
    grid.selection = { sheet: 'S', startRow: 0, startCol: 0, endRow: 299, endCol: 1 };
    const lines = buildFocusBlock('', grid, true)!.trimEnd().split('\n');
    expect(lines.slice(-2)).toEqual(['A200 = 199', '... (truncated)']);
  });

  it('passes on the error of a mention outside the sheet', () => {
    const grid = createFakeGrid(['S'], 10, 5);
    expect(() => buildFocusBlock('@Z99', grid, true)).toThrow(/outside the sheet/);
  });

  it('parses mentions with and without sheet names', () => {
    expect(parseMentions('@A1, @My Sheet 2!B2:C3 and mail@x and @Data!D4')).toEqual([
      { raw: '@A1', sheet: '', range: 'A1' },
      { raw: '@My Sheet 2!B2:C3', sheet: 'My Sheet 2', range: 'B2:C3' },
      { raw: '@Data!D4', sheet: 'Data', range: 'D4' },
    ]);
  });

});

describe('buildPriorBatchesContext', () => {
  const cell: CellMutation = {
    type: 'set_cell',
    address: { sheet: 'S', row: 0, col: 0 },
    old_value: null,
    new_value: 1,
    new_formula: null,
    old_formula: null,
  };
  const batch = (over: Partial<ChangeBatch>): ChangeBatch => ({
    id: 'b',
    prompt: 'p',
    justification: '',
    mutations: [],
    status: 'pending',
    created_at: '',
    ...over,
  });

  it('tags each batch by its status and edits', () => {
    expect(
      buildPriorBatchesContext([
        batch({ prompt: 'one', status: 'accepted', mutations: [cell] }),
        batch({ prompt: 'two', status: 'rejected', mutations: [cell, cell], agent_text: '  done it  ' }),
        batch({ prompt: 'three', status: 'pending', mutations: [cell], justification: 'because' }),
        batch({ prompt: 'four', status: 'pending' }),
        batch({ prompt: 'five', status: 'streaming' }),
      ]),
    ).toBe(
      [
        'User: one\nAssistant: (no reply text recorded) [accepted · 1 cell]',
        'User: two\nAssistant: done it [rejected · 2 cells rolled back]',
        'User: three\nAssistant: because [pending review · 1 cell]',
        'User: four\nAssistant: (no reply text recorded) [no edits]',
      ].join('\n\n'),
    );
  });

  it('keeps the last ten, cuts prompts and replies, and stays within 4000 characters', () => {
    const eleven = Array.from({ length: 11 }, (_, i) => batch({ prompt: `p${i}` }));
    const text = buildPriorBatchesContext([...eleven, batch({ status: 'streaming' })]);
    expect(text.startsWith('User: p1\n')).toBe(true);
    expect(text.split('\n\n')).toHaveLength(10);

    const long = buildPriorBatchesContext([batch({ prompt: 'x'.repeat(300), agent_text: 'y'.repeat(700) })]);
    expect(long).toBe(`User: ${'x'.repeat(239)}…\nAssistant: ${'y'.repeat(600)} [no edits]`);

    const big = Array.from({ length: 10 }, (_, i) => batch({ prompt: `q${i}`, agent_text: 'z'.repeat(600) }));
    const kept = buildPriorBatchesContext(big);
    expect(kept.length).toBeLessThanOrEqual(4000);
    expect(kept.endsWith('[no edits]')).toBe(true);
    expect(kept.startsWith('User: q4\n')).toBe(true);
  });

  it('cutWithEllipsis keeps n characters in all', () => {
    expect(cutWithEllipsis('abcdef', 4)).toBe('abc…');
    expect(cutWithEllipsis('abcd', 4)).toBe('abcd');
  });
});
