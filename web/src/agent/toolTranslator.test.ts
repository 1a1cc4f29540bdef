import { describe, expect, it } from 'vitest';
import { cellA1, columnLetters, expandRange, parseA1 } from './a1';
import { translateToolCall, type ToolCallAction } from './toolTranslator';

const cellsOf = (action: ToolCallAction) =>
  action.kind === 'mutations' ? action.mutations : (() => { throw new Error(`not mutations: ${JSON.stringify(action)}`); })();

describe('A1 labels', () => {
  it.each([
    ['A1', { row: 0, col: 0 }],
    ['  b 12  ', { row: 11, col: 1 }],
    ['AA1', { row: 0, col: 26 }],
    ['z100', { row: 99, col: 25 }],
    ['A0', null],
    ['$A$1', null],
    ['Sheet1!A1', null],
    ['12', null],
    ['A', null],
    ['', null],
  ])('parseA1(%j)', (text, expected) => {
    expect(parseA1(text)).toEqual(expected);
  });

  it('expands ranges in row-major order, corners in either order', () => {
    expect(expandRange('C3:A1').map((c) => cellA1(c.row, c.col))).toEqual([
      'A1', 'B1', 'C1', 'A2', 'B2', 'C2', 'A3', 'B3', 'C3',
    ]);
    expect(expandRange('B2')).toEqual([{ row: 1, col: 1 }]);
    expect(expandRange('A1:B2:C3')).toEqual([]);
    expect(expandRange('A1:$B2')).toEqual([]);
  });

  it('does not list a range larger than the cap', () => {
    expect(expandRange('A1:XFD1048576')).toEqual([]);
  });

  it.each([
    [0, 'A'],
    [25, 'Z'],
    [26, 'AA'],
    [701, 'ZZ'],
    [702, 'AAA'],
  ])('columnLetters(%i) = %s', (index, letters) => {
    expect(columnLetters(index)).toBe(letters);
  });
});

describe('translateToolCall: refusals', () => {
  it.each([
    ['set_cell', { sheet: 'S', cell: 'A0' }, 'bad set_cell args: {"sheet":"S","cell":"A0"}'],
    ['set_cell', { cell: 'A1', value: 1 }, 'bad set_cell args: {"cell":"A1","value":1}'],
    ['set_range', { sheet: 'S', top_left: 'A1', values: 'x' }, 'bad set_range args: {"sheet":"S","top_left":"A1","values":"x"}'],
    ['set_format', { range: 'A1', format: { bold: true } }, 'set_format: missing sheet'],
    [
      'set_format',
      { sheet: 'S', range: 'A1', format: { bold: true }, operations: [{ range: 'A1' }] },
      'bad set_format args: {"sheet":"S","range":"A1","format":{"bold":true},"operations":[{"range":"A1"}]}',
    ],
    ['set_format', { sheet: 'S', range: 'nope', format: {} }, 'set_format: no valid ranges'],
    ['set_column_width', { columns: 'A', width: 10 }, 'bad set_column_width args: {"columns":"A","width":10}'],
    ['set_column_width', { sheet: 'S', columns: 'A', width: 0 }, 'set_column_width: no valid ops in {"sheet":"S","columns":"A","width":0}'],
    ['set_column_width', { sheet: 'S', columns: 'A', width: 'wide' }, 'set_column_width: no valid ops in {"sheet":"S","columns":"A","width":"wide"}'],
    ['set_row_height', { sheet: 'S', rows: 'x', height: 20 }, 'set_row_height: no valid ops in {"sheet":"S","rows":"x","height":20}'],
    ['set_row_height', { rows: '1', height: 20 }, 'bad set_row_height args: {"rows":"1","height":20}'],
    ['merge_cells', { sheet: 'S', range: 'A1:' }, 'bad merge_cells args: {"sheet":"S","range":"A1:"}'],
    ['unmerge_cells', { range: 'A1:B2' }, 'bad unmerge_cells args: {"range":"A1:B2"}'],
    ['create_sheet', { tab_color: '#f00' }, 'create_sheet: missing name'],
    ['delete_sheet', {}, 'delete_sheet: missing name'],
    ['rename_sheet', { old_name: 'A' }, 'rename_sheet: missing names'],
    ['clear_range', { sheet: 'S', range: 'A1:B' }, 'clear_range: bad args {"sheet":"S","range":"A1:B"}'],
    ['insert_rows', { sheet: 'S', before: 0 }, 'insert_rows: bad args {"sheet":"S","before":0}'],
    ['delete_rows', { sheet: 'S' }, 'delete_rows: bad args {"sheet":"S"}'],
    ['insert_columns', { sheet: 'S', before: 'B2' }, 'insert_columns: bad args {"sheet":"S","before":"B2"}'],
    ['delete_columns', { start: 'B' }, 'delete_columns: bad args {"start":"B"}'],
    ['freeze_panes', { freeze_rows: 1 }, 'freeze_panes: missing sheet'],
    ['unfreeze_panes', {}, 'unfreeze_panes: missing sheet'],
    ['hide_rows', { sheet: 'S', rows: 'top, bottom' }, 'hide_rows: no valid rows in "top, bottom"'],
    ['show_columns', { sheet: 'S', columns: ' , ' }, 'show_columns: no valid columns in " , "'],
    ['read_range', { sheet: 'S' }, 'bad read_range args: {"sheet":"S"}'],
    ['paint_it', { sheet: 'S' }, 'unknown tool: paint_it'],
  ])('%s %j', (name, input, reason) => {
    expect(translateToolCall(name, input)).toEqual({ kind: 'ignored', reason });
  });

  it('refuses ranges that would have to be listed cell by cell above the cap', () => {
    for (const [name, input] of [
      ['set_format', { sheet: 'S', range: 'A1:XFD1048576', format: { bold: true } }],
      ['set_format', { sheet: 'S', operations: Array(3).fill({ range: 'A1:Z2000', format: { bold: true } }) }],
      ['clear_range', { sheet: 'S', range: 'XFD1048576:A1' }],
    ] as const) {
      const action = translateToolCall(name, input);
      expect(action.kind).toBe('ignored');
      expect((action as { reason: string }).reason).toMatch(/covers \d+ cells; at most 100000 per call/);
    }
  });
});

describe('translateToolCall: inputs beyond the size limits the native loop shares', () => {
  const long = (n: number, start = 'x') => start + 'x'.repeat(n - 1);
  it.each([
    ['set_cell', { sheet: 'S', cell: 'A1', value: long(10 * 1024 * 1024) }, /a text of 10485760 characters; at most 32767 per text/],
    ['set_cell', { sheet: 'S', cell: 'A1', formula: long(8_193, 'S') }, /a formula of 8193 characters; at most 8192 per formula/],
    ['set_range', { sheet: 'S', top_left: 'A1', values: [[long(8_193, '=')]] }, /a formula of 8193 characters/],
    ['set_range', { sheet: 'S', top_left: 'A1', values: Array.from({ length: 70 }, () => Array(70).fill(long(500))) }, /more than 2000000 characters of text in one call/],
    ['set_range', { sheet: 'S', top_left: 'A1', values: Array.from({ length: 400 }, () => Array(400).fill(1)) }, /more than 100000 list items in one call/],
    ['create_sheet', { name: long(40_000) }, /create_sheet: a text of 40000 characters/],
  ])('%s is refused', (name, input, reason) => {
    const action = translateToolCall(name, input);
    expect(action.kind).toBe('ignored');
    expect((action as { reason: string }).reason).toMatch(reason);
  });

  it('lets inputs at the limits through', () => {
    expect(translateToolCall('set_cell', { sheet: 'S', cell: 'A1', value: long(32_767) }).kind).toBe('mutations');
    expect(translateToolCall('set_cell', { sheet: 'S', cell: 'A1', formula: long(8_192, 'S') }).kind).toBe('mutations');
  });

  it('reads column letters as ASCII letters only, as the native loop does', () => {
    expect(translateToolCall('hide_columns', { sheet: 'S', columns: 'é, ß, b' })).toEqual({ kind: 'mutations', mutations: [{ type: 'hide_columns', sheet: 'S', columns: [1] }] });
  });
});

describe('translateToolCall: shapes', () => {
  it('set_cell records formula and value', () => {
    const one = (input: object) => cellsOf(translateToolCall('set_cell', { sheet: 'S', cell: 'B7', ...input }))[0];
    expect(one({ formula: 'SUM(A1:A3)', value: 7 })).toEqual({
      type: 'set_cell',
      address: { sheet: 'S', row: 6, col: 1 },
      old_value: null,
      new_value: '=SUM(A1:A3)',
      new_formula: '=SUM(A1:A3)',
      old_formula: null,
    });
    expect(one({ formula: '', value: 7 })).toMatchObject({ new_value: 7, new_formula: null });
    expect(one({ formula: '=A1' })).toMatchObject({ new_value: '=A1', new_formula: '=A1' });
    expect(one({})).toMatchObject({ new_value: null, new_formula: null });
    // A structured value is written as its text, never handed to the grid as cell data.
    expect(one({ value: { v: 1, s: { bl: 1 } } })).toMatchObject({ new_value: '{"v":1,"s":{"bl":1}}' });
  });

  it('set_range skips empty elements and rows that are not lists but keeps their place', () => {
    const list = cellsOf(
      translateToolCall('set_range', { sheet: 'S', top_left: 'B2', values: [[1, null, ''], 'text', [true, '=B2*2']] }),
    );
    expect(list.map((m) => m.type === 'set_cell' && [cellA1(m.address.row, m.address.col), m.new_value, m.new_formula])).toEqual([
      ['B2', 1, null],
      ['B4', true, null],
      ['C4', '=B2*2', '=B2*2'],
    ]);
    expect(cellsOf(translateToolCall('set_range', { sheet: 'S', top_left: 'A1', values: [['', '']] }))).toEqual([]);
  });

  it('set_format: one mutation per valid operation', () => {
    const list = cellsOf(
      translateToolCall('set_format', {
        sheet: 'S',
        operations: [
          { range: 'A1:B1', format: { bold: true } },
          { range: 'bad', format: { bold: true } },
          { range: 'C3', format: null },
          { range: 'D4', format: { italic: true } },
        ],
      }),
    );
    expect(list).toEqual([
      { type: 'set_format', sheet: 'S', range: 'A1:B1', cells: [{ row: 0, col: 0 }, { row: 0, col: 1 }], old_format: [], new_format: { bold: true } },
      { type: 'set_format', sheet: 'S', range: 'D4', cells: [{ row: 3, col: 3 }], old_format: [], new_format: { italic: true } },
    ]);
  });

  it('column widths and row heights read their lists loosely', () => {
    expect(cellsOf(translateToolCall('set_column_width', { sheet: 'S', columns: ' a , ,c', width: 80 }))).toEqual([
      { type: 'set_column_width', sheet: 'S', columns: [0, 2], old_widths: [], new_width: 80 },
    ]);
    expect(cellsOf(translateToolCall('set_row_height', { sheet: 'S', rows: '0, 3, 3,1.5', height: '24' }))).toEqual([
      { type: 'set_row_height', sheet: 'S', rows: [2, 2, 0], old_heights: [], new_height: 24 },
    ]);
    expect(
      cellsOf(
        translateToolCall('set_column_width', {
          sheet: 'S',
          operations: [{ columns: 'A', width: 50 }, { columns: 'B', width: -1 }, { columns: ['C', 'D'], width: 60 }],
        }),
      ).map((m) => m.type === 'set_column_width' && [m.columns, m.new_width]),
    ).toEqual([[[0], 50], [[2, 3], 60]]);
  });

  it('merge corners come from the range without listing it', () => {
    expect(cellsOf(translateToolCall('merge_cells', { sheet: 'S', range: 'C3:B2' }))).toEqual([
      { type: 'merge_cells', sheet: 'S', range: 'C3:B2', start_row: 1, start_col: 1, end_row: 2, end_col: 2 },
    ]);
    expect(cellsOf(translateToolCall('unmerge_cells', { sheet: 'S', range: 'A1:XFD1048576' }))[0]).toMatchObject({
      end_row: 1048575,
      end_col: 16383,
    });
  });

  it.each([
    ['insert_rows', { sheet: 'S', before: 1, count: 0 }, { type: 'insert_rows', sheet: 'S', before: 0, count: 1 }],
    ['insert_rows', { sheet: 'S', before: '3' }, { type: 'insert_rows', sheet: 'S', before: 2, count: 1 }],
    ['delete_rows', { sheet: 'S', start: 2.5, count: 500 }, { type: 'delete_rows', sheet: 'S', start: 1, count: 500 }],
    ['insert_columns', { sheet: 'S', before: 'XFD', count: 20 }, { type: 'insert_columns', sheet: 'S', before: 16383, count: 20 }],
    ['hide_rows', { sheet: 'S', rows: '2, 1048577, 1048576' }, { type: 'hide_rows', sheet: 'S', rows: [1, 1048575] }],
    ['create_sheet', { name: "Q4 'draft' 2024 — résumé" }, { type: 'create_sheet', name: "Q4 'draft' 2024 — résumé", tab_color: null }],
    ['rename_sheet', { old_name: 'A', new_name: 'x'.repeat(31) }, { type: 'rename_sheet', old_name: 'A', new_name: 'x'.repeat(31) }],
    ['insert_columns', { sheet: 'S', before: 'aa', count: 'x' }, { type: 'insert_columns', sheet: 'S', before: 26, count: 1 }],
    ['delete_columns', { sheet: 'S', start: 'C', count: 2 }, { type: 'delete_columns', sheet: 'S', start: 2, count: 2 }],
    ['freeze_panes', { sheet: 'S', freeze_rows: 2 }, { type: 'freeze_panes', sheet: 'S', freeze_rows: 2, freeze_cols: 0 }],
    ['freeze_panes', { sheet: 'S', freeze_rows: -3, freeze_cols: 'x' }, { type: 'freeze_panes', sheet: 'S', freeze_rows: 0, freeze_cols: 0 }],
    ['unfreeze_panes', { sheet: 'S' }, { type: 'unfreeze_panes', sheet: 'S' }],
    ['hide_rows', { sheet: 'S', rows: '2, 5' }, { type: 'hide_rows', sheet: 'S', rows: [1, 4] }],
    ['show_columns', { sheet: 'S', columns: 'b' }, { type: 'show_columns', sheet: 'S', columns: [1] }],
    ['create_sheet', { name: 'New', tab_color: '#f00' }, { type: 'create_sheet', name: 'New', tab_color: '#f00' }],
    ['create_sheet', { name: 'New', tab_color: 5 }, { type: 'create_sheet', name: 'New', tab_color: null }],
    ['delete_sheet', { name: 'Old' }, { type: 'delete_sheet', name: 'Old' }],
    ['rename_sheet', { old_name: 'A', new_name: 'B' }, { type: 'rename_sheet', old_name: 'A', new_name: 'B' }],
  ])('%s %j', (name, input, mutation) => {
    expect(translateToolCall(name, input)).toEqual({ kind: 'mutations', mutations: [mutation] });
  });

  it('clear_range lists its cells with empty old state', () => {
    expect(cellsOf(translateToolCall('clear_range', { sheet: 'S', range: 'A1:B1' }))).toEqual([
      {
        type: 'clear_range',
        sheet: 'S',
        range: 'A1:B1',
        cells: [
          { row: 0, col: 0, old_value: null, old_formula: null },
          { row: 0, col: 1, old_value: null, old_formula: null },
        ],
      },
    ]);
  });

  it('done, fetch_web and read_range', () => {
    expect(translateToolCall('done', { justification: 'Built it' })).toEqual({ kind: 'done', justification: 'Built it' });
    expect(translateToolCall('done', {})).toEqual({ kind: 'done', justification: '' });
    expect(translateToolCall('fetch_web', { urls: ['https://a.example', 3, null] })).toEqual({
      kind: 'fetch',
      urls: ['https://a.example'],
    });
    expect(translateToolCall('fetch_web', { urls: 'https://a.example' })).toEqual({ kind: 'fetch', urls: [] });
    expect(translateToolCall('read_range', { sheet: 'S', range: 'not parsed here' })).toEqual({
      kind: 'read',
      sheet: 'S',
      range: 'not parsed here',
    });
  });
});
